/*
 * Checks the way of a watermark from an image file to blended frame pixels. Small helpers write
 * PNG, JPEG and GIF files into a temporary directory, so each expected pixel is known from values
 * in the test itself. Those files go either straight to decode_image_file or through
 * load_image_watermark, which also sizes, places and clamps the image for a given frame. Resizing,
 * placement and blending are also called on their own with hand-computed results. Pixels are
 * tightly packed RGBA bytes with rows from the top. A writer has to close its file before the
 * decoder opens it.
 */
#include "engine/frame/watermark.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "core/log.h"
#include "engine/frame/image_decode.h"
#include "support/temp_dir.h"

namespace vorlux::engine {
namespace {
namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;
using Px = std::array<std::uint8_t, 4>;

// Appends the colour w * h times, with no padding between rows. The count is a 32-bit product, so
// it must stay below 2^32; the largest use here, 1000 x 500, gives 2,000,000 bytes.
Bytes solid(std::uint32_t w, std::uint32_t h, Px c) {
  Bytes b;
  for (std::uint32_t i = 0; i < w * h; ++i) b.insert(b.end(), c.begin(), c.end());
  return b;
}

// Reads one pixel without a bounds check, so x must be below w and the row must exist. For w = 3,
// pixel (1, 1) starts at byte (1 * 3 + 1) * 4 = 16.
Px at(const Bytes& rgba, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  const std::size_t o = (static_cast<std::size_t>(y) * w + x) * 4;
  return {rgba[o], rgba[o + 1], rgba[o + 2], rgba[o + 3]};
}

// Returns void because ASSERT_NE needs that. A failed assertion leaves only this helper and not
// the test that called it, which then goes on without the file.
void write_png(const fs::path& p, const Bytes& rgba, std::uint32_t w, std::uint32_t h) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = PNG_FORMAT_RGBA;
  // libpng's simplified API returns 0 on failure. The row stride of 0 tells it that rows are
  // packed, so it works the stride out from the width and format.
  ASSERT_NE(png_image_write_to_file(&img, p.c_str(), 0, rgba.data(), 0, nullptr), 0);
}

void write_jpeg(const fs::path& p, std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> c) {
  FILE* f = std::fopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  // The error manager must be in place before jpeg_create_compress, since libjpeg reports even
  // creation errors through it.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. They also reset the quality, so
  // jpeg_set_quality has to follow them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  Bytes row;
  for (std::uint32_t x = 0; x < w; ++x) row.insert(row.end(), c.begin(), c.end());
  // jpeg_write_scanlines advances next_scanline, which ends the loop. The picture has one colour,
  // so the same row buffer serves for every line.
  while (cinfo.next_scanline < h) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  // Finishing writes out what the compressor still buffers, so it must come before fclose.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
}

// A 4 x 2 GIF: colour index 1 (green) everywhere but pixel (0, 0), which
// uses the transparent index 0.
void write_gif(const fs::path& p) {
  int err = 0;
  GifFileType* gif = EGifOpenFileName(p.c_str(), false, &err);
  ASSERT_NE(gif, nullptr);
  GifColorType colours[2] = {{0, 0, 0}, {0, 200, 0}};
  // giflib copies the map into the file object when the screen descriptor is put, so this one
  // stays ours and is freed at the end. The number of colours must be a power of two.
  ColorMapObject* map = GifMakeMapObject(2, colours);
  EGifPutScreenDesc(gif, 4, 2, 1, 0, map);
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = 0;
  GifByteType ext[4];
  const size_t n = EGifGCBToExtension(&gcb, ext);
  // A graphics control block applies to the image that follows it, so it has to be written before
  // the image descriptor or index 0 would come out opaque.
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
  EGifPutImageDesc(gif, 0, 0, 4, 2, false, nullptr);
  GifPixelType row0[4] = {0, 1, 1, 1}, row1[4] = {1, 1, 1, 1};
  EGifPutLine(gif, row0, 4);
  EGifPutLine(gif, row1, 4);
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
}

// Passes opacity and scale on unchanged, so tests can hand out-of-range values to
// load_image_watermark and see how it limits them.
WatermarkConfig config(const fs::path& p, WatermarkPosition pos, float opacity, float scale) {
  WatermarkConfig c;
  c.image_path = p;
  c.position = pos;
  c.opacity = opacity;
  c.scale = scale;
  return c;
}

// The margin is 10 pixels: TopRight gives x = 640 - 100 - 10 = 530 and BottomLeft gives y = 360 -
// 50 - 10 = 300. Centring rounds down, (640 - 101) / 2 = 269. Where the image leaves no room, as
// in 16 - 8 - 10 = -2, the result must stop at 0, because the coordinates are unsigned and would
// wrap.
TEST(WatermarkPlacement, CornersKeepAMarginThatStopsAtZero) {
  EXPECT_EQ(watermark_placement(WatermarkPosition::TopLeft, 100, 50, 640, 360), std::make_pair(10u, 10u));
  EXPECT_EQ(watermark_placement(WatermarkPosition::TopRight, 100, 50, 640, 360), std::make_pair(530u, 10u));
  EXPECT_EQ(watermark_placement(WatermarkPosition::BottomLeft, 100, 50, 640, 360), std::make_pair(10u, 300u));
  EXPECT_EQ(watermark_placement(WatermarkPosition::BottomRight, 100, 50, 640, 360), std::make_pair(530u, 300u));
  EXPECT_EQ(watermark_placement(WatermarkPosition::Center, 101, 51, 640, 360), std::make_pair(269u, 154u));
  EXPECT_EQ(watermark_placement(WatermarkPosition::BottomRight, 8, 1, 16, 16), std::make_pair(0u, 5u));
  EXPECT_EQ(watermark_placement(WatermarkPosition::Center, 700, 400, 640, 360), std::make_pair(0u, 0u));
}

TEST(ImageWatermark, FitsScalesAndPlacesTheImage) {
  test::TempDir dir;
  write_png(dir / "big.png", solid(1000, 500, {0, 0, 255, 255}), 1000, 500);
  write_png(dir / "small.png", solid(10, 10, {0, 0, 255, 255}), 10, 10);
  // Scale is relative to the image and then limited by the frame less its margins. For big.png the
  // room is 620 x 340, so the factor is min(0.62, 0.68) = 0.62 and the size 620 x 310. At 0.05,
  // small.png would be half a pixel wide, and the minimum of 8 x 1 takes over. Opacity is clamped
  // to 0 to 1.
  struct Case {
    const char* file;
    WatermarkPosition pos;
    float opacity, scale;
    std::uint32_t frame_w, frame_h;
    std::uint32_t w, h, x, y;
    float want_opacity;
  } cases[] = {
      {"big.png", WatermarkPosition::BottomRight, 1.0f, 1.0f, 640, 360, 620, 310, 10, 40, 1.0f},
      {"big.png", WatermarkPosition::TopLeft, 1.7f, 3.0f, 640, 360, 620, 310, 10, 10, 1.0f},  // scale 3 acts as 1
      {"big.png", WatermarkPosition::TopLeft, 0.5f, 0.0f, 640, 360, 50, 25, 10, 10, 0.5f},    // scale 0 acts as 0.05
      {"small.png", WatermarkPosition::TopLeft, -1.0f, 0.05f, 640, 360, 8, 1, 10, 10, 0.0f},
      {"small.png", WatermarkPosition::BottomRight, 1.0f, 1.0f, 16, 16, 8, 1, 0, 5, 1.0f},  // room 8 x 1
  };
  for (const auto& c : cases) {
    auto r = load_image_watermark(config(dir / c.file, c.pos, c.opacity, c.scale), c.frame_w, c.frame_h);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->width, c.w) << c.file << " " << c.scale;
    EXPECT_EQ(r->height, c.h);
    EXPECT_EQ(r->x, c.x);
    EXPECT_EQ(r->y, c.y);
    EXPECT_EQ(r->opacity, c.want_opacity);
    ASSERT_EQ(r->rgba.size(), std::size_t{c.w} * c.h * 4);
    EXPECT_EQ(at(r->rgba, r->width, r->width / 2, r->height / 2), (Px{0, 0, 255, 255}));
  }
}

