/*
 * Feeds small generated images to the bitmap decoders and checks the straight-alpha RGBA that
 * comes out. JPEG, PNG and TIFF data all enter through decode_jpeg_alpha, which has to tell them
 * apart by content, while raw zlib pixel data goes through decode_lossless_bitmap with its format
 * fields. JPEG results are compared with libjpeg's own decode, since the compression is lossy; the
 * other formats have expected bytes written out by hand. Damaged, truncated and oversized inputs
 * are built by editing valid files, and must give either nothing or a defined fallback.
 */
#include "engine/model/bitmap_decode.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstring>

#include "image_fixtures.h"

namespace vorlux::engine {
namespace {

using test::Bytes;

// A smooth gradient, so JPEG round trips stay close to the source.
Bytes gradient_rgb(int w, int h) {
  // Both sizes must be at least 2, because w - 1 and h - 1 are divisors. At width 16 red climbs by
  // 17 per column, from 0 to 255.
  Bytes px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      px.push_back(static_cast<std::uint8_t>(x * 255 / (w - 1)));
      px.push_back(static_cast<std::uint8_t>(y * 255 / (h - 1)));
      px.push_back(128);
    }
  return px;
}

// Our decode must equal libjpeg's own RGB decode of the same bytes, with
// alpha 255 (or the given plane).
void expect_matches_reference(const DecodedBitmap& got, const Bytes& jpeg, const Bytes& alpha = {}) {
  // A non-empty alpha must hold one byte per pixel. The ASSERT macros leave only this helper on
  // failure; the calling test carries on.
  int w = 0, h = 0;
  const Bytes ref = test::reference_jpeg_rgb(jpeg, w, h);
  ASSERT_EQ(got.width, static_cast<std::uint32_t>(w));
  ASSERT_EQ(got.height, static_cast<std::uint32_t>(h));
  ASSERT_EQ(got.rgba.size(), ref.size() / 3 * 4);
  for (std::size_t p = 0; p < ref.size() / 3; ++p) {
    ASSERT_EQ(got.rgba[p * 4 + 0], ref[p * 3 + 0]) << "pixel " << p;
    ASSERT_EQ(got.rgba[p * 4 + 1], ref[p * 3 + 1]) << "pixel " << p;
    ASSERT_EQ(got.rgba[p * 4 + 2], ref[p * 3 + 2]) << "pixel " << p;
    ASSERT_EQ(got.rgba[p * 4 + 3], alpha.empty() ? 255 : alpha[p]) << "pixel " << p;
  }
}

Bytes concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
  Bytes out;
  for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An end-of-image marker followed by a start-of-image marker, the stray pair some streams carry
// ahead of the real image.
const Bytes kEoiSoi = {0xFF, 0xD9, 0xFF, 0xD8};

TEST(JpegDecode, RgbAndGreyMatchLibjpeg) {
  const Bytes rgb = gradient_rgb(16, 8);
  const Bytes jpeg = test::encode_jpeg(rgb, 16, 8, 3);
  auto got = decode_jpeg_alpha(jpeg, {});
  ASSERT_TRUE(got);
  expect_matches_reference(*got, jpeg);
  // Close to the source too: the decoder did not scramble channels.
  for (std::size_t p = 0; p < 16 * 8; ++p) EXPECT_NEAR(got->rgba[p * 4], rgb[p * 3], 24);

  // 9 x 5 is not a multiple of the 8 x 8 JPEG block, so the cropping of padded blocks is covered
  // as well. The values reach 44 * 5 = 220 and do not wrap.
  Bytes grey(9 * 5);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i * 5);
  const Bytes gjpeg = test::encode_jpeg(grey, 9, 5, 1);
  auto g = decode_jpeg_alpha(gjpeg, {});
  ASSERT_TRUE(g);
  expect_matches_reference(*g, gjpeg);
}

