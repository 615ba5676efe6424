// The encoder's failure paths, driven by fake FFmpeg scripts; the fakes hand
// over to the real FFmpeg where a real encode is wanted.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <fstream>

#include "core/log.h"
#include "engine/media/encoder.h"
#include "fake_ffmpeg.h"
#include "support/processes.h"
#include "wav_fixture.h"

namespace vorlux::media {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kW = 64, kH = 48;
constexpr std::size_t kFrameBytes = std::size_t{kW} * kH * 4;

// Goes in front of a fake's own body. Both lines exit, so the listing of encoders and the probes
// never reach the part that plays the encode.
const char* kNvencListed =
    "if has -encoders; then echo ' V....D h264_nvenc NVIDIA NVENC H.264 encoder'; exit 0; fi\n"
    "if has lavfi; then exit 0; fi\n";  // every probe passes

// Gives each test its own folder, hardware state and process registry, tied together in env. env
// points to hw and registry, so both must outlive an encoder started with it; encoders are locals
// of the test body and end before the members do. A test either presets hw or lets its fake script
// answer the detection.
class EncoderFailures : public ::testing::Test {
 protected:
  EncoderFailures() {
    test::adopt_orphans();
    env.hardware = &hw;
    env.registry = &registry;
  }
  // Runs after the locals of the test body are gone, so a child process still present was left
  // behind by an encoder that is finished or dropped.
  void TearDown() override {
    EXPECT_TRUE(test::child_processes().empty()) << test::describe_child_processes();
  }

  EncoderConfig config(OutputFormat f = OutputFormat::Mp4, const char* name = "out.mp4") {
    EncoderConfig c;
    c.width = kW;
    c.height = kH;
    c.source_fps = 25;
    c.fps = 25;
    c.format = f;
    c.quality = 80;
    c.output_path = dir / name;
    return c;
  }
  AppSettings with_ffmpeg(const std::filesystem::path& exe) {
    AppSettings s;
    s.ffmpeg_path = exe;
    return s;
  }
  Result<FfmpegEncoder> start(const std::filesystem::path& exe, EncoderConfig c) {
    return FfmpegEncoder::start(std::move(c), with_ffmpeg(exe), env);
  }
  // A state whose detection found no hardware encoder.
  void no_hardware() { HardwareEncoderState::preset(hw, {}); }
  // Only an encode reads its frames from pipe:0, which tells it apart from the listing, the probes
  // and the output check.
  int encodes_started() {
    int n = 0;
    for (const auto& c : test::fake_calls(dir)) n += c.find("pipe:0") != std::string::npos;
    return n;
  }