TEST(ImageWatermark, LogsItsPlacement) {
  test::TempDir dir;
  write_png(dir / "big.png", solid(1000, 500, {0, 0, 255, 255}), 1000, 500);
  // The capture has to exist before the load, as the message is logged during it. 0.35f lies just
  // below 0.35, so the percentage must be rounded to read 35.
  log::LogCapture cap;
  ASSERT_TRUE(load_image_watermark(config(dir / "big.png", WatermarkPosition::BottomRight, 0.35f, 1.0f), 640, 360));
  EXPECT_TRUE(cap.contains("INFO vorlux_lib::engine::watermark] [Watermark] image 620x310 at (10, 40), opacity=35%"));
}

TEST(ImageWatermark, DecodesPngJpegAndGifByExtension) {
  test::TempDir dir;
  Bytes two = solid(2, 1, {10, 20, 30, 255});
  two[7] = 0;  // second pixel transparent
  write_png(dir / "a.PNG", two, 2, 1);
  write_jpeg(dir / "b.jpeg", 16, 8, {200, 100, 50});
  write_gif(dir / "c.gif");
  DecodedImage img;
  std::string err;
  ASSERT_TRUE(decode_image_file(dir / "a.PNG", img, err)) << err;
  // The decoder keeps the colour of the fully transparent pixel; only the resize further down
  // clears it.
  EXPECT_EQ(img.rgba, two);
  ASSERT_TRUE(decode_image_file(dir / "b.jpeg", img, err)) << err;
  ASSERT_EQ(img.width, 16u);
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    // JPEG stays lossy at quality 100, through its colour conversion and rounding, hence the
    // tolerance of 2. It has no alpha, so the decoder must supply 255 exactly.
    EXPECT_NEAR(img.rgba[i], 200, 2);
    EXPECT_NEAR(img.rgba[i + 1], 100, 2);
    EXPECT_NEAR(img.rgba[i + 2], 50, 2);
    EXPECT_EQ(img.rgba[i + 3], 255);
  }
  ASSERT_TRUE(decode_image_file(dir / "c.gif", img, err)) << err;
  ASSERT_EQ(img.width, 4u);
  ASSERT_EQ(img.height, 2u);
  EXPECT_EQ(at(img.rgba, 4, 0, 0), (Px{0, 0, 0, 0}));
  EXPECT_EQ(at(img.rgba, 4, 1, 0), (Px{0, 200, 0, 255}));
  EXPECT_EQ(at(img.rgba, 4, 3, 1), (Px{0, 200, 0, 255}));

  // At scale 1 the linear filter keeps every pixel.
  auto r = load_image_watermark(config(dir / "c.gif", WatermarkPosition::TopLeft, 1.0f, 1.0f), 100, 100);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->width, 8u);  // the minimum width
  auto png = load_image_watermark(config(dir / "a.PNG", WatermarkPosition::TopLeft, 1.0f, 1.0f), 100, 100);
  ASSERT_TRUE(png);
  const DecodedImage same = resize_linear(DecodedImage{two, 2, 1}, 2, 1);
  EXPECT_EQ(same.rgba, (Bytes{10, 20, 30, 255, 0, 0, 0, 0}));  // premultiplied: no colour where no alpha
}

