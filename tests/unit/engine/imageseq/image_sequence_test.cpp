/*
 * Checks how an image sequence reaches the disk: choosing and creating a folder, naming the
 * frames, and writing RGBA frames as PNG, TIFF, JPEG or BMP. The tests write into a temporary
 * folder and read the result back, through libpng, libtiff and libjpeg for three formats and byte
 * by byte for BMP. Frames come from pattern() or small literals, so a swapped channel, a shifted
 * row or a lost alpha shows as a mismatch. Failures are checked by their texts, where display()
 * puts a prefix such as "Encoder error: " before what text() gives.
 */
#include "engine/imageseq/image_sequence.h"

#include <gtest/gtest.h>

#include <barrier>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "core/log.h"
#include "support/temp_dir.h"

namespace vorlux::engine {
namespace {
namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

Bytes slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A frame with distinct colours and alpha values per pixel.
Bytes pattern(std::uint32_t w, std::uint32_t h) {
  // At 5 x 3 the values stay in range, with x * 40 reaching 160 and y * 60 reaching 120. At 16 x 8
  // the casts wrap them: x = 7 gives 280, stored as 24.
  Bytes b;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      b.insert(b.end(), {static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 60),
                         static_cast<std::uint8_t>(200 - x * 10 - y), static_cast<std::uint8_t>(255 - x - 7 * y)});
  return b;
}

Bytes read_png(const fs::path& p, std::uint32_t& w, std::uint32_t& h) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&img, p.c_str()) == 0) return {};
  // The format has to be set before PNG_IMAGE_SIZE, which derives the buffer size from it: 5 x 3
  // in RGBA needs 60 bytes.
  img.format = PNG_FORMAT_RGBA;
  Bytes out(PNG_IMAGE_SIZE(img));
  if (png_image_finish_read(&img, nullptr, out.data(), 0, nullptr) == 0) return {};
  w = img.width;
  h = img.height;
  return out;
}

Bytes read_tiff(const fs::path& p, std::uint32_t& w, std::uint32_t& h, std::uint16_t& samples) {
  TIFF* t = TIFFOpen(p.c_str(), "r");
  if (t == nullptr) return {};
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  Bytes out(static_cast<std::size_t>(w) * h * samples);
  for (std::uint32_t y = 0; y < h; ++y) TIFFReadScanline(t, out.data() + static_cast<std::size_t>(y) * w * samples, y);
  TIFFClose(t);
  return out;
}

Bytes read_jpeg(const fs::path& p, std::uint32_t& w, std::uint32_t& h) {
  FILE* f = std::fopen(p.c_str(), "rb");
  if (f == nullptr) return {};
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  // Has to come after the header is read, which fills in a default, and before decompression
  // starts. The buffer and row arithmetic below count on three bytes a pixel.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  w = cinfo.output_width;
  h = cinfo.output_height;
  Bytes out(static_cast<std::size_t>(w) * h * 3);
  while (cinfo.output_scanline < h) {
    JSAMPROW row = out.data() + static_cast<std::size_t>(cinfo.output_scanline) * w * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  return out;
}

TEST(SequenceFolder, FirstFreeNameIsCreated) {
  test::TempDir dir;
  log::LogCapture cap;
  auto first = image_sequence_folder(dir.path(), std::nullopt, "movie", OutputFormat::PngSeq);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, dir / "movie_png");
  EXPECT_TRUE(fs::is_directory(*first));
  EXPECT_TRUE(cap.contains("INFO vorlux_lib::engine::encoder] [Encoder] Image sequence folder: " +
                           (dir / "movie_png").string()));
  auto second = image_sequence_folder(dir.path(), std::nullopt, "movie", OutputFormat::PngSeq);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, dir / "movie_png_1");
  // A numbered name of the job list's goes on in that form.
  auto third = image_sequence_folder(dir.path(), dir / "movie_png_1", "movie", OutputFormat::PngSeq);
  ASSERT_TRUE(third);
  // The given name is taken and already ends in _1, so the number is raised; numbering it afresh
  // would give movie_png_1_1.
  EXPECT_EQ(*third, dir / "movie_png_2");

  // An explicit file path: "{its stem}_{ext}" beside it; one without an
  // extension is the folder itself, then its numbered siblings.
  auto clip = image_sequence_folder(dir.path(), dir / "out" / "clip.mp4", "movie", OutputFormat::JpgSeq);
  ASSERT_TRUE(clip);
  EXPECT_EQ(*clip, dir / "out" / "clip_jpg");
  auto frames = image_sequence_folder(dir.path(), dir / "out" / "frames", "movie", OutputFormat::BmpSeq);
  ASSERT_TRUE(frames);
  EXPECT_EQ(*frames, dir / "out" / "frames");
  auto again = image_sequence_folder(dir.path(), dir / "out" / "frames", "movie", OutputFormat::BmpSeq);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, dir / "out" / "frames_1");
  // An existing folder with an extension-like name is used as a folder too.
  fs::create_directories(dir / "out" / "take.2");
  auto dotted = image_sequence_folder(dir.path(), dir / "out" / "take.2", "movie", OutputFormat::TiffSeq);
  ASSERT_TRUE(dotted);
  // Had the folder not existed, .2 would have counted as an extension, as .mp4 did above. Here the
  // whole name is kept and, being taken, gets _1.
  EXPECT_EQ(*dotted, dir / "out" / "take.2_1");
}