  test::TempDir dir;
  HardwareEncoderState hw;
  ProcessRegistry registry;
  EncoderEnvironment env;
  std::vector<std::uint8_t> frame = test::make_frame(kW, kH, 0);
};

// The NVENC encoder passes its probe, but an encode with it exits at once. As no frame has been
// taken yet, encode_frame() can start libx264 instead and send it the same frame, so the caller
// sees success.
TEST_F(EncoderFailures, HardwarePipeBreakAtFrameZeroRestartsOnceInSoftware) {
  auto exe = test::write_fake_ffmpeg(dir, std::string(kNvencListed) +
                                              "if has h264_nvenc; then echo 'nvenc: no device' >&2; exit 1; fi\n"
                                              "exec ffmpeg \"$@\"\n");
  log::LogCapture cap;
  auto enc = start(exe, config());
  ASSERT_TRUE(enc.ok()) << enc.error().display();
  EXPECT_EQ(enc->encoder_name(), "h264_nvenc");
  const std::uint32_t first_pid = enc->pid();
  // A frame of 12288 bytes fits into Linux's default pipe buffer of 64 KiB, so without this wait
  // the write could succeed before the script has ended.
  ASSERT_TRUE(test::wait_until_exited(first_pid));

  Status st = enc->encode_frame(frame);
  ASSERT_TRUE(st.ok()) << st.error().display();
  EXPECT_EQ(enc->encoder_name(), "libx264");
  EXPECT_TRUE(enc->software_only());
  EXPECT_EQ(enc->frames_written(), 1u);
  EXPECT_TRUE(hw.disabled(Vendor::Nvenc));
  EXPECT_EQ(registry.registered_pids(), std::vector<std::uint32_t>{enc->pid()});
  EXPECT_TRUE(cap.contains("WARN vorlux_lib::engine::encoder] [Encoder] Early pipe failure with h264_nvenc: Encoder "
                           "error: Failed to write frame 0 to FFmpeg: Broken pipe (os error 32)"));
  EXPECT_TRUE(cap.contains("[Encoder] h264_nvenc failed before the first frame; retrying with software encoding"));
  // Frame 0 already went to the second process during the restart, so the numbering goes on at 1.
  for (std::uint32_t n = 1; n < 5; ++n) ASSERT_TRUE(enc->encode_frame(test::make_frame(kW, kH, n)).ok());
  st = enc->finish_encoding();
  ASSERT_TRUE(st.ok()) << st.error().display();
  EXPECT_EQ(encodes_started(), 2);
  // Overwritten by each encode call in turn, so it ends up holding the last one.
  std::string restart;
  for (const auto& call : test::fake_calls(dir))
    if (call.find("pipe:0") != std::string::npos) restart = call;
  EXPECT_NE(restart.find("-c:v libx264 -preset fast -crf 21"), std::string::npos) << restart;
}

TEST_F(EncoderFailures, PipeBreakAfterTheFirstFrameIsAnErrorAndTheExitDisablesTheVendor) {
  // Listed QSV encoders pass their probes; a QSV encode takes one frame and fails.
  auto exe = test::write_fake_ffmpeg(
      dir,
      "if has -encoders; then echo ' h264_qsv'; echo ' hevc_qsv'; exit 0; fi\n"
      "if has lavfi; then exit 0; fi\n"
      "head -c " + std::to_string(kFrameBytes) + " >/dev/null; echo 'qsv session lost' >&2; exit 1\n");
  auto enc = start(exe, config());
  ASSERT_TRUE(enc.ok());
  EXPECT_EQ(enc->encoder_name(), "h264_qsv");
  // The script reads exactly this one frame before it fails. After that a new process would lack
  // frame 0, so the next failure cannot be repaired by a restart.
  ASSERT_TRUE(enc->encode_frame(frame).ok());
  ASSERT_TRUE(test::wait_until_exited(enc->pid()));
  Status st = enc->encode_frame(frame);
  ASSERT_FALSE(st.ok());
  // The failure names FFmpeg's own cause, not the broken pipe.
  EXPECT_EQ(st.error().display(), "Encoder error: FFmpeg stopped before frame 1 was written: qsv session lost");
  EXPECT_EQ(enc->encoder_name(), "h264_qsv");  // no restart
  EXPECT_TRUE(hw.disabled(Vendor::Qsv));       // it ended with a non-zero exit
  EXPECT_EQ(enc->pid(), 0u);                   // reaped
  EXPECT_TRUE(enc->finish_encoding().ok());    // nothing left to finish
  EXPECT_EQ(encodes_started(), 1);
  // Later encodes of this process choose neither QSV encoder.
  EncoderConfig big = config();
  // A side above 4096 asks for HEVC and the default size further down for H.264, so both encoders
  // of the vendor are covered.
  big.width = 4098;
  big.height = 2160;
  auto args = build_ffmpeg_args(big, false, exe, hw);
  EXPECT_EQ(args[std::find(args.begin(), args.end(), "-c:v") - args.begin() + 1], "libx264");
  // Without sound the input options and the output rate fill places 0 to 14 and -c:v is 15, so the
  // encoder's name is at 16.
  EXPECT_EQ(build_ffmpeg_args(config(), false, exe, hw)[16], "libx264");
}

// The signs are those of a hardware failure, a broken pipe at frame 0 with h264_nvenc, but the
// registry ended the process. So nothing is restarted and the vendor stays enabled.
TEST_F(EncoderFailures, AnEndAskedForByTheProgramIsNoHardwareFailure) {
  auto exe = test::write_fake_ffmpeg(dir, std::string(kNvencListed) + "exec cat >/dev/null\n");
  auto enc = start(exe, config());
  ASSERT_TRUE(enc.ok());
  EXPECT_EQ(enc->encoder_name(), "h264_nvenc");
  ASSERT_TRUE(test::wait_until_running(enc->pid(), "cat"));
  registry.kill_all_registered();  // as closing the window does
  ASSERT_TRUE(test::wait_until_exited(enc->pid()));
  Status st = enc->encode_frame(frame);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().display(), "Encoder error: Failed to write frame 0 to FFmpeg: Broken pipe (os error 32)");
  EXPECT_EQ(enc->encoder_name(), "h264_nvenc");
  // The failed write left the process to be reaped here, which brings out the signal. The script
  // printed nothing, so the text after the colon is empty.
  st = enc->finish_encoding();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().display(), "Encoder error: FFmpeg exited with error (signal: 9): ");
  EXPECT_FALSE(hw.disabled(Vendor::Nvenc));
  EXPECT_EQ(encodes_started(), 1);
}