TEST(JpegDecode, CmykBecomesRgb) {
  // Flat colours, so the round trip stays near the source: no ink is
  // white, full black ink is black, magenta and yellow on half black is
  // dark red.
  std::vector<std::uint8_t> cmyk;
  // Samples are inverted, so 255 means no ink. In the third band magenta and yellow are 0, full
  // ink, and black is 128, which gives red 255 * 128 / 255 = 128 and green 0. Each band is 64
  // pixels, eight whole rows, so its edges fall on block boundaries.
  for (int i = 0; i < 64; ++i) cmyk.insert(cmyk.end(), {255, 255, 255, 255});
  for (int i = 0; i < 64; ++i) cmyk.insert(cmyk.end(), {255, 255, 255, 0});
  for (int i = 0; i < 64; ++i) cmyk.insert(cmyk.end(), {255, 0, 0, 128});
  auto got = decode_jpeg_alpha(test::encode_jpeg(cmyk, 8, 24, 4), {});
  ASSERT_TRUE(got);
  ASSERT_EQ(got->width, 8u);
  // Points at column 3 of row y. Rows 3, 11 and 19 lie in the middle of the three bands, away from
  // their edges.
  auto px = [&](int y) { return &got->rgba[static_cast<std::size_t>(y) * 8 * 4 + 4 * 3]; };
  EXPECT_NEAR(px(3)[0], 255, 4);
  EXPECT_NEAR(px(11)[1], 0, 4);
  EXPECT_NEAR(px(19)[0], 128, 6);
  EXPECT_NEAR(px(19)[1], 0, 6);
  EXPECT_EQ(px(19)[3], 255);
}

