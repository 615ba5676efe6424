/*
 * Checks the step that turns a rendered frame into one ready for encoding: crop, stretch to the
 * encode size, composite a background and blend two marks. Each test sets only the
 * `FramePostProcess` fields it needs, builds a frame with `solid`, runs `apply` in place and reads
 * single pixels back through `px`. `encode_side` supplies the even dimensions that `apply`
 * stretches to. Frames of one colour keep the expected values exact, because stretching a flat
 * colour leaves it unchanged.
 */
#include "engine/conversion/frame_post.h"

#include <gtest/gtest.h>

namespace vorlux::pipeline {
namespace {

render::RgbaFrame solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                        std::uint8_t a) {
  render::RgbaFrame f;
  f.width = w;
  f.height = h;
  f.rgba.resize(std::size_t{w} * h * 4);
  for (std::size_t p = 0; p < f.rgba.size(); p += 4) {
    f.rgba[p] = r;
    f.rgba[p + 1] = g;
    f.rgba[p + 2] = b;
    f.rgba[p + 3] = a;
  }
  return f;
}

const std::uint8_t* px(const render::RgbaFrame& f, std::uint32_t x, std::uint32_t y) {
  // Points into the frame's own buffer, so call it again after `apply`, which may replace that
  // buffer.
  return &f.rgba[(std::size_t{y} * f.width + x) * 4];
}

TEST(EncodeSide, EvenAndAtLeastTwo) {
  // Odd sides round down and the result never drops below 2: 801 gives 800, 3 gives 2, and 0 and 1
  // are raised to 2.
  for (auto [in, out] : {std::pair{0u, 2u}, {1u, 2u}, {2u, 2u}, {3u, 2u}, {801u, 800u}, {7680u, 7680u}}) {
    EXPECT_EQ(encode_side(in), out) << in;
  }
}

TEST(FramePostProcess, OddOutputIsStretchedToTheEncodeSize) {
  FramePostProcess post;
  post.encode_width = encode_side(17);
  post.encode_height = encode_side(9);
  auto f = solid(17, 9, 10, 20, 30, 255);
  post.apply(f);
  EXPECT_EQ(f.width, 16u);
  EXPECT_EQ(f.height, 8u);
  ASSERT_EQ(f.rgba.size(), 16u * 8 * 4);
  // The last pixel of the 16x8 result; its colour shows that the stretch reaches the far corner.
  EXPECT_EQ(px(f, 15, 7)[2], 30);
}

TEST(FramePostProcess, EvenOutputWithoutCropIsLeftAsItIs) {
  FramePostProcess post;
  post.encode_width = 16;
  post.encode_height = 8;
  auto f = solid(16, 8, 10, 20, 30, 128);
  // Kept to compare addresses: an unchanged pointer shows that `apply` neither reallocated nor
  // swapped the buffer when the size already fits.
  const std::uint8_t* before = f.rgba.data();
  post.apply(f);
  EXPECT_EQ(f.rgba.data(), before);  // same buffer
  EXPECT_EQ(px(f, 3, 3)[3], 128);
}

TEST(FramePostProcess, BackgroundIsCompositedUnderTransparentPixels) {
  FramePostProcess post;
  post.encode_width = 4;
  post.encode_height = 4;
  post.background = engine::Rgb{0, 0, 255};
  // Red with alpha 0 adds nothing to the blend, so pure blue must come out, and the result must be
  // opaque.
  auto f = solid(4, 4, 255, 0, 0, 0);
  post.apply(f);
  EXPECT_EQ(px(f, 1, 1)[0], 0);
  EXPECT_EQ(px(f, 1, 1)[2], 255);
  EXPECT_EQ(px(f, 1, 1)[3], 255);
}

TEST(FramePostProcess, CropIsCutThenStretchedToFill) {
  // Left half red, right half green; cropping the right half and stretching
  // it to the whole encode size gives an all-green frame.
  auto f = solid(16, 8, 255, 0, 0, 255);
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 8; x < 16; ++x) {
      // Only red and green are rewritten; blue stays 0 and alpha stays 255 from `solid`.
      std::uint8_t* p = &f.rgba[(std::size_t{y} * 16 + x) * 4];
      p[0] = 0;
      p[1] = 255;
    }
  }
  FramePostProcess post;
  post.encode_width = 16;
  post.encode_height = 8;
  post.crop = CropConfig{8, 0, 8, 8};
  post.apply(f);
  EXPECT_EQ(f.width, 16u);
  EXPECT_EQ(f.height, 8u);
  // Left edge, middle and right edge. Column 0 was red before the crop, so green there shows that
  // the cut part was stretched across the full width.
  for (std::uint32_t x : {0u, 7u, 15u}) {
    EXPECT_EQ(px(f, x, 4)[0], 0) << x;
    EXPECT_EQ(px(f, x, 4)[1], 255) << x;
  }
}

TEST(FramePostProcess, ImageMarkThenTextMarkAreBlendedAtTheEncodeSize) {
  engine::WatermarkOverlay image;
  image.width = 2;
  // A 2x2 mark at (14, 6) covers columns 14 to 15 and rows 6 to 7, the bottom right corner of the
  // 16x8 encode frame.
  image.height = 2;
  image.x = 14;  // on the stretched frame only
  image.y = 6;
  image.opacity = 1.0f;
  image.rgba.assign(2 * 2 * 4, 0);
  for (std::size_t p = 0; p < image.rgba.size(); p += 4) {
    image.rgba[p + 1] = 255;
    image.rgba[p + 3] = 255;
  }
  // The copy keeps size, row and opacity. Moved to x = 15, its second column lies at 16, outside
  // the frame, so this also exercises clipping.
  engine::WatermarkOverlay text = image;
  text.x = 15;  // over part of the image mark: drawn last, so it wins
  for (std::size_t p = 0; p < text.rgba.size(); p += 4) {
    text.rgba[p + 1] = 0;
    text.rgba[p + 2] = 255;
  }
  FramePostProcess post;
  post.encode_width = 16;
  post.encode_height = 8;
  // `post` holds plain pointers to both overlays, so they must stay alive until `apply` has run.
  post.watermark = &image;
  post.text_mark = &text;
  auto f = solid(17, 9, 0, 0, 0, 255);
  post.apply(f);
  // Column 14 has only the image mark, column 15 has both with the text on top, and column 13 lies
  // just outside and stays black.
  EXPECT_EQ(px(f, 14, 6)[1], 255);
  EXPECT_EQ(px(f, 15, 6)[2], 255);
  EXPECT_EQ(px(f, 15, 6)[1], 0);
  EXPECT_EQ(px(f, 13, 6)[1], 0);
}

}  // namespace
}  // namespace vorlux::pipeline
