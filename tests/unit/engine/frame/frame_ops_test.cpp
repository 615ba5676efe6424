/*
 * Checks the byte-level frame operations: hex colour parsing, flattening alpha onto a background,
 * cropping to an even rectangle and nearest-neighbour resizing. Frames are packed RGBA, and
 * numbered() fills them so that each output pixel tells which source pixel it came from. The crop
 * and resize functions are first tested one by one against literal bytes; crop_resize_into is then
 * compared with the two run in sequence, so its test is only as good as theirs. Short buffers and
 * zero sides are tried throughout as ordinary input.
 */
#include "engine/frame/frame_ops.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vorlux::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ParseHexColor, AcceptsSixDigitsAfterAnyNumberOfHashes) {
  const Rgb orange{255, 128, 0};
  // White space is trimmed at both ends, then the hashes are dropped, then exactly six hex digits
  // must remain.
  for (const char* text : {"#FF8000", "#ff8000", "FF8000", "##Ff8000", "  #FF8000\t\n"})
    EXPECT_EQ(parse_hex_color(text), orange) << text;
  // "# FF8000" fails because the space after the hash is not trimmed. The text ending in a
  // two-byte UTF-8 letter has six bytes after its hash, so it gets past a length check and is
  // refused for its digits.
  for (const char* text : {"#FF800", "#FF80000", "#FF800G", "#FF80\xC3\xA9", "", "#", "# FF8000"})
    EXPECT_EQ(parse_hex_color(text), std::nullopt) << text;
}

TEST(FlattenAlpha, CompositesOverTheBackgroundAndMakesOpaque) {
  Bytes px = {0, 0, 0, 254, 10, 20, 30, 255, 10, 20, 30, 0, 200, 100, 0, 128};
  flatten_alpha(px, 4, 1, Rgb{255, 255, 255});
  // (1 - 254/255) * 255 = 1; opaque stays; transparent is the background;
  // 128/255 over white: 127/255*255 + 200*128/255 = 227.39 -> 227, 177.19 -> 177, 127.
  EXPECT_EQ(px, (Bytes{1, 1, 1, 255, 10, 20, 30, 255, 255, 255, 255, 255, 227, 177, 127, 255}));

  // A 2 x 1 frame needs 8 bytes. With 4 the buffer is left as it was, including the one complete
  // pixel, which would otherwise have turned white.
  Bytes short_buf = {0, 0, 0, 0};
  flatten_alpha(short_buf, 2, 1, Rgb{255, 255, 255});
  EXPECT_EQ(short_buf, (Bytes{0, 0, 0, 0}));
}

// crop is in SWF pixels and want in output pixels. No value in want means that the frame is to be
// used whole.
struct CropCase {
  std::optional<CropConfig> crop;
  std::uint32_t swf_w, swf_h, out_w, out_h;
  std::optional<CropConfig> want;
};