TEST(SequenceFolder, RunsChoosingAtTheSameMomentGetAFolderEach) {
  test::TempDir dir;
  constexpr int kRuns = 8;
  constexpr int kRounds = 25;
  // Each thread writes only its own slots, so no lock is needed: run 3 in round 2 uses 2 * 8 + 3 =
  // 19.
  std::vector<fs::path> chosen(kRuns * kRounds);
  std::barrier start(kRuns);
  std::vector<std::thread> runs;
  for (int r = 0; r < kRuns; ++r) {
    runs.emplace_back([&, r] {
      for (int round = 0; round < kRounds; ++round) {
        // Holds the threads until all eight have arrived, so that the calls of a round overlap.
        // The round's base folder does not exist yet either, so its creation is contested too.
        start.arrive_and_wait();
        auto f = image_sequence_folder(dir / std::to_string(round), std::nullopt, "movie", OutputFormat::PngSeq);
        if (f) chosen[round * kRuns + r] = *f;
      }
    });
  }
  for (auto& t : runs) t.join();
  const std::set<fs::path> distinct(chosen.begin(), chosen.end());
  EXPECT_EQ(distinct.size(), chosen.size());
  // A failed call leaves an empty path in its slot. Several would shrink the set, but a single one
  // is still distinct and would pass the size check.
  EXPECT_FALSE(distinct.contains(fs::path()));
}

// The plain name and the numbers 1 to 10000 are taken, 10001 folders in all, and the search ends
// in an error.
TEST(SequenceFolder, GivesUpAfterTenThousandNumberedFolders) {
  test::TempDir dir;
  fs::create_directory(dir / "movie_png");
  for (int n = 1; n <= 10000; ++n) fs::create_directory(dir / ("movie_png_" + std::to_string(n)));
  auto r = image_sequence_folder(dir.path(), std::nullopt, "movie", OutputFormat::PngSeq);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Encoder error: Could not allocate a unique image-sequence folder");
}

TEST(SequenceFolder, CreationFailureNamesThePath) {
  test::TempDir dir;
  // A regular file in place of the base folder makes creation below it fail even for root, whom
  // missing permissions would not stop.
  std::ofstream(dir / "blocker") << "x";
  auto r = image_sequence_folder(dir / "blocker", std::nullopt, "movie", OutputFormat::PngSeq);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text().rfind("Failed to create image sequence folder " + (dir / "blocker" / "movie_png").string() + ": ", 0), 0u)
      << r.error().text();
}

TEST(SequenceFrame, FileNamesPadTheIndexToSixDigits) {
  EXPECT_EQ(sequence_frame_name(42, OutputFormat::PngSeq), "frame_000042.png");
  EXPECT_EQ(sequence_frame_name(7, OutputFormat::TiffSeq), "frame_000007.tiff");
  EXPECT_EQ(sequence_frame_name(1234567, OutputFormat::TiffSeq), "frame_1234567.tiff");
  EXPECT_EQ(sequence_frame_name(0, OutputFormat::JpgSeq), "frame_000000.jpg");
}

