// Frames lent to FFmpeg's pipe instead of copied: a buffer handed back by
// reclaim() may be drawn into at once, so it must come back only once FFmpeg
// can no longer be reading it. The fake FFmpeg starts reading late, so the
// pipe is full and holds pages of the latest buffers when they are asked
// back; the test scribbles over every buffer it gets back, as the render
// workers would, and the bytes FFmpeg received must still be the frames.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/media/encoder.h"
#include "fake_ffmpeg.h"
#include "support/processes.h"
#include "wav_fixture.h"

namespace vorlux::media {
namespace {

struct Size {
  std::uint32_t width;
  std::uint32_t height;
};

class Lending : public ::testing::Test {
 protected:
  Lending() {
    test::adopt_orphans();
    HardwareEncoderState::preset(hw, {});
    env.hardware = &hw;
    env.registry = &registry;
  }
  void TearDown() override {
    EXPECT_TRUE(test::child_processes().empty()) << test::describe_child_processes();
  }

  Result<FfmpegEncoder> start(const std::string& fake_body, Size size) {
    EncoderConfig c;
    c.width = size.width;
    c.height = size.height;
    c.source_fps = 25;
    c.fps = 25;
    c.format = OutputFormat::Mp4;
    c.output_path = dir / "out.mp4";
    AppSettings settings;
    settings.ffmpeg_path = test::write_fake_ffmpeg(dir, fake_body);
    return FfmpegEncoder::start(c, settings, env);
  }

  test::TempDir dir;
  HardwareEncoderState hw;
  ProcessRegistry registry;
  EncoderEnvironment env;
};

class EncoderLending : public Lending, public ::testing::WithParamInterface<Size> {};

// Small frames (many to a pipe) and frames larger than any pipe an
// unprivileged process may have (1 MiB).
INSTANTIATE_TEST_SUITE_P(FrameSizes, EncoderLending, ::testing::Values(Size{64, 48}, Size{640, 480}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST_P(EncoderLending, ABufferComesBackOnlyOnceFfmpegHasReadItAndEveryByteArrives) {
  const auto [w, h] = GetParam();
  // The output check passes; the encode waits before reading its input,
  // then writes what it read to the output path.
  auto enc = start(
      "if has null; then exit 0; fi\n"
      "for a; do out=$a; done\n"
      "sleep 0.3\n"
      "cat > \"$out\"\n",
      GetParam());
  ASSERT_TRUE(enc.ok()) << enc.error().display();

  constexpr std::uint32_t kFrames = 24;
  const std::size_t frame_bytes = std::size_t{w} * h * 4;
  std::vector<std::uint8_t> expected;
  std::size_t back = 0, most_held = 0;
  for (std::uint32_t n = 0; n < kFrames; ++n) {
    std::vector<std::uint8_t> frame = test::make_frame(w, h, n);
    expected.insert(expected.end(), frame.begin(), frame.end());
    ASSERT_TRUE(enc->encode_lent_frame(std::move(frame)).ok());
    while (auto done = enc->reclaim()) {
      ASSERT_EQ(done->size(), frame_bytes);
      std::fill(done->begin(), done->end(), std::uint8_t{0xEE});  // drawn into again
      ++back;
    }
    most_held = std::max(most_held, n + 1 - back);
  }
  // Buffers do come back while the encode runs, so the frames in hand stay
  // bounded by what the pipe can hold, not by the length of the run.
  EXPECT_GT(back, 0u);
  EXPECT_LE(most_held, 1 + (1u << 20) / frame_bytes + 2);

  ASSERT_TRUE(enc->finish_encoding().ok());
  while (auto done = enc->reclaim()) ++back;
  EXPECT_EQ(back, kFrames);

  std::ifstream in(dir / "out.mp4", std::ios::binary);
  const std::vector<std::uint8_t> received{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected) << "FFmpeg read a buffer after it was handed back";
}

TEST_F(Lending, AbortHandsBackEveryBuffer) {
  auto enc = start("exec sleep 30\n", Size{64, 48});  // never reads
  ASSERT_TRUE(enc.ok()) << enc.error().display();
  ASSERT_TRUE(enc->encode_lent_frame(test::make_frame(64, 48, 0)).ok());  // fits in the pipe
  EXPECT_FALSE(enc->reclaim().has_value());
  enc->abort();
  EXPECT_TRUE(enc->reclaim().has_value());
  EXPECT_FALSE(enc->reclaim().has_value());
}

}  // namespace
}  // namespace vorlux::media