TEST(OutputCropRect, AdjustsToTheOutputFrame) {
  // The rectangle is scaled, cut to the frame and given even sides. In the first case 1915 + 100
  // passes 1920, which leaves 5 columns, made 4. In the second a single column at 1919 has to
  // become 2 wide, so x moves back to 1918.
  const CropCase cases[] = {
      {CropConfig{1915, 0, 100, 100}, 1920, 1080, 1920, 1080, CropConfig{1915, 0, 4, 100}},
      {CropConfig{1919, 0, 1, 10}, 1920, 1080, 1920, 1080, CropConfig{1918, 0, 2, 10}},
      {CropConfig{10, 10, 101, 51}, 1920, 1080, 1920, 1080, CropConfig{10, 10, 100, 50}},
      {CropConfig{0, 0, 1920, 1080}, 1920, 1080, 1920, 1080, std::nullopt},
      {std::nullopt, 1920, 1080, 1920, 1080, std::nullopt},
      // Scaled from SWF pixels: 550 x 400 rendered at 1100 x 800.
      {CropConfig{55, 40, 275, 200}, 550, 400, 1100, 800, CropConfig{110, 80, 550, 400}},
      // x 1 at scale 1.5 rounds to 2 (1.5 rounds away from zero).
      {CropConfig{1, 0, 100, 100}, 100, 100, 150, 150, CropConfig{2, 0, 148, 150}},
      // A zero side of the output: the rectangle is 1 wide.
      {CropConfig{5, 5, 10, 10}, 100, 100, 0, 100, CropConfig{0, 0, 1, 100}},
      // A 1-pixel frame side keeps a 1-pixel crop.
      {CropConfig{0, 0, 1, 1}, 1, 1, 1, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(output_crop_rect(c.crop, c.swf_w, c.swf_h, c.out_w, c.out_h), c.want)
        << (c.crop ? crop_debug_text(*c.crop) : "none") << " on " << c.out_w << "x" << c.out_h;
  }
}

Bytes numbered(std::uint32_t w, std::uint32_t h) {
  Bytes b(static_cast<std::size_t>(w) * h * 4);
  // The value wraps after 255, so pixels are unique only in frames of up to 256 pixels; the
  // largest used here has 20.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i / 4);
  return b;
}

TEST(CropEven, CutsTheAdjustedRectangle) {
  const Bytes src = numbered(5, 4);  // pixel p holds p in every channel
  // The 3 x 3 request is cut to 2 x 2. Its first pixel is row 1, column 1 of a frame 5 wide,
  // number 1 * 5 + 1 = 6, and the next row starts 5 later at 11.
  const FrameBuffer out = crop_even(src, 5, 4, CropConfig{1, 1, 3, 3});
  ASSERT_EQ(out.width, 2u);
  ASSERT_EQ(out.height, 2u);
  EXPECT_EQ(out.rgba, (Bytes{6, 6, 6, 6, 7, 7, 7, 7, 11, 11, 11, 11, 12, 12, 12, 12}));

  // The whole frame (after adjustment) and a frame of size 0 are copies.
  const Bytes even = numbered(4, 4);
  EXPECT_EQ(crop_even(even, 4, 4, CropConfig{0, 0, 5, 5}).rgba, even);
  EXPECT_EQ(crop_even(src, 0, 4, CropConfig{1, 1, 2, 2}).rgba, src);

  // Rows beyond a short input stay transparent black.
  const Bytes cut(src.begin(), src.begin() + 5 * 2 * 4);
  // The input ends after row 1, so the crop's first row is found as pixels 5 and 6 and its second
  // is filled with zeros.
  const FrameBuffer partial = crop_even(cut, 5, 4, CropConfig{0, 1, 2, 2});
  EXPECT_EQ(partial.rgba, (Bytes{5, 5, 5, 5, 6, 6, 6, 6, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ResizeNearest, TopLeftAlignedWithoutFiltering) {
  const Bytes two = numbered(2, 2);
  const Bytes four = resize_nearest(two, 2, 2, 4, 4);
  ASSERT_EQ(four.size(), 64u);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(four[(y * 4 + x) * 4], (y / 2) * 2 + x / 2);

  // Output x takes source x * 3 / 2 rounded down, so column 1 reads pixel 1. Sampling at pixel
  // centres would read pixel 2 instead.
  EXPECT_EQ(resize_nearest(numbered(3, 1), 3, 1, 2, 1), (Bytes{0, 0, 0, 0, 1, 1, 1, 1}));
  // A source side of 0 still gives a frame of the requested size, 2 x 1 pixels of zeros.
  EXPECT_EQ(resize_nearest(two, 0, 2, 2, 1), Bytes(8, 0));
  // Same size: a copy of at most the frame's bytes.
  Bytes longer = two;
  longer.push_back(99);
  EXPECT_EQ(resize_nearest(longer, 2, 2, 2, 2), two);
  // A source pixel missing from a short input gives 0.
  const Bytes short_src(two.begin(), two.begin() + 8);
  EXPECT_EQ(resize_nearest(short_src, 2, 2, 1, 2), (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(CropResizeInto, GivesTheBytesOfCropThenResizeInTheCallersBuffer) {
  constexpr std::uint32_t kW = 37, kH = 23;
  std::vector<std::uint8_t> src(std::size_t{kW} * kH * 4);
  // The i / 7 term breaks up the plain byte ramp, so a read from a wrong offset is likely to give
  // a different value.
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
  struct Case {
    std::optional<CropConfig> crop;
    std::uint32_t tw, th;
  };
  // The cases cover shrinking, growing and equal sizes, with and without a crop. The crop at (30,
  // 20) runs over the edge of the 37 x 23 frame, where only 7 x 3 pixels are left before the sides
  // are made even.
  const Case cases[] = {{std::nullopt, 20, 12},       {std::nullopt, 74, 46},        {std::nullopt, kW, kH},
                        {CropConfig{4, 3, 20, 10}, 36, 22}, {CropConfig{4, 3, 20, 10}, 20, 10},
                        {CropConfig{30, 20, 20, 10}, 9, 5}, {CropConfig{1, 1, 7, 5}, 1, 1},
                        {CropConfig{0, 0, 200, 200}, 16, 8}};
  std::vector<std::uint8_t> out;
  for (const Case& c : cases) {
    FrameBuffer cut = c.crop ? crop_even(src, kW, kH, *c.crop) : FrameBuffer{src, kW, kH};
    const std::vector<std::uint8_t> want = resize_nearest(cut.rgba, cut.width, cut.height, c.tw, c.th);
    // 80 * 50 * 4 = 16000 bytes hold even the largest target, 74 x 46 with 13616, so there is no
    // need to reallocate. The pointer is taken after the reserve, since the reserve itself may
    // move the buffer.
    out.reserve(std::size_t{80} * 50 * 4);
    const std::uint8_t* buffer = out.data();
    crop_resize_into(src, kW, kH, c.crop, c.tw, c.th, out);
    EXPECT_EQ(out, want) << c.tw << "x" << c.th;
    EXPECT_EQ(out.data(), buffer) << "the buffer is reused";
  }
  // A source shorter than its size still gives a whole frame, 0 where rows
  // are missing.
  std::vector<std::uint8_t> short_src(src.begin(), src.begin() + 10 * kW * 4);
  // Ten of the 23 rows are given. At equal size they are copied unchanged, and the other 13 have
  // to be zeros.
  crop_resize_into(short_src, kW, kH, std::nullopt, kW, kH, out);
  ASSERT_EQ(out.size(), src.size());
  EXPECT_TRUE(std::equal(short_src.begin(), short_src.end(), out.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + short_src.size(), out.end(), [](std::uint8_t v) { return v == 0; }));
}

}  // namespace
}  // namespace vorlux::engine