TEST(JpegDecode, AlphaPlane) {
  const Bytes jpeg = test::encode_jpeg(gradient_rgb(4, 2), 4, 2, 3);
  const Bytes eight = {0, 10, 20, 30, 40, 50, 60, 255};
  const Bytes longer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Kept for the cut stream below. A zlib stream ends in a 4-byte checksum, so dropping 3 bytes
  // leaves the deflate data whole, yet the plane must still be rejected and the image stay opaque.
  const Bytes packed = test::zlib_compress(eight);
  struct Case {
    const char* what;
    Bytes alpha;  // as stored in the tag
    Bytes expected;  // empty: opaque
  };
  const std::vector<Case> cases = {
      {"exactly width x height bytes", test::zlib_compress(eight), eight},
      {"one byte short leaves it opaque", test::zlib_compress(std::span(eight).first(7)), {}},
      {"extra bytes are ignored", test::zlib_compress(longer), Bytes(longer.begin(), longer.begin() + 8)},
      {"data that does not inflate", Bytes{1, 2, 3, 4}, {}},
      {"a stream cut short", Bytes(packed.begin(), packed.end() - 3), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = decode_jpeg_alpha(jpeg, c.alpha);
    ASSERT_TRUE(got);
    expect_matches_reference(*got, jpeg, c.expected);
  }
}

TEST(JpegDecode, MarkerPairsBeforeTheFrameAreRemoved) {
  const Bytes rgb = gradient_rgb(16, 16);
  const Bytes jpeg = test::encode_jpeg(rgb, 16, 16, 3);
  Bytes tables, image;
  test::encode_jpeg_split(rgb, 16, 16, tables, image);
  // The cases below cut two bytes off the tables' end and the image's start, so both markers have
  // to be where those cuts expect them.
  ASSERT_EQ(tables.back(), 0xD9);
  ASSERT_EQ(image[1], 0xD8);
  // The reference decode of the split form: tables and image as one stream.
  const Bytes joined = join_jpeg_tables(tables, image);
  EXPECT_EQ(joined, concat({std::span(tables).first(tables.size() - 2), std::span(image).subspan(2)}));

  struct Case {
    const char* what;
    Bytes data;
    // Points at jpeg or joined, which outlive the case list.
    const Bytes* reference;
  };
  const std::vector<Case> cases = {
      {"pair at the start", concat({kEoiSoi, jpeg}), &jpeg},
      {"two pairs at the start", concat({kEoiSoi, kEoiSoi, jpeg}), &jpeg},
      {"pair between tables and image", concat({std::span(tables).first(tables.size() - 2), kEoiSoi,
                                                std::span(image).subspan(2)}),
       &joined},
      {"tables with their end marker, image with its start", concat({tables, image}), &joined},
      {"joined DefineBits stream", joined, &joined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = decode_jpeg_alpha(c.data, {});
    ASSERT_TRUE(got);
    expect_matches_reference(*got, *c.reference);
  }
  // The marker walk leaves a clean stream alone.
  EXPECT_EQ(remove_inner_jpeg_markers(jpeg), jpeg);
  // Compares bytes, not pixels: removing the leading pair must give back the exact original
  // stream.
  EXPECT_EQ(remove_inner_jpeg_markers(concat({kEoiSoi, jpeg})), jpeg);
  // With no tables there is nothing to merge, so the image keeps its own start marker.
  EXPECT_EQ(join_jpeg_tables({}, image), image);
}

// The pixels are raw rows as PNG packs them, so their length depends on colour type and bit depth.
// An empty palette or trns means the image has none.
struct PngCase {
  const char* what;
  int color_type;
  int bit_depth;
  Bytes pixels;
  Bytes palette;
  Bytes trns;
  Bytes expected_rgba;  // 2 x 2 pixels
};

TEST(PngDecode, EveryColourTypeToStraightRgba) {
  // In the 2-bit case each row is one byte: 0x40 holds indices 1 and 0, giving 7 then 9, and 0x80
  // holds 2 and 0, giving 5 then 9. The 16-bit samples keep their high byte, 0x12 of 0x1234. A
  // tRNS list shorter than the palette leaves the remaining entries opaque, as entry 2 shows.
  const std::vector<PngCase> cases = {
      {"rgba 8", PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 255, 254, 253, 0}, {}, {},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 255, 254, 253, 0}},
      {"rgb 8", PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}, {},
       {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}},
      {"grey 8", PNG_COLOR_TYPE_GRAY, 8, {0, 50, 100, 255}, {}, {},
       {0, 0, 0, 255, 50, 50, 50, 255, 100, 100, 100, 255, 255, 255, 255, 255}},
      {"grey+alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, {10, 0, 20, 128, 30, 200, 40, 255}, {}, {},
       {10, 10, 10, 0, 20, 20, 20, 128, 30, 30, 30, 200, 40, 40, 40, 255}},
      {"grey 16", PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0xAB, 0xCD, 0x00, 0x00, 0xFF, 0xFF}, {}, {},
       {0x12, 0x12, 0x12, 255, 0xAB, 0xAB, 0xAB, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"palette 8 with tRNS", PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2, 1}, {255, 0, 0, 0, 255, 0, 0, 0, 255}, {255, 64},
       {255, 0, 0, 255, 0, 255, 0, 64, 0, 0, 255, 255, 0, 255, 0, 64}},
      {"palette 2 bits", PNG_COLOR_TYPE_PALETTE, 2, {0x40, 0x80}, {9, 9, 9, 7, 7, 7, 5, 5, 5}, {},
       {7, 7, 7, 255, 9, 9, 9, 255, 5, 5, 5, 255, 9, 9, 9, 255}},
  };
  for (const PngCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes png = test::encode_png(c.pixels, 2, 2, c.color_type, c.bit_depth, c.palette, c.trns);
    auto got = decode_jpeg_alpha(png, {});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->width, 2u);
    EXPECT_EQ(got->height, 2u);
    EXPECT_EQ(got->rgba, c.expected_rgba);
  }
}

