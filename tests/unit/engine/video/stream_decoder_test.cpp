/*
 * Tests video decoding that runs through an FFmpeg child process and delivers RGBA frames in
 * order. `start_streaming_decode` writes an uncompressed copy of the movie to a temporary file and
 * starts the program on it; `read_stream_frame` then reads forward through the pipe, dropping
 * frames before the wanted one, and `restart_stream_decoder` begins again at frame 0. One set of
 * tests compares real FFmpeg output with a reference decode, the other puts a small shell script
 * in its place to force odd streams and failures. Both watch the temporary files and child
 * processes, which belong to the decoder and must go when it does.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/log.h"
#include "engine/video/video_decoder.h"
#include "support/flv_reader.h"
#include "support/run_tool.h"
#include "support/sound_test.h"
#include "support/swf_writer.h"
#include "swf/decompress.h"

namespace vorlux::engine {
namespace {

using test::ByteVec;
using test::Packing;

constexpr std::uint16_t kWidth = 64, kHeight = 48;
// 64 * 48 * 4 = 12288 bytes; raw RGBA output has no headers, so frames lie back to back at
// multiples of this.
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 4;
constexpr std::uint8_t kSorenson = 2;
const VideoStreamInfo kStream{1, kWidth, kHeight, kSorenson};

// The movie FFmpeg made, repacked by our writer.
ByteVec repacked(const ByteVec& fws, Packing packing) {
  auto swf = swf::decompress_swf(fws);
  EXPECT_TRUE(swf.ok());
  test::SwfBuilder b;
  // LZMA packing came with version 13.
  b.version(13).stage(swf->frame_size).frame_rate(swf->frame_rate).frames(swf->num_frames);
  // The tags are copied byte for byte, so the video data stays the same and one reference decode
  // serves all packings.
  b.raw(swf->tag_bytes());
  return b.build(packing, false);
}

// A one-second Sorenson movie made by FFmpeg and FFmpeg's own decode of it,
// made once for all tests.
class SorensonMovie : public test::SoundTest {
 protected:
  // Runs once before the first test of the suite, which is why the results live in static pointers
  // and not in members of the per-test object.
  static void SetUpTestSuite() {
    fixture_dir_ = new test::TempDir;
    const auto swf = *fixture_dir_ / "video.swf";
    const auto raw = *fixture_dir_ / "video.rgba";
    ASSERT_EQ(test::run_tool({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                              "testsrc=size=64x48:rate=10", "-t", "1", "-c:v", "flv1", swf.string()}),
              0);
    ASSERT_EQ(test::run_tool({"ffmpeg", "-y", "-loglevel", "error", "-i", swf.string(), "-f", "rawvideo",
                              "-pix_fmt", "rgba", raw.string()}),
              0);
    movie_ = new ByteVec(test::read_file_bytes(swf));
    reference_ = new ByteVec(test::read_file_bytes(raw));
  }
  static void TearDownTestSuite() {
    delete movie_;
    delete reference_;
    delete fixture_dir_;
  }

  // Frame n covers bytes n * 12288 up to (n + 1) * 12288 of the reference; n must be below
  // `reference_frames()`.
  static std::vector<std::uint8_t> reference_frame(std::size_t n) {
    return {reference_->begin() + static_cast<std::ptrdiff_t>(n * kFrameBytes),
            reference_->begin() + static_cast<std::ptrdiff_t>((n + 1) * kFrameBytes)};
  }
  static std::size_t reference_frames() { return reference_->size() / kFrameBytes; }

  static inline test::TempDir* fixture_dir_ = nullptr;
  static inline ByteVec* movie_ = nullptr;
  static inline ByteVec* reference_ = nullptr;
};

TEST_F(SorensonMovie, FramesMatchFfmpegsOwnDecodeInEveryPacking) {
  // One second at 10 frames a second; the frame numbers used in these tests rely on it.
  ASSERT_EQ(reference_frames(), 10u);
  for (auto packing : {Packing::None, Packing::Zlib, Packing::Lzma}) {
    SCOPED_TRACE(static_cast<int>(packing));
    const ByteVec movie = repacked(*movie_, packing);
    // Created anew for each packing and before the start, so the start line must come from this
    // very decoder.
    log::LogCapture cap;
    auto d = start_streaming_decode(movie, kStream, AppSettings::make_default());
    ASSERT_TRUE(d);
    EXPECT_TRUE(cap.contains("INFO vorlux_lib::engine::video_decoder] [VideoDecoder] Starting streaming decode: "
                             "64x48, codec=2, ffmpeg=ffmpeg"));
    EXPECT_EQ(d->frame_size, kFrameBytes);
    // The one entry is the movie copy that FFmpeg reads.
    EXPECT_EQ(temp_entries().size(), 1u);
    EXPECT_EQ(d->temp_path.parent_path(), tmp_);

    // Frame 3 first: 0 to 2 are dropped.
    auto f = read_stream_frame(*d, 3);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, kWidth);
    EXPECT_EQ(f->height, kHeight);
    EXPECT_TRUE(f->rgba == reference_frame(3));
    EXPECT_EQ(d->next_frame, 4u);

    // A passed frame gives nothing and changes nothing.
    EXPECT_FALSE(read_stream_frame(*d, 2));
    EXPECT_EQ(d->next_frame, 4u);
    for (std::uint32_t n = 4; n < 10; ++n) {
      f = read_stream_frame(*d, n);
      ASSERT_TRUE(f) << n;
      EXPECT_TRUE(f->rgba == reference_frame(n)) << n;
    }
    // The refused frame 2 is part of this run, so asking for a passed frame must not log a warning
    // either.
    for (const auto& l : cap.lines()) EXPECT_EQ(l.find("WARN"), std::string::npos) << l;
  }
  // Each decoder went out of scope at the end of its round and took its copy along.
  EXPECT_TRUE(temp_entries().empty());
}

TEST_F(SorensonMovie, RestartReusesTheOneCopy) {
  const ByteVec movie = repacked(*movie_, Packing::Lzma);
  auto d = start_streaming_decode(movie, kStream, AppSettings::make_default());
  ASSERT_TRUE(d);
  const auto first_copy = d->temp_path;
  // Moves well past the start, so that the reset to frame 0 below is visible.
  ASSERT_TRUE(read_stream_frame(*d, 6));
  for (int i = 0; i < 3; ++i) {
    // The same movie keeps its file: the path is unchanged and there is still one entry, while
    // frame 1, already passed, can be read again.
    ASSERT_TRUE(restart_stream_decoder(*d, movie, kStream, AppSettings::make_default()));
    EXPECT_EQ(d->next_frame, 0u);
    EXPECT_EQ(d->temp_path, first_copy);
    EXPECT_EQ(temp_entries().size(), 1u);
    auto f = read_stream_frame(*d, 1);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->rgba == reference_frame(1));
  }
  // Another movie gets a copy of its own; the old copy goes.
  const ByteVec other = repacked(*movie_, Packing::Zlib);
  ASSERT_TRUE(restart_stream_decoder(*d, other, kStream, AppSettings::make_default()));
  EXPECT_NE(d->temp_path, first_copy);
  EXPECT_EQ(temp_entries().size(), 1u);
  // A copy that vanished is written again.
  std::filesystem::remove(d->temp_path);
  // The movie is the one already in use, so reuse must depend on the file still being there as
  // well.
  ASSERT_TRUE(restart_stream_decoder(*d, other, kStream, AppSettings::make_default()));
  EXPECT_TRUE(std::filesystem::exists(d->temp_path));
  ASSERT_TRUE(read_stream_frame(*d, 0));
  d.reset();
  EXPECT_TRUE(temp_entries().empty());
}

TEST_F(SorensonMovie, ReadingPastTheEnd) {
  // Started before the log capture, so that the start message does not appear among the lines
  // compared below.
  auto d = start_streaming_decode(*movie_, kStream, AppSettings::make_default());
  ASSERT_TRUE(d);
  log::LogCapture cap;
  // Skipping towards 12 uses up frames 0 to 9 and meets the end at 10, where the position stays.
  EXPECT_FALSE(read_stream_frame(*d, 12));
  EXPECT_EQ(cap.lines(), std::vector<std::string>{"WARN vorlux_lib::engine::video_decoder] [VideoDecoder] Stream "
                                                  "ended while skipping to frame 12 (at 10)\n"});
  EXPECT_EQ(d->next_frame, 10u);
  // Frame 10 is the next one due, so nothing is skipped and the failure comes from the read
  // itself, with its own message.
  EXPECT_FALSE(read_stream_frame(*d, 10));
  EXPECT_TRUE(cap.contains("[VideoDecoder] Failed to read frame 10 from stream: failed to fill whole buffer"));
}

class StreamDecoderFake : public test::SoundTest {
 protected:
  // The content hardly matters, as the script makes up the pixels; LZMA packing shows that the
  // copy is unpacked first.
  const ByteVec movie_ = test::SwfBuilder().build(Packing::Lzma);
  // 4 x 2 pixels: 32 bytes a frame.
  const VideoStreamInfo small_{7, 4, 2, 4};
};

TEST_F(StreamDecoderFake, UsersFfmpegPathWithTheDecodeArguments) {
  // Frame 0 all zero, frame 1 all 0xff, then half a frame.
  const auto settings = fake_ffmpeg_settings(
      "head -c 32 /dev/zero; head -c 32 /dev/zero | tr '\\000' '\\377'; head -c 16 /dev/zero");
  auto d = start_streaming_decode(movie_, small_, settings);
  ASSERT_TRUE(d);
  auto f0 = read_stream_frame(*d, 0);
  auto f1 = read_stream_frame(*d, 1);
  ASSERT_TRUE(f0 && f1);
  EXPECT_EQ(f0->rgba, std::vector<std::uint8_t>(32, 0));
  EXPECT_EQ(f1->rgba, std::vector<std::uint8_t>(32, 0xff));
  log::LogCapture cap;
  // Just 16 of the 32 bytes arrive. A partial frame is not handed out, and the position stays at
  // 2.
  EXPECT_FALSE(read_stream_frame(*d, 2));
  EXPECT_EQ(cap.lines(), std::vector<std::string>{"WARN vorlux_lib::engine::video_decoder] [VideoDecoder] Failed "
                                                  "to read frame 2 from stream: failed to fill whole buffer\n"});
  EXPECT_EQ(d->next_frame, 2u);
  ASSERT_EQ(fake_calls().size(), 1u);
  // The input is the temporary copy and the output is standard output (`pipe:1`), the source of
  // the raw frames.
  EXPECT_EQ(fake_calls()[0], "-y -i " + d->temp_path.string() +
                                 " -map 0:v:0 -f rawvideo -pix_fmt rgba -vcodec rawvideo -loglevel warning pipe:1");
  // The LZMA movie reached FFmpeg uncompressed.
  std::ifstream in(d->temp_path, std::ios::binary);
  char sig[3] = {};
  in.read(sig, 3);
  // FWS marks an uncompressed SWF; an LZMA one begins with ZWS.
  EXPECT_EQ(std::string(sig, 3), "FWS");
}

TEST_F(StreamDecoderFake, StreamsThatNeverStart) {
  const auto settings = fake_ffmpeg_settings("exit 0");
  log::LogCapture cap;
  // A zero width or height is turned down silently, before a copy is written or a program started.
  EXPECT_FALSE(start_streaming_decode(movie_, VideoStreamInfo{1, 0, 48, 2}, settings));
  EXPECT_FALSE(start_streaming_decode(movie_, VideoStreamInfo{1, 64, 0, 2}, settings));
  EXPECT_TRUE(cap.lines().empty());
  // 65535 x 65535 x 4 bytes is refused before anything is allocated.
  EXPECT_FALSE(start_streaming_decode(movie_, VideoStreamInfo{9, 65535, 65535, 2}, settings));
  // The frame would take 65535 * 65535 * 4 = 17179344900 bytes, more than 32 bits can count.
  EXPECT_TRUE(cap.contains("WARN vorlux_lib::engine::video_decoder] [VideoDecoder] Video stream id=9 of "
                           "65535x65535 is too large to decode"));
  // Covers all three refused sizes: none of them got as far as running the script or leaving a
  // copy.
  EXPECT_TRUE(fake_calls().empty());
  EXPECT_TRUE(temp_entries().empty());

  AppSettings broken = AppSettings::make_default();
  broken.ffmpeg_path = dir_ / "calls.log";  // exists, but is no program
  std::ofstream(dir_ / "calls.log") << "";
  EXPECT_FALSE(start_streaming_decode(movie_, small_, broken));
  // Here the program could not be started, and the copy made for it must not stay behind.
  EXPECT_TRUE(temp_entries().empty());

  // The settings work this time, but the temporary directory does not exist, so there is nowhere
  // to write the copy.
  env_.set("TMPDIR", (dir_ / "missing").string());
  EXPECT_FALSE(start_streaming_decode(movie_, small_, settings));
}

TEST_F(StreamDecoderFake, FailedRestartKeepsTheEndedDecoder) {
  // 320 bytes are ten frames of 32, more than this test reads before the restart.
  auto d = start_streaming_decode(movie_, small_, fake_ffmpeg_settings("head -c 320 /dev/zero"));
  ASSERT_TRUE(d);
  ASSERT_TRUE(read_stream_frame(*d, 0));
  AppSettings broken = AppSettings::make_default();
  broken.ffmpeg_path = dir_ / "calls.log";
  // The old process is ended even though no new one can take over. The decoder object stays
  // usable: it reports that it is not running and keeps its position at 1.
  EXPECT_FALSE(restart_stream_decoder(*d, movie_, small_, broken));
  EXPECT_FALSE(d->running());
  EXPECT_EQ(d->next_frame, 1u);
  EXPECT_TRUE(test::child_processes().empty());
  EXPECT_EQ(temp_entries().size(), 1u);  // kept until the decoder ends
  log::LogCapture cap;
  EXPECT_FALSE(read_stream_frame(*d, 1));
  // Just the start of the message is compared, as the cause that follows it is not fixed here.
  EXPECT_TRUE(cap.contains("[VideoDecoder] Failed to read frame 1 from stream: "));
  // Frame 3 lies beyond position 1, so this takes the skipping path and its other message.
  EXPECT_FALSE(read_stream_frame(*d, 3));
  EXPECT_TRUE(cap.contains("[VideoDecoder] Stream ended while skipping to frame 3 (at 1)"));
  // Replaced by a working decoder, then dropped: the copy goes.
  ASSERT_TRUE(restart_stream_decoder(*d, movie_, small_, fake_ffmpeg_settings("head -c 320 /dev/zero")));
  // A successful restart revives the same object from frame 0; frame 5 is within the ten the
  // script sends.
  EXPECT_TRUE(read_stream_frame(*d, 5));
  *d = StreamDecoder();
  // Assigning an empty decoder over the old one has to release its file just as destruction does.
  EXPECT_TRUE(temp_entries().empty());
}

TEST_F(StreamDecoderFake, DroppingADecoderEndsAFfmpegThatNeverStops) {
  // `exec` replaces the shell with `cat`, so the child process is the endless writer itself and
  // not a shell waiting for it.
  auto d = start_streaming_decode(movie_, small_, fake_ffmpeg_settings("exec cat /dev/zero"));
  ASSERT_TRUE(d);
  // Drops 100 frames, 3200 bytes, before the one returned, with the writer still going afterwards.
  ASSERT_TRUE(read_stream_frame(*d, 100));
  EXPECT_FALSE(test::child_processes().empty());
  // The writer has no end of its own, so the decoder must stop it and collect it; an ended but
  // uncollected child could still show up in the list.
  d.reset();
  EXPECT_TRUE(test::child_processes().empty());
  EXPECT_TRUE(temp_entries().empty());
}

}  // namespace
}  // namespace vorlux::engine