TEST_F(EncoderFailures, NonZeroExitGivesTheDigestAndRemovesOnlyASmallOutput) {
  no_hardware();
  // 20 lines of diagnostics, blank lines after them, and a partial output.
  const std::string body =
      "cat >/dev/null; i=1; while [ $i -le 20 ]; do echo \"line $i\" >&2; i=$((i+1)); done; printf '\\n  \\r\\n\\n' >&2\n"
      "for last; do :; done; head -c $SIZE /dev/zero > \"$last\"; exit 3\n";
  // The sizes lie on either side of the limit: 1023 bytes are removed as incomplete, 1024 are
  // kept. The script takes its last argument as the output path.
  for (int size : {1023, 1024}) {
    SCOPED_TRACE(size);
    auto exe = test::write_fake_ffmpeg(dir, "SIZE=" + std::to_string(size) + "\n" + body);
    EncoderConfig c = config();
    auto enc = start(exe, c);
    ASSERT_TRUE(enc.ok());
    ASSERT_TRUE(enc->encode_frame(frame).ok());
    log::LogCapture cap;
    Status st = enc->finish_encoding();
    ASSERT_FALSE(st.ok());
    std::string digest;
    for (int i = 9; i <= 20; ++i) digest += (i > 9 ? "\n" : "") + ("line " + std::to_string(i));
    EXPECT_EQ(st.error().display(), "Encoder error: FFmpeg exited with error (exit code: 3): " + digest);
    EXPECT_TRUE(cap.contains("ERROR vorlux_lib::engine::encoder] FFmpeg failed with status exit code: 3. Stderr:\nline 1\n"));
    EXPECT_EQ(std::filesystem::exists(c.output_path), size >= 1024);
    if (size < 1024) {
      EXPECT_TRUE(cap.contains("[Encoder] Removed incomplete output " + c.output_path.string() + " (1023 bytes)"));
    }
    // libx264 has no vendor: nothing is disabled.
    EXPECT_FALSE(hw.disabled(Vendor::Nvenc) || hw.disabled(Vendor::Qsv) || hw.disabled(Vendor::Amf));
    // The 1024-byte file stays after a failure, so it is cleared here to keep the passes apart.
    std::filesystem::remove(c.output_path);
  }
}