TEST(TiffDecode, GreyRgbAndAlpha) {
  {
    const Bytes grey = {0, 60, 120, 255, 7, 9};
    auto got = decode_jpeg_alpha(test::encode_tiff(grey, 3, 2, 1, -1), {});
    ASSERT_TRUE(got);
    ASSERT_EQ(got->width, 3u);
    ASSERT_EQ(got->height, 2u);
    // Red and blue both have to equal the grey sample, and alpha is filled in as 255 because the
    // file carries none.
    for (std::size_t p = 0; p < grey.size(); ++p) {
      EXPECT_EQ(got->rgba[p * 4], grey[p]);
      EXPECT_EQ(got->rgba[p * 4 + 2], grey[p]);
      EXPECT_EQ(got->rgba[p * 4 + 3], 255);
    }
  }
  {
    const Bytes rgb = {1, 2, 3, 4, 5, 6, 250, 251, 252, 10, 20, 30};
    auto got = decode_jpeg_alpha(test::encode_tiff(rgb, 2, 2, 3, -1), {});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->rgba, (Bytes{1, 2, 3, 255, 4, 5, 6, 255, 250, 251, 252, 255, 10, 20, 30, 255}));
  }
  {
    // Premultiplied source: straight values come out.
    const Bytes assoc = {100, 50, 0, 255, 64, 32, 16, 128, 0, 0, 0, 0, 51, 51, 51, 51};
    // 64 at alpha 128 becomes 64 * 255 / 128 = 127.5, rounded to 128, and 51 at alpha 51 becomes
    // 255. Alpha 0 must give zeros without a division.
    auto got = decode_jpeg_alpha(test::encode_tiff(assoc, 2, 2, 4, EXTRASAMPLE_ASSOCALPHA), {});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->rgba, (Bytes{100, 50, 0, 255, 128, 64, 32, 128, 0, 0, 0, 0, 255, 255, 255, 51}));
  }
  {
    // Straight source: libtiff premultiplies, we undo it (within rounding).
    const Bytes unassoc = {200, 100, 50, 255, 200, 100, 50, 128, 9, 9, 9, 0, 255, 0, 255, 51};
    auto got = decode_jpeg_alpha(test::encode_tiff(unassoc, 2, 2, 4, EXTRASAMPLE_UNASSALPHA), {});
    ASSERT_TRUE(got);
    // The third pixel's 9s cannot come back: premultiplying by alpha 0 wipes the colour, so zeros
    // are expected. At alpha 128, 200 passes through about 100 on the way, which is why a small
    // tolerance is needed.
    const Bytes expected = {200, 100, 50, 255, 200, 100, 50, 128, 0, 0, 0, 0, 255, 0, 255, 51};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(got->rgba[i], expected[i], 3) << i;
  }
}

TEST(ImageDecode, GifAndUnknownDataGiveNothing) {
  // Carries a valid GIF signature, so this shows the format is turned down and not merely
  // unrecognised.
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
  EXPECT_FALSE(decode_jpeg_alpha(gif, {}));
  EXPECT_FALSE(decode_jpeg_alpha(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, {}));
  EXPECT_FALSE(decode_jpeg_alpha(Bytes{}, {}));
  const Bytes jpeg = test::encode_jpeg(gradient_rgb(8, 8), 8, 8, 3);
  EXPECT_FALSE(decode_jpeg_alpha(std::span(jpeg).first(jpeg.size() / 4), {}));  // header cut off
  const Bytes png = test::encode_png(Bytes(12, 7), 2, 2, PNG_COLOR_TYPE_RGB, 8);
  // The closing IEND chunk takes 12 bytes, so removing 20 reaches into the IDAT chunk before it.
  EXPECT_FALSE(decode_jpeg_alpha(std::span(png).first(png.size() - 20), {}));  // no image data
}

// Headers that announce more pixels than one image may allocate.
void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
  // Overwrites four existing bytes, high byte first as PNG stores them: 20000 becomes 00 00 4E 20.
  // The vector is not grown, so at + 4 must lie within it.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

Bytes huge_png() {
  Bytes png = test::encode_png(Bytes(12, 7), 2, 2, PNG_COLOR_TYPE_RGB, 8);
  // IHDR data starts at 16: width, height; its CRC follows the 13 data bytes.
  put_be32(png, 16, 20000);
  put_be32(png, 20, 20000);
  // The checksum covers the 4 type bytes at offset 12 plus the 13 data bytes, 17 in all, and is
  // stored at 16 + 13 = 29. It has to be computed after both sizes are written; with a stale
  // checksum the file could be refused for that instead of for its size.
  put_be32(png, 29, static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17)));
  return png;
}

Bytes huge_jpeg() {
  Bytes jpeg = test::encode_jpeg(gradient_rgb(8, 8), 8, 8, 3);
  // Starts past the two-byte start marker, and the bound keeps i + 8 inside the data. From the
  // marker, the length is at +2, the precision at +4, the height at +5 and the width at +7, so
  // filling +5 to +8 announces 65535 x 65535. Without an SOF0 marker the result is empty.
  for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // SOF0: length, precision, height, width
      jpeg[i + 5] = jpeg[i + 6] = jpeg[i + 7] = jpeg[i + 8] = 0xFF;
      return jpeg;
    }
  }
  return {};
}