TEST(ImageWatermark, InterlacedGifRowsComeBackInOrder) {
  test::TempDir dir;
  // 1 x 8, colour index = row; interlaced files store rows 0, 4, 2, 6, 1, 3, 5, 7.
  int err = 0;
  GifFileType* gif = EGifOpenFileName((dir / "i.gif").c_str(), false, &err);
  ASSERT_NE(gif, nullptr);
  GifColorType colours[8];
  for (int i = 0; i < 8; ++i) colours[i] = {static_cast<GifByteType>(i * 30), 0, 0};
  ColorMapObject* map = GifMakeMapObject(8, colours);
  EGifPutScreenDesc(gif, 1, 8, 3, 0, map);
  EGifPutImageDesc(gif, 0, 0, 1, 8, true, nullptr);
  // EGifPutLine stores lines in the order of the calls even for an interlaced image, so the rows
  // are passed in file order. Eight rows are enough for each of the four interlace passes to hold
  // at least one.
  for (GifPixelType row : {0, 4, 2, 6, 1, 3, 5, 7}) EGifPutLine(gif, &row, 1);
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  DecodedImage img;
  std::string error;
  ASSERT_TRUE(decode_image_file(dir / "i.gif", img, error)) << error;
  ASSERT_EQ(img.height, 8u);
  // No transparent index was written, so row 0, black with index 0, must still be opaque.
  for (std::uint32_t y = 0; y < 8; ++y) EXPECT_EQ(at(img.rgba, 1, 0, y), (Px{static_cast<std::uint8_t>(y * 30), 0, 0, 255}));
}

