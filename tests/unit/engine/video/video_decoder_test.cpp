#include "engine/video/video_decoder.h"

#include <gtest/gtest.h>

#include "core/log.h"

namespace vorlux::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Px = std::array<std::uint8_t, 4>;

Px at(const DecodedVideoFrame& f, std::uint32_t x, std::uint32_t y) {
  const std::size_t o = (static_cast<std::size_t>(y) * f.width + x) * 4;
  return {f.rgba[o], f.rgba[o + 1], f.rgba[o + 2], f.rgba[o + 3]};
}

TEST(DecodeVideoFrame, OtherCodecsGiveACheckerboardAndAWarning) {
  log::LogCapture cap;
  const VideoStreamInfo sorenson{7, 32, 20, 2};
  auto f = decode_video_frame(Bytes{1, 2, 3}, sorenson, nullptr);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->width, 32u);
  ASSERT_EQ(f->height, 20u);
  EXPECT_EQ(at(*f, 0, 0), (Px{60, 60, 80, 255}));
  EXPECT_EQ(at(*f, 16, 0), (Px{40, 40, 60, 255}));
  EXPECT_EQ(at(*f, 0, 16), (Px{40, 40, 60, 255}));
  EXPECT_EQ(at(*f, 16, 16), (Px{60, 60, 80, 255}));
  EXPECT_TRUE(cap.contains("WARN vorlux_lib::engine::video_decoder] [VideoDecoder] Unsupported codec 2 for stream "
                           "id=7, use decode_all_video_frames with ffmpeg"));
  // No data: no picture.
  EXPECT_FALSE(decode_video_frame(Bytes{}, sorenson, nullptr));
  // A stream too large for memory gives none instead of a huge buffer.
  EXPECT_FALSE(decode_video_frame(Bytes{1}, VideoStreamInfo{8, 65535, 65535, 4}, nullptr));
}

TEST(DecodeVideoFrame, ScreenVideo2PicturesAreOpaque) {
  // Key frame, 16 x 16 in 16 x 16 blocks, no blocks: the screen decoder
  // leaves it transparent, codec 6 makes it opaque; codec 3 does not.
  const Bytes key = {0x10, 0x00, 0x10, 0x00, 0x10, 0x00};
  auto v2 = decode_video_frame(key, VideoStreamInfo{1, 16, 16, 6}, nullptr);
  ASSERT_TRUE(v2);
  EXPECT_EQ(at(*v2, 5, 5), (Px{0, 0, 0, 255}));
  auto v1 = decode_video_frame(key, VideoStreamInfo{1, 16, 16, 3}, nullptr);
  ASSERT_TRUE(v1);
  EXPECT_EQ(at(*v1, 5, 5), (Px{0, 0, 0, 0}));
}

}  // namespace
}  // namespace vorlux::engine