Bytes huge_tiff() {
  Bytes tiff = test::encode_tiff(Bytes(4, 1), 2, 2, 1, -1);
  // Rewrite the width and length entries of the first directory in place.
  std::uint32_t ifd;
  // Bytes 4 to 7 of a TIFF header give the offset of the first directory. The memcpy reads use the
  // host's byte order, so the file has to be written in that order.
  std::memcpy(&ifd, &tiff[4], 4);
  std::uint16_t n;
  std::memcpy(&n, &tiff[ifd], 2);
  for (std::uint16_t e = 0; e < n; ++e) {
    // A directory is a 2-byte count followed by 12-byte entries: tag at 0, type at 2, value count
    // at 4 and the value itself at 8.
    std::uint8_t* entry = &tiff[ifd + 2 + e * 12];
    std::uint16_t tag, type;
    std::memcpy(&tag, entry, 2);
    std::memcpy(&type, entry + 2, 2);
    if (tag == TIFFTAG_IMAGEWIDTH || tag == TIFFTAG_IMAGELENGTH) {
      const std::uint32_t big = 30000;
      // A SHORT value fills only the first two bytes of the value field, so the width of the write
      // must follow the type. 30000 fits in 16 bits either way.
      if (type == TIFF_SHORT) {
        const std::uint16_t s = static_cast<std::uint16_t>(big);
        std::memcpy(entry + 8, &s, 2);
      } else {
        std::memcpy(entry + 8, &big, 4);
      }
    }
  }
  return tiff;
}

TEST(ImageDecode, OversizedImagesAreRefused) {
  const Bytes jpeg = huge_jpeg();
  // An empty buffer would be refused too, so without this check a failed search for the frame
  // header would pass unnoticed.
  ASSERT_FALSE(jpeg.empty());
  EXPECT_FALSE(decode_jpeg_alpha(jpeg, {}));
  EXPECT_FALSE(decode_jpeg_alpha(huge_png(), {}));
  EXPECT_FALSE(decode_jpeg_alpha(huge_tiff(), {}));
}

// Lossless bitmaps: the pixel data is made here, compressed with zlib.
struct LosslessCase {
  const char* what;
  std::uint8_t version, format, table_size;
  std::uint16_t width, height;
  Bytes data;  // before compression
  std::optional<Bytes> expected;
};