TEST(ImageWatermark, LinearResizeAveragesWithoutDarkFringes) {
  // Two columns: opaque white and transparent black, halved to one pixel.
  Bytes src = {255, 255, 255, 255, 0, 0, 0, 0};
  // Colour is averaged weighted by alpha: the premultiplied mean 127.5 over the mean alpha 127.5
  // gives back white, and alpha rounds to 128. A plain average would give a grey of about 128.
  const DecodedImage half = resize_linear(DecodedImage{src, 2, 1}, 1, 1);
  EXPECT_EQ(half.rgba[0], 255);
  EXPECT_EQ(half.rgba[3], 128);
}

TEST(ImageWatermark, MissingOrUndecodableImagesArePipelineErrors) {
  test::TempDir dir;
  auto missing = load_image_watermark(config(dir / "none.png", WatermarkPosition::TopLeft, 1, 1), 100, 100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Pipeline error: Watermark image not found: " + (dir / "none.png").string());

  // The temporary stream is destroyed at the end of this statement, so the text is on disk before
  // the load.
  std::ofstream(dir / "junk.png") << "not a png";
  auto junk = load_image_watermark(config(dir / "junk.png", WatermarkPosition::TopLeft, 1, 1), 100, 100);
  ASSERT_FALSE(junk);
  // rfind with position 0 tests for a prefix. The reason that follows comes from the decoder and
  // is left open.
  EXPECT_EQ(junk.error().text().rfind("Failed to load watermark " + (dir / "junk.png").string() + ": ", 0), 0u);

  write_png(dir / "real.png", solid(2, 2, {1, 2, 3, 255}), 2, 2);
  // A valid PNG under another extension is refused, which shows that the extension and not the
  // content selects the decoder.
  fs::copy_file(dir / "real.png", dir / "real.bmp");
  auto bmp = load_image_watermark(config(dir / "real.bmp", WatermarkPosition::TopLeft, 1, 1), 100, 100);
  ASSERT_FALSE(bmp);
  EXPECT_EQ(bmp.error().text(),
            "Failed to load watermark " + (dir / "real.bmp").string() + ": unsupported image format \"bmp\"");
}

TEST(ImageWatermark, OversizedImagesAreRefusedBeforeDecoding) {
  test::TempDir dir;
  // A PNG whose header claims 20000 x 20000 pixels (with a valid CRC).
  write_png(dir / "tiny.png", solid(1, 1, {0, 0, 0, 255}), 1, 1);
  std::fstream f(dir / "tiny.png", std::ios::in | std::ios::out | std::ios::binary);
  unsigned char ihdr[17];
  // Byte 12 follows the 8-byte signature and the 4-byte chunk length. The 17 bytes are the chunk
  // type and the 13 bytes of IHDR data, exactly what the CRC covers.
  f.seekg(12);
  f.read(reinterpret_cast<char*>(ihdr), 17);
  // Width and height are big-endian: 0x4E20 = 20000. They go in at offset 4, after the chunk type.
  const unsigned char size[8] = {0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20};
  std::memcpy(ihdr + 4, size, 8);
  const uLong crc = crc32(0, ihdr, 17);
  const unsigned char crc_be[4] = {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                                   static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
  // Moving the position is also what a file stream requires between reading and writing.
  f.seekp(12);
  f.write(reinterpret_cast<const char*>(ihdr), 17);
  f.write(reinterpret_cast<const char*>(crc_be), 4);
  f.close();
  DecodedImage img;
  std::string err;
  EXPECT_FALSE(decode_image_file(dir / "tiny.png", img, err));
  EXPECT_TRUE(img.rgba.empty());
  EXPECT_EQ(err, "image too large: 20000x20000 (at most 16777216 pixels, 16384 a side)");

  // A GIF whose logical screen is 20000 x 20000.
  int gerr = 0;
  GifFileType* gif = EGifOpenFileName((dir / "wide.gif").c_str(), false, &gerr);
  ASSERT_NE(gif, nullptr);
  GifColorType colours[2] = {{0, 0, 0}, {0, 200, 0}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  // The only image inside is 1 x 1, so the limit has to be checked against the logical screen,
  // which sets the size of the decoded picture.
  EGifPutScreenDesc(gif, 20000, 20000, 1, 0, map);
  EGifPutImageDesc(gif, 0, 0, 1, 1, false, nullptr);
  GifPixelType px[1] = {1};
  EGifPutLine(gif, px, 1);
  EGifCloseFile(gif, &gerr);
  GifFreeMapObject(map);
  EXPECT_FALSE(decode_image_file(dir / "wide.gif", img, err));
  EXPECT_EQ(err, "image too large: 20000x20000 (at most 16777216 pixels, 16384 a side)");
  auto r = load_image_watermark(config(dir / "wide.gif", WatermarkPosition::TopLeft, 1, 1), 100, 100);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Failed to load watermark " + (dir / "wide.gif").string() +
                                  ": image too large: 20000x20000 (at most 16777216 pixels, 16384 a side)");
}

TEST(BlendWatermark, MixesColourByAlphaTimesOpacity) {
  WatermarkOverlay ov;
  ov.width = 3;
  ov.height = 1;
  ov.x = 1;
  ov.y = 1;
  ov.opacity = 0.5f;
  // Three white pixels with alpha 255, 0 and 1. Placed at x = 1 in a frame 3 wide, the third falls
  // on column 3 and is cut off.
  ov.rgba = {255, 255, 255, 255, 255, 255, 255, 0, 255, 255, 255, 1};
  Bytes frame = solid(3, 3, {0, 100, 200, 77});
  blend_watermark(ov, frame, 3, 3);
  // a = 0.5: 0 -> 127.5 -> 128, 100 -> 177.5 -> 178, 200 -> 227.5 -> 228; alpha stays.
  EXPECT_EQ(at(frame, 3, 1, 1), (Px{128, 178, 228, 77}));
  // The last column of the watermark lies outside the frame.
  EXPECT_EQ(at(frame, 3, 2, 1), (Px{0, 100, 200, 77}));
  EXPECT_EQ(at(frame, 3, 0, 1), (Px{0, 100, 200, 77}));

  // Alpha 0, or alpha 1 at opacity 0.2, changes nothing; opacity 0 neither.
  ov.x = 0;
  ov.opacity = 0.2f;
  Bytes f2 = solid(3, 1, {9, 9, 9, 0});
  ov.y = 0;
  blend_watermark(ov, f2, 3, 1);
  EXPECT_EQ(at(f2, 3, 1, 0), (Px{9, 9, 9, 0}));
  EXPECT_EQ(at(f2, 3, 2, 0), (Px{9, 9, 9, 0}));
  // The opaque pixel shows that blending did run: 9 + 0.2 * 246 = 58.2. For alpha 1 the change is
  // only about 0.19, which rounds back to 9.
  EXPECT_NE(at(f2, 3, 0, 0), (Px{9, 9, 9, 0}));
  ov.opacity = 0.0f;
  Bytes f3 = solid(3, 1, {9, 9, 9, 0});
  blend_watermark(ov, f3, 3, 1);
  EXPECT_EQ(f3, solid(3, 1, {9, 9, 9, 0}));
}

}  // namespace
}  // namespace vorlux::engine