TEST(SequenceFrame, PngAndTiffKeepEveryPixelAndAlpha) {
  test::TempDir dir;
  const Bytes px = pattern(5, 3);
  Bytes longer = px;
  longer.insert(longer.end(), 12, 0xAB);  // bytes past the frame are ignored
  ASSERT_TRUE(write_sequence_frame(longer, 5, 3, dir.path(), 10, OutputFormat::PngSeq, 0));
  std::uint32_t w = 0, h = 0;
  EXPECT_EQ(read_png(dir / "frame_000010.png", w, h), px);
  EXPECT_EQ(w, 5u);
  EXPECT_EQ(h, 3u);
  // A format that is not an image sequence is written as PNG.
  ASSERT_TRUE(write_sequence_frame(px, 5, 3, dir.path(), 11, OutputFormat::Mp4, 0));
  EXPECT_EQ(read_png(dir / "frame_000011.png", w, h), px);

  ASSERT_TRUE(write_sequence_frame(px, 5, 3, dir.path(), 7, OutputFormat::TiffSeq, 0));
  std::uint16_t samples = 0;
  EXPECT_EQ(read_tiff(dir / "frame_000007.tiff", w, h, samples), px);
  EXPECT_EQ(samples, 4);
}

// The buffer of 59 bytes is one short of 5 * 3 * 4 = 60. BMP is not in the table because it fills
// in missing bytes, as its own test shows.
TEST(SequenceFrame, ShortFramesAndBadFilesAreEncoderErrors) {
  test::TempDir dir;
  const Bytes px(5 * 3 * 4 - 1, 0);
  struct Case {
    OutputFormat format;
    const char* text;
  } cases[] = {
      {OutputFormat::PngSeq, "Encoder error: PNG frame too small: expected 60 bytes, got 59"},
      {OutputFormat::TiffSeq, "Encoder error: TIFF frame too small: expected 60 bytes, got 59"},
      {OutputFormat::JpgSeq, "Encoder error: JPEG frame too small: expected 60 bytes, got 59"},
  };
  for (const auto& c : cases) {
    auto r = write_sequence_frame(px, 5, 3, dir.path(), 0, c.format, 80);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.text);
  }
  // The size is 4 * (2^32 - 1)^2, which needs more than 64 bits. The exact number in the message
  // shows that the product does not wrap.
  auto huge = write_sequence_frame(px, 0xFFFFFFFFu, 0xFFFFFFFFu, dir.path(), 0, OutputFormat::PngSeq, 80);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().text(), "PNG frame too small: expected 73786976260478468100 bytes, got 59");

  const Bytes ok(4 * 4, 0);
  const fs::path missing = dir / "missing";
  auto png = write_sequence_frame(ok, 2, 2, missing, 0, OutputFormat::PngSeq, 80);
  ASSERT_FALSE(png);
  EXPECT_EQ(png.error().text().rfind("PNG encode failed: ", 0), 0u) << png.error().text();
  auto tiff = write_sequence_frame(ok, 2, 2, missing, 0, OutputFormat::TiffSeq, 80);
  ASSERT_FALSE(tiff);
  EXPECT_EQ(tiff.error().text().rfind("TIFF encode failed: ", 0), 0u) << tiff.error().text();
  auto jpg = write_sequence_frame(ok, 2, 2, missing, 0, OutputFormat::JpgSeq, 80);
  ASSERT_FALSE(jpg);
  // JPEG and BMP report the system's ENOENT text, so the whole message is compared; for PNG and
  // TIFF only the prefix is.
  EXPECT_EQ(jpg.error().text(), "JPEG file create failed: " + os_error_text(ENOENT));
  auto bmp = write_sequence_frame(ok, 2, 2, missing, 0, OutputFormat::BmpSeq, 80);
  ASSERT_FALSE(bmp);
  EXPECT_EQ(bmp.error().kind(), ErrorKind::Io);
  EXPECT_EQ(bmp.error().display(), "IO error: " + os_error_text(ENOENT));
}

