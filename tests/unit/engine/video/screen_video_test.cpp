#include "engine/video/screen_video.h"
#include "engine/video/video_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "support/flv_reader.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace vorlux::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kKey = 0x10;
constexpr std::uint8_t kDelta = 0x20;

Bytes zlib(const Bytes& raw) {
  uLongf n = compressBound(raw.size());
  Bytes out(n);
  EXPECT_EQ(compress(out.data(), &n, raw.data(), raw.size()), Z_OK);
  out.resize(n);
  return out;
}

// A packet header: frame type byte, then block codes with 12-bit sizes.
Bytes header(std::uint8_t frame_type, unsigned bw_code, unsigned w, unsigned bh_code, unsigned h) {
  return {frame_type, static_cast<std::uint8_t>((bw_code << 4) | (w >> 8)), static_cast<std::uint8_t>(w & 0xFF),
          static_cast<std::uint8_t>((bh_code << 4) | (h >> 8)), static_cast<std::uint8_t>(h & 0xFF)};
}

void add_block(Bytes& pkt, const Bytes& payload) {
  pkt.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
  pkt.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
  pkt.insert(pkt.end(), payload.begin(), payload.end());
}

// BGR rows of one block, stored bottom row first; `colour(x, k)` gives RGB
// of stored row k.
template <class F>
Bytes bgr_rows(unsigned w, unsigned h, F colour) {
  Bytes raw;
  for (unsigned k = 0; k < h; ++k) {
    for (unsigned x = 0; x < w; ++x) {
      const auto c = colour(x, k);
      raw.push_back(c[2]);
      raw.push_back(c[1]);
      raw.push_back(c[0]);
    }
  }
  return raw;
}

std::array<std::uint8_t, 4> pixel(const Bytes& rgba, unsigned w, unsigned x, unsigned y) {
  const std::size_t o = (static_cast<std::size_t>(y) * w + x) * 4;
  return {rgba[o], rgba[o + 1], rgba[o + 2], rgba[o + 3]};
}

using Px = std::array<std::uint8_t, 4>;

TEST(ScreenVideo, ShortOrEmptyFramesAreRefusedWithAWarning) {
  log::LogCapture cap;
  ScreenVideoDecoder dec(ScreenVideoDecoder::kCodecScreenVideo);
  Bytes out;
  EXPECT_FALSE(dec.decode(Bytes{kKey, 0x30, 0x10, 0x30}, {}, out));
  EXPECT_TRUE(cap.contains("WARN vorlux_lib::engine::video_decoder] [VideoDecoder] ScreenVideo data too short: 4 bytes"));
  EXPECT_FALSE(dec.decode(header(kKey, 0, 0, 0, 16), {}, out));
  EXPECT_TRUE(cap.contains("[VideoDecoder] Invalid video dimensions: 0x16"));
  // The header alone is a frame with no blocks.
  auto size = dec.decode(header(kKey, 0xF, 40, 0x3, 20), {}, out);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 40u);
  EXPECT_EQ(size->height, 20u);
  EXPECT_EQ(out, Bytes(40 * 20 * 4, 0));
  EXPECT_TRUE(cap.contains(
      "INFO vorlux_lib::engine::video_decoder] [VideoDecoder] ScreenVideo V1: 40x20, block=256x64, grid=1x1, "
      "keyframe=true, data=5 bytes"));
}

// 40 × 20 in 16 × 16 blocks: a 3 × 2 grid whose first row is the bottom one;
// the right column is 8 wide and the top row 4 high.
TEST(ScreenVideo, BlocksRunFromTheBottomLeftAndRowsBottomUp) {
  Bytes pkt = header(kKey, 0, 40, 0, 20);
  for (unsigned row = 0; row < 2; ++row) {
    for (unsigned col = 0; col < 3; ++col) {
      const unsigned w = col < 2 ? 16 : 8, h = row == 0 ? 16 : 4;
      add_block(pkt, zlib(bgr_rows(w, h, [&](unsigned x, unsigned k) {
                  return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(col * 16 + x),
                                                     static_cast<std::uint8_t>(row * 16 + k), 7};
                })));
    }
  }
  ScreenVideoDecoder dec(ScreenVideoDecoder::kCodecScreenVideo);
  Bytes out;
  ASSERT_TRUE(dec.decode(pkt, {}, out));
  for (unsigned y = 0; y < 20; ++y) {
    for (unsigned x = 0; x < 40; ++x) {
      // Stored row k of block row r is image row 19 - 16 r - k.
      const unsigned from_bottom = 19 - y;
      ASSERT_EQ(pixel(out, 40, x, y), (Px{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(from_bottom), 7, 255}))
          << x << "," << y;
    }
  }
}