// FFmpeg's report that the disk refused the output is the error, with the
// output's folder, whatever the exit status (FFmpeg 5.1 exits 0 when only
// the trailer could not be written) and whatever it printed after it.
TEST_F(EncoderFailures, ADiskThatRefusedTheOutputIsNamedWhateverTheExit) {
  no_hardware();
  const struct {
    const char* name;
    std::string lines;
    int exit;
  } cases[] = {
      {"trailer", "echo \"Error writing trailer of $last: No space left on device\" >&2\n", 0},
      {"header",
       "echo 'Could not write header for output file #0 (incorrect codec parameters ?): No space left on device' "
       ">&2\necho 'Error initializing output stream 0:1 -- ' >&2\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls whose last argument is "-" exit before anything is written. The others leave 5000
    // bytes, so neither an empty nor a very small output can explain the error.
    auto exe = test::write_fake_ffmpeg(dir, "cat >/dev/null; for last; do :; done\n[ \"$last\" = - ] && exit 0\n"
                                                "head -c 5000 /dev/zero > \"$last\"\n" +
                                                c.lines + "exit " + std::to_string(c.exit) + "\n");
    auto enc = start(exe, config());
    ASSERT_TRUE(enc.ok());
    ASSERT_TRUE(enc->encode_frame(frame).ok());
    Status st = enc->finish_encoding();
    ASSERT_FALSE(st.ok());
    // The folder is named rather than the file. In the header case the line about the disk is not
    // the last one printed, so taking the last line would miss it.
    EXPECT_EQ(st.error().display(), "Encoder error: No space left on device (" + dir.path().string() + ")");
    std::filesystem::remove(dir / "out.mp4");
  }
}

TEST_F(EncoderFailures, HungOutputCheckIsEndedAtItsTimeOut) {
  no_hardware();
  // Has to be set before start(), which is handed env. It prints as 0.2 s in the error below.
  env.validation_timeout = 200ms;
  // Only the output check passes -map; the encode goes to the real FFmpeg. With exec the sleep
  // takes over the script's process, so ending that process leaves no orphan for TearDown() to
  // find.
  auto exe = test::write_fake_ffmpeg(dir, "if has -map; then exec sleep 30; fi\nexec ffmpeg \"$@\"\n");
  auto enc = start(exe, config());
  ASSERT_TRUE(enc.ok());
  for (std::uint32_t n = 0; n < 3; ++n) ASSERT_TRUE(enc->encode_frame(test::make_frame(kW, kH, n)).ok());
  Status st = enc->finish_encoding();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().display(), "Encoder error: Output video validation failed: timed out after 0.2 s");
}

// A pipe holds 64 KiB by default on Linux, so unless both streams are drained the script would
// block before it ever runs FFmpeg. The 50 frames, 614400 bytes, would then fill the input pipe
// and block the test too.
TEST_F(EncoderFailures, FloodedStandardStreamsNeverStallTheEncode) {
  no_hardware();
  // Megabytes on both output streams before and while FFmpeg reads frames.
  auto exe = test::write_fake_ffmpeg(
      dir, "if has pipe:0; then head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 3000000 /dev/zero; fi\n"
           "exec ffmpeg \"$@\"\n");
  EncoderConfig cfg = config();
  // Must exist before start(), which logs the command line.
  log::LogCapture cap;
  auto enc = start(exe, cfg);
  ASSERT_TRUE(enc.ok());
  for (std::uint32_t n = 0; n < 50; ++n) ASSERT_TRUE(enc->encode_frame(test::make_frame(kW, kH, n)).ok());
  Status st = enc->finish_encoding();
  EXPECT_TRUE(st.ok()) << st.error().display();
  const std::string info = "INFO vorlux_lib::engine::encoder] ";
  EXPECT_TRUE(cap.contains(info + "Starting FFmpeg: " + exe.string() +
                           " -y -loglevel warning -f rawvideo -pix_fmt rgba -s 64x48 -r 25 -i pipe:0 -r 25 -c:v libx264"
                           " -preset fast -crf 21 -pix_fmt yuv420p -profile:v high -level 4.1 -movflags +faststart " +
                           cfg.output_path.string() + "\n"));
  EXPECT_TRUE(cap.contains(info + "[Encoder] Written 50 frames to FFmpeg\n"));
  EXPECT_TRUE(cap.contains(info + "FFmpeg encoding complete. 50 frames written to " + cfg.output_path.string()));

  // A flood that ends in a failure: the digest keeps the first 2000 characters.
  auto bad = test::write_fake_ffmpeg(dir, "cat >/dev/null; head -c 1000000 /dev/zero | tr '\\0' e >&2; exit 2\n", "bad");
  // A million characters without a line feed are one single line, so the limit on lines does not
  // help and only the one on characters cuts it.
  auto enc2 = start(bad, config());
  ASSERT_TRUE(enc2.ok());
  ASSERT_TRUE(enc2->encode_frame(frame).ok());
  st = enc2->finish_encoding();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().display(), "Encoder error: FFmpeg exited with error (exit code: 2): " + std::string(2000, 'e'));
}

