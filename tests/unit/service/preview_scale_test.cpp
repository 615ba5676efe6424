// How rendered frames become preview pictures.
#include <gtest/gtest.h>

#include "service/preview_frame.h"

namespace vorlux::service {
namespace {

// A frame whose pixel (x, y) holds x and y in its first bytes (low 8 bits
// each; the blue byte holds the high bits of x) and 255 alpha.
render::RgbaFrame coordinate_frame(std::uint32_t w, std::uint32_t h) {
  render::RgbaFrame f;
  f.width = w;
  f.height = h;
  f.frame_index = 5;
  f.rgba.resize(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &f.rgba[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(x >> 8);
      p[3] = 255;
    }
  }
  return f;
}

TEST(PreviewScale, Sizes) {
  struct Case {
    std::uint32_t w, h, tw, th;
  };
  const Case cases[] = {
      {2000, 1000, 1280, 640}, {1280, 720, 1280, 720}, {801, 601, 801, 601}, {3000, 10, 1280, 4},
      {3000, 1, 1280, 2},      {1281, 3, 1280, 2},     {0, 100, 1, 100},     {0, 0, 1, 1},
      {1280, 1280, 1280, 1280}, {1000, 3000, 426, 1280}, {20000, 500, 1280, 32}, {1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(preview_size(c.w, c.h), std::make_pair(c.tw, c.th)) << c.w << "x" << c.h;
    const PreviewFrame f = scale_preview_frame(coordinate_frame(c.w, c.h));
    EXPECT_EQ(f.width, c.tw);
    EXPECT_EQ(f.height, c.th);
    EXPECT_EQ(f.frame, 5u);
    EXPECT_EQ(f.rgba.size(), std::size_t{c.tw} * c.th * 4);
  }
}

TEST(PreviewScale, NearestSamples) {
  const render::RgbaFrame src = coordinate_frame(2000, 1000);
  const PreviewFrame f = scale_preview_frame(src);
  for (std::uint32_t y : {0u, 1u, 333u, 639u}) {
    for (std::uint32_t x : {0u, 1u, 2u, 700u, 1279u}) {
      const std::uint32_t sx = x * 2000 / 1280, sy = y * 1000 / 640;
      const std::uint8_t* p = &f.rgba[(std::size_t{y} * 1280 + x) * 4];
      EXPECT_EQ(p[0], static_cast<std::uint8_t>(sx)) << x << "," << y;
      EXPECT_EQ(p[2], static_cast<std::uint8_t>(sx >> 8)) << x << "," << y;
      EXPECT_EQ(p[1], static_cast<std::uint8_t>(sy)) << x << "," << y;
    }
  }
  // Rows of a 3000 x 1 picture all come from source row 0.
  const PreviewFrame thin = scale_preview_frame(coordinate_frame(3000, 1));
  ASSERT_EQ(thin.height, 2u);
  for (std::uint32_t x = 0; x < thin.width; x += 97) {
    EXPECT_EQ(thin.rgba[(std::size_t{1} * 1280 + x) * 4 + 1], 0) << x;
    EXPECT_EQ(thin.rgba[(std::size_t{1} * 1280 + x) * 4], static_cast<std::uint8_t>(x * 3000 / 1280)) << x;
  }
}

TEST(PreviewScale, UnscaledIsCopiedAndShortBuffersStayBlack) {
  const render::RgbaFrame odd = coordinate_frame(801, 601);
  EXPECT_EQ(scale_preview_frame(odd).rgba, odd.rgba);
  // Empty pictures: transparent black of the minimum size.
  render::RgbaFrame empty;
  empty.width = 0;
  empty.height = 100;
  const PreviewFrame e = scale_preview_frame(empty);
  EXPECT_EQ(e.width, 1u);
  EXPECT_EQ(e.rgba, std::vector<std::uint8_t>(400, 0));
  // A buffer shorter than its size claims: missing source pixels stay 0.
  render::RgbaFrame short_buf = coordinate_frame(2000, 1000);
  short_buf.rgba.resize(short_buf.rgba.size() / 2);
  const PreviewFrame s = scale_preview_frame(short_buf);
  EXPECT_EQ(s.rgba[(std::size_t{100} * 1280 + 10) * 4 + 3], 255);  // top half: copied
  EXPECT_EQ(s.rgba[(std::size_t{600} * 1280 + 10) * 4 + 3], 0);    // bottom half: black
  render::RgbaFrame short_same = coordinate_frame(10, 10);
  short_same.rgba.resize(40);
  EXPECT_EQ(scale_preview_frame(short_same).rgba.size(), 40u);
}

}  // namespace
}  // namespace vorlux::service