std::vector<LosslessCase> lossless_cases() {
  std::vector<LosslessCase> v;
  // 3 wide: 3 index bytes and 1 padding byte per row; index 2 is beyond a
  // table of 2 entries.
  v.push_back({"v1 colour-mapped", 1, 3, 1, 3, 2,
               {10, 20, 30, 40, 50, 60, 0, 1, 2, 99, 1, 1, 0, 99},
               Bytes{10, 20, 30, 255, 40, 50, 60, 255, 0, 0, 0, 0, 40, 50, 60, 255, 40, 50, 60, 255, 10, 20, 30, 255}});
  // The one-entry table takes 3 bytes and each row 2 indices plus 2 padding bytes. The 5 bytes
  // left cover row 0 and one index of row 1, so the last pixel stays transparent.
  v.push_back({"v1 colour-mapped, data ends in the pixels", 1, 3, 0, 2, 2, {1, 2, 3, 0, 0, 0, 0, 0},
               Bytes{1, 2, 3, 255, 1, 2, 3, 255, 1, 2, 3, 255, 0, 0, 0, 0}});
  // Three entries need 9 bytes and only 4 are there. Unlike data ending in the pixels, this turns
  // the whole image opaque grey 200.
  v.push_back({"v1 colour-mapped, data ends in the table", 1, 3, 2, 1, 2, {1, 2, 3, 4},
               Bytes{200, 200, 200, 255, 200, 200, 200, 255}});
  // 15-bit: 0 rrrrr ggggg bbbbb, high byte first; 1 wide pads each row.
  v.push_back({"v1 15-bit", 1, 4, 0, 1, 2, {0x7C, 0x00, 0, 0, 0x03, 0xFF},
               Bytes{255, 0, 0, 255, 0, 255, 255, 255}});
  // 0x001F is full blue. The lone 0x42 is half a pixel, so the second pixel stays transparent.
  v.push_back({"v1 15-bit, short data", 1, 4, 0, 2, 1, {0x00, 0x1F, 0x42}, Bytes{0, 0, 255, 255, 0, 0, 0, 0}});
  // The first byte of each pixel is skipped, so neither 0 nor 77 reaches the output and both
  // pixels are opaque.
  v.push_back({"v1 xRGB is decoded", 1, 5, 0, 2, 1, {0, 1, 2, 3, 77, 250, 128, 0},
               Bytes{1, 2, 3, 255, 250, 128, 0, 255}});
  v.push_back({"v1 empty data gives nothing", 1, 5, 0, 2, 2, {}, std::nullopt});
  // Table entries are RGBA, with alpha last. The division truncates 127.5 to 127 and 63.75 to 63,
  // so the + 1 gives the rounded values 128 and 64.
  v.push_back({"v2 colour-mapped, premultiplied table", 2, 3, 1, 2, 1,
               {100, 50, 0, 255, 64, 32, 0, 128, 1, 0, 0, 0},
               Bytes{64 * 255 / 128 + 1, 32 * 255 / 128 + 1, 0, 128, 100, 50, 0, 255}});
  v.push_back({"v2 colour-mapped, data ends in the table", 2, 3, 0, 1, 1, {1, 2}, Bytes{200, 200, 200, 255}});
  // Here alpha comes first, unlike in the colour table: 128, 64, 32, 0 is alpha 128 with red 64,
  // which becomes 128, 64, 0, 128.
  v.push_back({"v2 ARGB, premultiplied", 2, 5, 0, 3, 1, {255, 10, 20, 30, 128, 64, 32, 0, 0, 0, 0, 0},
               Bytes{10, 20, 30, 255, 128, 64, 0, 128, 0, 0, 0, 0}});
  v.push_back({"v2 ARGB, half the data", 2, 5, 0, 1, 2, {255, 1, 2, 3},
               Bytes{1, 2, 3, 255, 0, 0, 0, 0}});
  // Version 2 falls back to transparent pixels where version 1 above gives nothing.
  v.push_back({"v2 empty data is transparent", 2, 5, 0, 1, 1, {}, Bytes{0, 0, 0, 0}});
  v.push_back({"version 3 gives nothing", 3, 5, 0, 1, 1, {1, 2, 3, 4}, std::nullopt});
  v.push_back({"over the size cap gives nothing", 2, 5, 0, 65535, 65535, {255, 1, 2, 3}, std::nullopt});
  // A zero width still gives a bitmap that reports 0 x 7, which differs from a refusal.
  v.push_back({"zero size", 2, 5, 0, 0, 7, {255, 1, 2, 3}, Bytes{}});
  return v;
}

TEST(LosslessDecode, Formats) {
  for (const LosslessCase& c : lossless_cases()) {
    SCOPED_TRACE(c.what);
    // Even the empty cases are compressed, so the decoder receives a valid stream that inflates to
    // no bytes. Data that fails to inflate has its own test below.
    const Bytes z = test::zlib_compress(c.data);
    auto got = decode_lossless_bitmap(c.version, c.format, c.table_size, c.width, c.height, z);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->width, c.width);
    EXPECT_EQ(got->height, c.height);
    EXPECT_EQ(got->rgba, *c.expected);
  }
}

TEST(LosslessDecode, DataThatDoesNotInflate) {
  const Bytes junk = {0x12, 0x34, 0x56};
  EXPECT_FALSE(decode_lossless_bitmap(1, 3, 0, 2, 2, junk));
  auto v2 = decode_lossless_bitmap(2, 5, 0, 2, 2, junk);
  ASSERT_TRUE(v2);
  // The fallback is 2 x 2 pixels of 4 zero bytes, fully transparent.
  EXPECT_EQ(v2->rgba, Bytes(16, 0));
}

}  // namespace
}  // namespace vorlux::engine