// The process lives on but no longer reads. encode_frame() has to fail on the write without
// waiting for an exit that would take 30 seconds.
TEST_F(EncoderFailures, StdinClosedEarlyIsAWriteError) {
  no_hardware();
  auto exe = test::write_fake_ffmpeg(dir, "head -c " + std::to_string(kFrameBytes) +
                                              " >/dev/null; exec 0<&-; exec sleep 30\n");
  auto enc = start(exe, config());
  ASSERT_TRUE(enc.ok());
  ASSERT_TRUE(enc->encode_frame(frame).ok());
  // The script has become "sleep" once its input is closed.
  ASSERT_TRUE(test::wait_until_running(enc->pid(), "sleep"));
  Status st = enc->encode_frame(frame);
  ASSERT_FALSE(st.ok());
  // It said nothing: the write's own failure. It was ended, not waited for.
  EXPECT_EQ(st.error().display(), "Encoder error: Failed to write frame 1 to FFmpeg: Broken pipe (os error 32)");
  EXPECT_TRUE(registry.registered_pids().empty());
  enc->abort();  // what the run does after a failed write
  EXPECT_TRUE(registry.registered_pids().empty());
  EXPECT_EQ(enc->pid(), 0u);
}

TEST_F(EncoderFailures, FfmpegThatCannotWriteItsOutputIsQuoted) {
  no_hardware();
  // As FFmpeg does in a folder it may not write: a message, then exit.
  auto exe = test::write_fake_ffmpeg(dir, "echo 'frame=0 fps=0.0' >&2\n"
                                          "echo '[out#0/mp4] Error opening output /x/clip.mp4: Permission denied' >&2\n"
                                          "echo '' >&2\nexit 1\n");
  auto enc = start(exe, config());
  ASSERT_TRUE(enc.ok());
  // With the process gone the write is sure to fail, and the message is complete. The error quotes
  // its last line that is not blank, not the progress line before it.
  ASSERT_TRUE(test::wait_until_exited(enc->pid()));
  Status st = enc->encode_frame(frame);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().display(),
            "Encoder error: FFmpeg stopped before frame 0 was written: [out#0/mp4] Error opening output "
            "/x/clip.mp4: Permission denied");
  EXPECT_TRUE(registry.registered_pids().empty());
  // The line is trimmed at both ends, including the carriage return.
  EXPECT_EQ(last_error_line("a\n  b  \r\n\n \n"), "b");
  EXPECT_EQ(last_error_line(""), "");
}

TEST_F(EncoderFailures, StartFailures) {
  no_hardware();
  {
    // Nothing at the configured path, nothing beside the program, nothing on PATH.
    const char* old = std::getenv("PATH");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    ::setenv("PATH", dir.path().c_str(), 1);
    auto enc = FfmpegEncoder::start(config(), AppSettings{}, env);
    ::setenv("PATH", saved.c_str(), 1);
    // PATH is restored before this check, since a failing ASSERT leaves the test at once and later
    // tests would inherit the changed value.
    ASSERT_FALSE(enc.ok());
    EXPECT_EQ(enc.error().kind(), ErrorKind::FfmpegNotFound);
  }
  {
    auto not_exec = dir / "not-executable";
    // A newly written file has no execute permission, so the start fails with EACCES, number 13.
    std::ofstream(not_exec) << "#!/bin/sh\n";
    auto enc = start(not_exec, config());
    ASSERT_FALSE(enc.ok());
    EXPECT_EQ(enc.error().display(), "Encoder error: Failed to start FFmpeg: Permission denied (os error 13)");
  }
  EXPECT_TRUE(registry.registered_pids().empty());
}

