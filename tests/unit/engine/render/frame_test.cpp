#include "engine/render/frame.h"

#include <gtest/gtest.h>

#include "engine/render/frame_renderer.h"
#include "engine/render/pixel_block.h"

namespace vorlux::render {
namespace {

TEST(PackedColor, BytesInMemoryOrder) {
  const RgbaFrame f = make_background_frame(2, 1, pack_rgba(1, 2, 3, 4));
  EXPECT_EQ(f.rgba, (std::vector<std::uint8_t>{1, 2, 3, 4, 1, 2, 3, 4}));
  EXPECT_EQ(pack_rgba(0xFF, 0, 0, 0xFF), 0xFF0000FFu);
}

// Every run length writes exactly its pixels, each the whole pixel, and
// nothing on either side of the run.
TEST(PixelBlock, FillsExactlyTheRun) {
  const std::uint8_t px[4] = {1, 2, 3, 4};
  const PixelBlock block(px);
  for (std::size_t n = 0; n <= 3 * 16 + 5; ++n) {
    std::vector<std::uint8_t> buf((n + 8) * 4, 0xEE);
    block.fill(buf.data() + 16, n);
    for (std::size_t i = 0; i < buf.size(); ++i) {
      const bool inside = i >= 16 && i < 16 + n * 4;
      ASSERT_EQ(buf[i], inside ? px[i % 4] : 0xEE) << "run of " << n << ", byte " << i;
    }
  }
}

// A background is the same pixel everywhere, whether its bytes are all equal
// or not, over whatever the frame held before.
TEST(BackgroundFrame, EveryPixelTheBackground) {
  for (const PackedColor bg : {pack_rgba(0x20, 0x40, 0x20, 0xFF), pack_rgba(0xFF, 0xFF, 0xFF, 0xFF), PackedColor(0)}) {
    RgbaFrame f = make_background_frame(37, 5, pack_rgba(9, 9, 9, 9));
    fill_background_frame(f, 37, 5, bg);
    ASSERT_EQ(f.rgba.size(), 37u * 5 * 4);
    for (std::size_t i = 0; i < f.rgba.size(); ++i) {
      ASSERT_EQ(f.rgba[i], std::uint8_t(bg >> (8 * (i % 4)))) << "byte " << i;
    }
  }
}

TEST(ScaleBitmap, NearestNeighbourBlendedOverTheBackground) {
  const std::vector<std::uint8_t> src{10, 0, 0, 128, 20, 0, 0, 255, 30, 0, 0, 255, 40, 0, 0, 0};
  const RgbaFrame f = scale_bitmap(3, 3, src, 2, 2, 0xFFFFFFFF);
  // x' = x * 2 / 3: 0, 0, 1; same for y. The half-transparent texel over
  // white: (10 * 128 + 255 * 127) / 255 = 132 and 255 * 127 / 255 = 127; the
  // transparent one leaves the white.
  const std::uint8_t reds[9] = {132, 132, 20, 132, 132, 20, 30, 30, 255};
  const std::uint8_t greens[9] = {127, 127, 0, 127, 127, 0, 0, 0, 255};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(f.rgba[i * 4], reds[i]) << i;
    EXPECT_EQ(f.rgba[i * 4 + 1], greens[i]) << i;
    EXPECT_EQ(f.rgba[i * 4 + 3], 255) << i;
  }
  // Over a transparent background a texel keeps its own colour and alpha.
  const RgbaFrame clear = scale_bitmap(1, 1, src, 2, 2, 0);
  EXPECT_EQ(clear.rgba, (std::vector<std::uint8_t>{10, 0, 0, 128}));
  EXPECT_EQ(scale_bitmap(3, 0, src, 2, 2, 0).rgba.size(), 0u);
  EXPECT_EQ(scale_bitmap(2, 2, {}, 2, 2, 0x01020304).rgba,
            (std::vector<std::uint8_t>{4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1}));
}

}  // namespace
}  // namespace vorlux::render
