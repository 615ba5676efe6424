/*
 * Feeds hand-built packets to decode_video_frame and checks the RGBA pictures that come back.
 * packet compresses BGR blocks, such as those of solid_block, into a 32 x 16 screen-video frame,
 * and pixel picks single pixels out of the decoded result. The codec number in VideoStreamInfo
 * picks the path: 3 and 6 take the two screen-video versions, while codec 2 gives a checkered
 * placeholder and a warning. A delta frame needs the picture before it, so that test passes the
 * key frame's result and one decoder on to the next call.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>

#include "core/log.h"
#include "engine/video/screen_video.h"
#include "engine/video/video_decoder.h"

namespace vorlux::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Pixel = std::array<std::uint8_t, 4>;

// The frame type sits in the high four bits. The low four stay 0 for both versions, since the
// codec comes from VideoStreamInfo.
constexpr std::uint8_t kKey = 0x10;
constexpr std::uint8_t kDelta = 0x20;

// Rows follow each other without padding, four bytes a pixel: in a picture 32 wide, (0, 16) starts
// at byte 16 * 32 * 4 = 2048. Nothing checks the range, so x and y must lie inside the picture.
Pixel pixel(const DecodedVideoFrame& f, std::uint32_t x, std::uint32_t y) {
  const std::size_t o = (std::size_t{y} * f.width + x) * 4;
  return {f.rgba[o], f.rgba[o + 1], f.rgba[o + 2], f.rgba[o + 3]};
}

// A 32 x 16 screen-video packet of two 16 x 16 blocks; `blocks` are the
// BGR payloads to zlib (empty: block unchanged). Version 2 adds a flags byte
// of 0 and a format byte of 0 (plain BGR) before each block's pixels.
Bytes packet(std::uint8_t frame_type, bool v2, const std::array<Bytes, 2>& blocks) {
  // Each size is a big-endian pair: the top four bits hold block size / 16 - 1, the low twelve the
  // picture's size. 0x00, 32 thus means 16-pixel blocks and a width of 32.
  Bytes p = {frame_type, 0x00, 32, 0x00, 16};
  if (v2) p.push_back(0);
  for (const auto& raw : blocks) {
    if (raw.empty()) {
      // A size of 0 marks the unchanged block; in version 2 it carries no format byte either.
      p.insert(p.end(), {0, 0});
      continue;
    }
    // compressBound gives the largest possible result; compress then sets n to the real length,
    // and the resize below cuts the unused tail off.
    uLongf n = compressBound(raw.size());
    Bytes z(n);
    EXPECT_EQ(compress(z.data(), &n, raw.data(), raw.size()), Z_OK);
    z.resize(n);
    // The size counts the format byte too: 40 bytes of zlib data are announced as 41 in version 2.
    const std::size_t size = z.size() + (v2 ? 1 : 0);
    p.push_back(static_cast<std::uint8_t>(size >> 8));
    p.push_back(static_cast<std::uint8_t>(size));
    if (v2) p.push_back(0);
    p.insert(p.end(), z.begin(), z.end());
  }
  return p;
}

// One colour throughout, so the order in which a block's rows are stored does not matter to the
// tests.
Bytes solid_block(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Bytes raw;
  for (int i = 0; i < 16 * 16; ++i) raw.insert(raw.end(), {b, g, r});
  return raw;
}

TEST(DecodeVideoFrame, PlaceholderSquaresForOtherCodecs) {
  const VideoStreamInfo stream{5, 32, 20, 2};
  log::LogCapture cap;
  // The second round shows that the warning comes with each call and not just once for a stream.
  for (int i = 0; i < 2; ++i) {
    auto f = decode_video_frame(Bytes{1, 2, 3}, stream, nullptr);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 32u);
    EXPECT_EQ(f->height, 20u);
    EXPECT_EQ(f->rgba.size(), 32u * 20 * 4);
    EXPECT_EQ(pixel(*f, 0, 0), (Pixel{60, 60, 80, 255}));
    EXPECT_EQ(pixel(*f, 15, 15), (Pixel{60, 60, 80, 255}));
    EXPECT_EQ(pixel(*f, 16, 0), (Pixel{40, 40, 60, 255}));
    EXPECT_EQ(pixel(*f, 0, 16), (Pixel{40, 40, 60, 255}));
    EXPECT_EQ(pixel(*f, 16, 16), (Pixel{60, 60, 80, 255}));
    // The squares are 16 pixels wide and alternate with x / 16 + y / 16: (31, 19) gives 1 + 1, an
    // even sum, and so the colour of (0, 0). The lowest row of squares is cut to 4 pixels, as 20
    // is no multiple of 16.
    EXPECT_EQ(pixel(*f, 31, 19), (Pixel{60, 60, 80, 255}));
  }
  const std::string warning =
      "WARN vorlux_lib::engine::video_decoder] [VideoDecoder] Unsupported codec 2 for stream id=5, use "
      "decode_all_video_frames with ffmpeg\n";
  EXPECT_EQ(cap.lines(), (std::vector<std::string>{warning, warning}));
}

TEST(DecodeVideoFrame, NothingForEmptyDataOrAnOversizedPlaceholder) {
  log::LogCapture cap;
  // Empty data ends the call without a warning, for the screen-video codecs as well as for others.
  for (std::uint8_t codec : {2, 3, 6, 7}) {
    EXPECT_FALSE(decode_video_frame({}, VideoStreamInfo{1, 32, 20, codec}, nullptr));
  }
  EXPECT_TRUE(cap.lines().empty());
  // One byte of data gets past the empty check; the placeholder would then need 65535 * 65535 * 4
  // bytes, about 17 GB.
  EXPECT_FALSE(decode_video_frame(Bytes{1}, VideoStreamInfo{3, 65535, 65535, 4}, nullptr));
  EXPECT_TRUE(cap.contains("[VideoDecoder] Video stream id=3 of 65535x65535 is too large to show"));
}

TEST(DecodeVideoFrame, ScreenVideoKeepsTransparencyVersionTwoIsOpaque) {
  // A key frame that sets only the left block: the right one stays
  // transparent black in version 1 and turns opaque in version 2.
  const std::array<Bytes, 2> left_red = {solid_block(200, 10, 20), Bytes{}};
  auto v1 = decode_video_frame(packet(kKey, false, left_red), VideoStreamInfo{1, 32, 16, 3}, nullptr);
  ASSERT_TRUE(v1);
  EXPECT_EQ(pixel(*v1, 3, 3), (Pixel{200, 10, 20, 255}));
  EXPECT_EQ(pixel(*v1, 20, 3), (Pixel{0, 0, 0, 0}));

  auto v2 = decode_video_frame(packet(kKey, true, left_red), VideoStreamInfo{1, 32, 16, 6}, nullptr);
  ASSERT_TRUE(v2);
  EXPECT_EQ(pixel(*v2, 3, 3), (Pixel{200, 10, 20, 255}));
  EXPECT_EQ(pixel(*v2, 20, 3), (Pixel{0, 0, 0, 255}));
  // Starts at 3 and steps by 4, so it reads the alpha of every pixel.
  for (std::size_t i = 3; i < v2->rgba.size(); i += 4) ASSERT_EQ(v2->rgba[i], 255);
}

TEST(DecodeVideoFrame, DeltaFramesBuildOnThePreviousPicture) {
  const VideoStreamInfo stream{1, 32, 16, 3};
  ScreenVideoDecoder own(ScreenVideoDecoder::kCodecScreenVideo);
  auto key = decode_video_frame(packet(kKey, false, {solid_block(1, 2, 3), solid_block(4, 5, 6)}), stream,
                                nullptr, &own);
  ASSERT_TRUE(key);
  // The left block is sent as unchanged and must come from key, which therefore has to outlive
  // this call; the right one is replaced.
  auto delta =
      decode_video_frame(packet(kDelta, false, {Bytes{}, solid_block(7, 8, 9)}), stream, &*key, &own);
  ASSERT_TRUE(delta);
  EXPECT_EQ(pixel(*delta, 0, 0), (Pixel{1, 2, 3, 255}));
  EXPECT_EQ(pixel(*delta, 31, 15), (Pixel{7, 8, 9, 255}));
  // Without the previous picture the unchanged block is empty.
  auto alone = decode_video_frame(packet(kDelta, false, {Bytes{}, solid_block(7, 8, 9)}), stream, nullptr);
  ASSERT_TRUE(alone);
  EXPECT_EQ(pixel(*alone, 0, 0), (Pixel{0, 0, 0, 0}));
}

}  // namespace
}  // namespace vorlux::engine