TEST_F(EncoderFailures, ExitWithoutFramesEmptyOutputAndFailedCheck) {
  no_hardware();
  // All three encodes end with exit code 0, so the error comes from a later check: no frame was
  // sent, no output was written, or the output of 2000 bytes was refused.
  struct Case {
    const char* body;
    bool write_frame;
    const char* error;
    bool output_stays;
  } cases[] = {
      {"cat >/dev/null; exit 0", false, "Encoder error: FFmpeg completed without receiving video frames", false},
      {"cat >/dev/null; exit 0", true, "Encoder error: FFmpeg produced an empty output: ", false},
      {"if has -map; then echo 'out.mp4: Invalid data found when processing input' >&2; exit 1; fi\n"
       "cat >/dev/null; for last; do :; done; head -c 2000 /dev/zero > \"$last\"",
       true, "Encoder error: Output video validation failed: out.mp4: Invalid data found when processing input", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto exe = test::write_fake_ffmpeg(dir, c.body);
    EncoderConfig cfg = config();
    auto enc = start(exe, cfg);
    ASSERT_TRUE(enc.ok());
    if (c.write_frame) {
      ASSERT_TRUE(enc->encode_frame(frame).ok());
    }
    Status st = enc->finish_encoding();
    ASSERT_FALSE(st.ok());
    std::string want = c.error;
    // A text that ends in ": " is completed with the output path, which is known only at run time.
    if (want.ends_with(": ")) want += cfg.output_path.string();
    EXPECT_EQ(st.error().display(), want);
    EXPECT_EQ(std::filesystem::exists(cfg.output_path), c.output_stays);
    std::filesystem::remove(cfg.output_path);
  }
}

// A frame of the wrong size is refused before it is counted. After abort() there is no process:
// finishing succeeds with nothing to do, while another frame is an error.
TEST_F(EncoderFailures, CallsOutOfOrder) {
  no_hardware();
  auto enc = start("ffmpeg", config(OutputFormat::Gif, "tiny.gif"));
  ASSERT_TRUE(enc.ok());
  std::vector<std::uint8_t> short_frame(kFrameBytes - 4);
  Status st = enc->encode_frame(short_frame);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().display(), "Encoder error: Frame size mismatch: expected 12288 bytes, got 12284 (64x48x4)");
  EXPECT_EQ(enc->frames_written(), 0u);
  enc->abort();
  EXPECT_TRUE(enc->finish_encoding().ok());  // nothing left to finish
  st = enc->encode_frame(frame);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().display(), "Encoder error: FFmpeg process not running");
  enc->abort();  // again: harmless
}

// The limit of 1024 bytes is for outputs left incomplete. A finished file below it must survive
// both finish_encoding() and the destructor, which runs at the end of the inner block.
TEST_F(EncoderFailures, ASmallFinishedGifStaysAfterFinishAndDrop) {
  no_hardware();
  EncoderConfig c = config(OutputFormat::Gif, "small.gif");
  c.width = 16;
  c.height = 16;
  {
    auto enc = start("ffmpeg", c);
    ASSERT_TRUE(enc.ok());
    std::vector<std::uint8_t> black(16 * 16 * 4, 0);
    ASSERT_TRUE(enc->encode_frame(black).ok());
    Status st = enc->finish_encoding();
    ASSERT_TRUE(st.ok()) << st.error().display();
  }
  std::error_code ec;
  auto size = std::filesystem::file_size(c.output_path, ec);
  ASSERT_FALSE(ec);
  EXPECT_LT(size, 1024u);
}