TEST(SequenceFrame, JpegDropsAlphaAndLimitsQuality) {
  test::TempDir dir;
  // Flat half-transparent red: stored as full red.
  Bytes px;
  for (int i = 0; i < 16 * 8; ++i) px.insert(px.end(), {255, 0, 0, 128});
  ASSERT_TRUE(write_sequence_frame(px, 16, 8, dir.path(), 3, OutputFormat::JpgSeq, 90));
  std::uint32_t w = 0, h = 0;
  const Bytes rgb = read_jpeg(dir / "frame_000003.jpg", w, h);
  // These asserts also guard the loop: a file that cannot be opened leaves w and h at 0 and gives
  // no pixels, over which the loop would pass.
  ASSERT_EQ(w, 16u);
  ASSERT_EQ(h, 8u);
  // Blending the alpha of 128 onto black would give a red near 128. The margin of 5 allows for
  // JPEG's losses.
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    ASSERT_GE(rgb[i], 250);
    ASSERT_LE(rgb[i + 1], 5);
    ASSERT_LE(rgb[i + 2], 5);
  }

  // Quality 0 encodes as 1 and 150 as 100: byte-identical files.
  const Bytes detail = pattern(16, 8);
  const auto bytes_at = [&](std::uint8_t q, std::uint32_t index) {
    // EXPECT, because ASSERT returns without a value and does not compile in a function that
    // returns one. The index gives each call its own file.
    EXPECT_TRUE(write_jpeg_file(dir / ("q" + std::to_string(index) + ".jpg"), detail, 16, 8, q));
    return slurp(dir / ("q" + std::to_string(index) + ".jpg"));
  };
  EXPECT_EQ(bytes_at(0, 0), bytes_at(1, 1));
  EXPECT_EQ(bytes_at(150, 2), bytes_at(100, 3));
  // Backs up the two checks above, which would also hold if the quality were ignored.
  EXPECT_NE(bytes_at(1, 4), bytes_at(100, 5));
}

// Little-endian; o + 3 must lie inside b. The top byte is widened first because shifting it by 24
// as an int could reach the sign bit.
std::uint32_t le32(const Bytes& b, std::size_t o) {
  return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (std::uint32_t{b[o + 3]} << 24);
}

TEST(SequenceFrame, BmpHeaderAndBottomUpRows) {
  test::TempDir dir;
  // 3 x 2: row size 12 (9 bytes of pixels, 3 of padding), pixel data 24, file 78.
  const Bytes px = {10, 20, 30, 128, 40, 50, 60, 0, 70, 80, 90, 255,
                    1,  2,  3,  255, 4,  5,  6,  255, 7, 8, 9, 255};
  ASSERT_TRUE(write_sequence_frame(px, 3, 2, dir.path(), 5, OutputFormat::BmpSeq, 0));
  const Bytes f = slurp(dir / "frame_000005.bmp");
  ASSERT_EQ(f.size(), 78u);
  // In order: file size 78, pixel data at 54, info header of 40 bytes, width 3, height 2, one
  // plane, 24 bits, and 24 bytes of pixel data. A positive height tells BMP readers that the
  // bottom row comes first.
  const Bytes header = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0,
                        24, 0, 0, 0, 0, 0, 24, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 54), header);
  EXPECT_EQ(le32(f, 38), 2835u);
  // First stored row is the frame's second row, blue-green-red, then padding.
  EXPECT_EQ(Bytes(f.begin() + 54, f.end()),
            (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0, 30, 20, 10, 60, 50, 40, 90, 80, 70, 0, 0, 0}));

  // Missing frame bytes become black pixels.
  const Bytes short_px(px.begin(), px.begin() + 10);  // the third pixel lacks its blue
  // Ten bytes hold two whole pixels and the red and green of a third. The incomplete pixel turns
  // fully black instead of keeping 70 and 80, and the absent second row, stored first, is zeros.
  ASSERT_TRUE(write_sequence_frame(short_px, 3, 2, dir.path(), 6, OutputFormat::BmpSeq, 0));
  const Bytes g = slurp(dir / "frame_000006.bmp");
  ASSERT_EQ(g.size(), 78u);
  EXPECT_EQ(Bytes(g.begin() + 54, g.end()),
            (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 20, 10, 60, 50, 40, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace vorlux::engine
