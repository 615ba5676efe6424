// The render thread over the real render engine on generated movies.
#include <gtest/gtest.h>

#include "engine_frames.h"
#include "movie_fixture.h"

namespace vorlux::pipeline {
namespace {

using vorlux::test::Packing;

// Pins the worker count to the literal 1, so these tests see frames from a single render worker.
// `end` is exclusive: 0 to 5 gives frames 0 through 4. Success or failure comes back through
// `result`, which callers check before they index the frames.
std::vector<render::RgbaFrame> render_range(std::vector<std::uint8_t> movie, std::uint32_t w, std::uint32_t h,
                                            std::uint32_t start, std::uint32_t end, Status* result) {
  return test::engine_frames(std::move(movie), w, h, start, end, 1, result);
}

::testing::AssertionResult shows(const render::RgbaFrame& f, std::uint32_t rgb) {
  // Samples the centre pixel, well away from the edges. For 32x24 that is (12 * 32 + 16) * 4 =
  // byte 1600.
  const std::size_t at = (std::size_t{f.height / 2} * f.width + f.width / 2) * 4;
  const int want[3] = {int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)};
  for (int c = 0; c < 3; ++c) {
    // Each channel may be off by up to 2; alpha is not compared.
    if (std::abs(int(f.rgba[at + c]) - want[c]) > 2) {
      return ::testing::AssertionFailure() << "frame " << f.frame_index << " shows " << int(f.rgba[at]) << ","
                                           << int(f.rgba[at + 1]) << "," << int(f.rgba[at + 2]);
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(EngineFrames, EveryPackingAndSpritesGiveEachFramesColour) {
  for (Packing packing : {Packing::None, Packing::Zlib, Packing::Lzma}) {
    for (bool sprite : {false, true}) {
      Status result;
      auto frames = render_range(test::color_movie(32, 24, 10, 5, packing, sprite), 32, 24, 0, 5, &result);
      ASSERT_TRUE(result.ok()) << result.error().display();
      ASSERT_EQ(frames.size(), 5u);
      for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(frames[i].frame_index, i);
        EXPECT_EQ(frames[i].width, 32u);
        EXPECT_EQ(frames[i].height, 24u);
        EXPECT_TRUE(shows(frames[i], test::frame_color(i))) << "packing " << int(packing) << " sprite " << sprite;
      }
    }
  }
}

TEST(EngineFrames, RangeFromTheMiddlePastTheEndRepeatsTheLastFrame) {
  Status result;
  // The movie has frames 0 to 4, so asking for 3 up to 7 gives pictures 3, 4, 4, 4 while
  // `frame_index` keeps counting 3, 4, 5, 6.
  auto frames = render_range(test::color_movie(32, 24, 10, 5), 48, 36, 3, 7, &result);
  ASSERT_TRUE(result.ok()) << result.error().display();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].frame_index, 3u);
  EXPECT_EQ(frames[0].width, 48u);  // rendered at the output size
  EXPECT_TRUE(shows(frames[0], test::frame_color(3)));
  EXPECT_TRUE(shows(frames[1], test::frame_color(4)));
  EXPECT_TRUE(shows(frames[2], test::frame_color(4)));
  EXPECT_EQ(frames[3].frame_index, 6u);
  EXPECT_TRUE(shows(frames[3], test::frame_color(4)));
}

TEST(EngineFrames, DamagedMovieIsTheLoadError) {
  Status result;
  // A valid signature and version byte, then a little-endian length of 200 with only 11 bytes
  // present, so the failure arises while the movie is parsed, before a frame exists.
  auto frames = render_range({'F', 'W', 'S', 10, 200, 0, 0, 0, 1, 2, 3}, 32, 24, 0, 3, &result);
  EXPECT_TRUE(frames.empty());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), ErrorKind::SwfParse);
}

}  // namespace
}  // namespace vorlux::pipeline