TEST_F(EncoderFailures, DroppingARunningEncoderAbortsIt) {
  no_hardware();
  auto exe = test::write_fake_ffmpeg(dir, "exec cat >/dev/null\n");
  for (std::size_t partial : {7, 1024}) {
    SCOPED_TRACE(partial);
    EncoderConfig c = config();
    // The fake writes no output itself, so the test puts the partial file in place.
    std::ofstream(c.output_path) << std::string(partial, 'p');
    {
      auto enc = start(exe, c);
      ASSERT_TRUE(enc.ok());
      ASSERT_TRUE(enc->encode_frame(frame).ok());
      // The process now belongs to the new object and is still registered just once. Both objects
      // are destroyed at the end of the block, and the emptied one must leave the process alone.
      FfmpegEncoder moved = std::move(enc.value());
      EXPECT_EQ(registry.registered_pids().size(), 1u);
    }
    EXPECT_TRUE(registry.registered_pids().empty());
    // A partial output of 1024 bytes or more is left in place.
    EXPECT_EQ(std::filesystem::exists(c.output_path), partial >= 1024);
  }
}

TEST(EncoderTexts, ExitStatus) {
  EXPECT_EQ(exit_status_text({false, 1}), "exit code: 1");
  EXPECT_EQ(exit_status_text({false, 0}), "exit code: 0");
  // As an int this code is negative; it is printed as unsigned hexadecimal, while small codes stay
  // decimal.
  EXPECT_EQ(exit_status_text({false, static_cast<int>(0xC0000005u)}), "exit code: 0xc0000005");
  EXPECT_EQ(exit_status_text({true, SIGKILL}), "signal: 9");
  EXPECT_EQ(exit_status_text({true, SIGSEGV}), "signal: 11");
}

TEST(EncoderTexts, StderrDigest) {
  std::string twenty;
  for (int i = 1; i <= 20; ++i) twenty += "line " + std::to_string(i) + "\r\n";
  twenty += "\n   \n\t\n";
  std::string want;
  for (int i = 9; i <= 20; ++i) want += (i > 9 ? "\n" : "") + ("line " + std::to_string(i));
  // The line endings go in as CR LF and come out as plain line feeds, with none after the last
  // line. The whitespace-only lines do not use up any of the 12.
  EXPECT_EQ(stderr_digest(twenty), want);
  EXPECT_EQ(stderr_digest(std::string(5000, 'x')), std::string(2000, 'x'));
  // Characters, not bytes: 2000 two-byte characters survive whole.
  std::string wide;
  for (int i = 0; i < 2500; ++i) wide += "\xc3\xa9";
  EXPECT_EQ(stderr_digest(wide).size(), 4000u);
  EXPECT_EQ(stderr_digest("  kept as is  \nlast without feed"), "  kept as is  \nlast without feed");
  EXPECT_EQ(stderr_digest(""), "");
  // A carriage return inside a line neither splits it nor is removed.
  EXPECT_EQ(stderr_digest("a\rb\n"), "a\rb");
}

TEST(EncoderTexts, RemoveIncompleteOutput) {
  test::TempDir dir;
  std::ofstream(dir / "small") << std::string(1023, 'x');
  std::ofstream(dir / "big") << std::string(1024, 'x');
  std::filesystem::create_directory(dir / "folder");
  log::LogCapture cap;
  remove_incomplete_output(dir / "small");
  remove_incomplete_output(dir / "big");
  remove_incomplete_output(dir / "missing");
  remove_incomplete_output(dir / "folder");
  EXPECT_FALSE(std::filesystem::exists(dir / "small"));
  EXPECT_TRUE(std::filesystem::exists(dir / "big"));
  EXPECT_TRUE(std::filesystem::exists(dir / "folder"));
  // Comparing the complete log shows that the kept file, the missing one and the folder are passed
  // over without a message.
  EXPECT_EQ(cap.lines(), std::vector<std::string>{"INFO vorlux_lib::engine::encoder] [Encoder] Removed incomplete output " +
                                                  (dir / "small").string() + " (1023 bytes)\n"});
}

}  // namespace
}  // namespace vorlux::media