TEST(ScreenVideo, DeltaFramesKeepUnchangedAndUnreachedBlocks) {
  ScreenVideoDecoder dec(ScreenVideoDecoder::kCodecScreenVideo);
  const Bytes previous(32 * 16 * 4 + 40, 9);  // larger than the picture: only its start counts
  const Bytes red = zlib(bgr_rows(16, 16, [](unsigned, unsigned) { return std::array<std::uint8_t, 3>{255, 0, 0}; }));
  Bytes out;

  Bytes pkt = header(kDelta, 0, 32, 0, 16);
  add_block(pkt, {});  // left block unchanged
  add_block(pkt, red);
  ASSERT_TRUE(dec.decode(pkt, previous, out));
  EXPECT_EQ(pixel(out, 32, 0, 0), (Px{9, 9, 9, 9}));
  EXPECT_EQ(pixel(out, 32, 16, 0), (Px{255, 0, 0, 255}));

  // The same on a key frame starts from transparent black.
  pkt[0] = kKey;
  ASSERT_TRUE(dec.decode(pkt, previous, out));
  EXPECT_EQ(pixel(out, 32, 0, 0), (Px{0, 0, 0, 0}));
  EXPECT_EQ(pixel(out, 32, 31, 15), (Px{255, 0, 0, 255}));

  // A block whose data runs past the end, and every block after it, keep
  // the previous pixels.
  Bytes cut = header(kDelta, 0, 32, 0, 16);
  add_block(cut, red);
  add_block(cut, red);
  cut.resize(cut.size() - 3);
  ASSERT_TRUE(dec.decode(cut, previous, out));
  EXPECT_EQ(pixel(out, 32, 0, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(pixel(out, 32, 16, 0), (Px{9, 9, 9, 9}));
}

TEST(ScreenVideo, Version2HybridBlocksUsePaletteAnd15BitColours) {
  // Flags byte 0, then one 16 × 1 block: format byte (hybrid), zlib data of
  // palette index 10 (red), a 15-bit colour, then index 127.
  Bytes pkt = header(kKey, 0, 3, 0, 1);
  pkt.push_back(0);
  Bytes raw = {10, 0x80 | 0x00, 0x1F, 127};
  Bytes payload = {0x10};
  const Bytes z = zlib(raw);
  payload.insert(payload.end(), z.begin(), z.end());
  add_block(pkt, payload);
  ScreenVideoDecoder dec(ScreenVideoDecoder::kCodecScreenVideo2);
  Bytes out;
  ASSERT_TRUE(dec.decode(pkt, {}, out));
  EXPECT_EQ(pixel(out, 3, 0, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(pixel(out, 3, 1, 0), (Px{0, 0, 255, 255}));
  EXPECT_EQ(pixel(out, 3, 2, 0), (Px{0xEE, 0xEE, 0xEE, 255}));

  log::LogCapture cap;
  pkt[5] = 0x01;  // a custom palette
  EXPECT_FALSE(dec.decode(pkt, {}, out));
  EXPECT_TRUE(cap.contains("custom palette"));
}

// FFmpeg is the oracle: it encodes a test picture into an FLV, and our
// frames must equal its own decode of the same file.
struct OracleCase {
  const char* name;
  std::vector<std::string> encoder;
  std::uint8_t codec;
  std::uint8_t needs_format_bits;  // version 2 block format bits the stream must use
};

class ScreenVideoOracle : public testing::TestWithParam<OracleCase> {};

TEST_P(ScreenVideoOracle, FramesEqualFfmpegsDecode) {
  const OracleCase& c = GetParam();
  test::TempDir dir;
  const auto flv = (dir / "clip.flv").string();
  const auto raw = (dir / "clip.rgba").string();
  constexpr unsigned kW = 100, kH = 70;
  std::vector<std::string> enc = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "testsrc=size=100x70:rate=10:duration=1.2"};
  enc.insert(enc.end(), c.encoder.begin(), c.encoder.end());
  enc.insert(enc.end(), {"-g", "6", flv});
  ASSERT_EQ(test::run_tool(enc), 0);
  ASSERT_EQ(test::run_tool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", flv, "-f", "rawvideo", "-pix_fmt",
                            "rgba", "-fps_mode", "passthrough", raw}),
            0);
  const auto tags = test::read_flv_video_tags(test::read_file_bytes(flv));
  ASSERT_TRUE(tags);
  const Bytes expected = test::read_file_bytes(raw);
  const std::size_t frame_bytes = kW * kH * 4;
  ASSERT_EQ(expected.size(), tags->size() * frame_bytes);

  // Through the render engine's per-stream decoder.
  VideoFrameDecoder dec(VideoStreamInfo{1, kW, kH, c.codec});
  std::optional<DecodedVideoFrame> last;
  std::uint8_t seen_bits = 0;
  bool saw_unchanged = false;
  for (std::size_t i = 0; i < tags->size(); ++i) {
    const Bytes& data = (*tags)[i].data;
    ASSERT_EQ(data[0] & 0x0F, c.codec);
    auto frame = dec.decode(data, last ? &*last : nullptr);
    ASSERT_TRUE(frame) << "frame " << i;
    ASSERT_EQ(frame->width, kW);
    ASSERT_EQ(frame->height, kH);
    ASSERT_EQ(frame->rgba.size(), frame_bytes);
    const Bytes want(expected.begin() + i * frame_bytes, expected.begin() + (i + 1) * frame_bytes);
    ASSERT_TRUE(frame->rgba == want) << "frame " << i << " differs from FFmpeg's decode";
    last = std::move(frame);

    // What the stream exercised: unchanged blocks, and version 2 format bits.
    std::size_t pos = c.codec == ScreenVideoDecoder::kCodecScreenVideo2 ? 6 : 5;
    while (pos + 2 <= data.size()) {
      const std::size_t size = (data[pos] << 8) | data[pos + 1];
      pos += 2;
      if (size == 0) saw_unchanged = true;
      if (size > 0 && c.codec == ScreenVideoDecoder::kCodecScreenVideo2) seen_bits |= data[pos];
      pos += size;
    }
  }
  EXPECT_EQ(seen_bits & c.needs_format_bits, c.needs_format_bits) << "the fixture no longer exercises the format";
  EXPECT_TRUE(saw_unchanged) << "the fixture has no unchanged blocks";

  // Damaged data never reads or writes out of bounds (the sanitizer build
  // checks): every frame with bytes changed, cut short or grown.
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  ScreenVideoDecoder damaged(c.codec);
  Bytes previous, out;
  for (int round = 0; round < 20; ++round) {
    for (const auto& tag : *tags) {
      Bytes data = tag.data;
      for (int k = 0; k < 4; ++k) data[(next() >> 8) % data.size()] = static_cast<std::uint8_t>(next() >> 16);
      if (round % 3 == 1) data.resize((next() >> 8) % data.size());
      if (round % 3 == 2) data.insert(data.end(), 40, static_cast<std::uint8_t>(next() >> 16));
      if (damaged.decode(data, previous, out)) previous.swap(out);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, ScreenVideoOracle,
    testing::Values(OracleCase{"v1", {"-c:v", "flashsv"}, 3, 0},
                    // BGR blocks with diff rows and priming from the key frame.
                    OracleCase{"v2_bgr", {"-c:v", "flashsv2", "-q:v", "5"}, 6, 0x05},
                    // 15/7-bit hybrid blocks with diff rows and priming.
                    OracleCase{"v2_hybrid", {"-c:v", "flashsv2"}, 6, 0x15}),
    [](const testing::TestParamInfo<OracleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlux::engine
