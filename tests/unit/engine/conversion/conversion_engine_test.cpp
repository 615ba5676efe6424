// The conversion run with the real render engine, real FFmpeg and generated
// movies with stream sound: what comes out is checked with ffprobe and by
// decoding frames back and comparing their colour with the movie's.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <set>
#include <fstream>
#include <thread>
#include <iterator>

#include "core/log.h"
#include "engine/conversion/conversion.h"
#include "engine/imageseq/image_sequence.h"
#include "media_probe.h"
#include "movie_fixture.h"
#include "support/processes.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "platform/pipe_reader.h"
#include "platform/process.h"

namespace vorlux::pipeline {
namespace {

namespace fs = std::filesystem;
using vorlux::test::Packing;

constexpr std::uint16_t kW = 64, kH = 48, kFps = 10;

// Runs conversions inside a folder of its own and, after each test, checks that no child process
// and no temporary movie copy is left.
class EngineConversion : public ::testing::Test {
 protected:
  // TMPDIR is redirected so that temporary files land in tmp_, where the destructor can look for
  // them. Child processes started by a test inherit it.
  EngineConversion() {
    fs::create_directory(tmp_);
    env_.set("TMPDIR", tmp_.string());
  }
  // This body runs before the members are destroyed, so tmp_ is still there to be listed.
  ~EngineConversion() override {
    EXPECT_TRUE(vorlux::test::child_processes().empty()) << vorlux::test::describe_child_processes();
    EXPECT_TRUE(fs::is_empty(tmp_)) << "temporary movie copies left behind";
  }
  // Output goes to dir_/out under the base name "movie". No progress callback and no frame source
  // are passed, so the real renderer draws the frames. Tests that need other app settings call
  // run_conversion themselves.
  Result<fs::path> run(std::vector<std::uint8_t> movie, ConvertSettings s) {
    AppSettings app = AppSettings::make_default();
    app.output_dir = dir_ / "out";
    return run_conversion(flags_, std::move(movie), "movie", std::move(s), app, std::nullopt, {});
  }
  static ConvertSettings settings(OutputFormat f) {
    ConvertSettings s;
    s.output_format = f;
    s.quality = 80;
    return s;
  }
  // Frame n of a video shows frame_color(first + n).
  static void expect_colors(const fs::path& video, int frames, std::uint32_t first, int tolerance) {
    // First, middle and last frame: a range shifted by one, or a frame lost on the way, shows up
    // as a wrong colour.
    for (int n : {0, frames / 2, frames - 1}) {
      auto rgba = test::decode_frame(video, n);
      const std::uint32_t c = test::frame_color(first + n);
      // The colour is packed as 0xRRGGBB. The centre pixel is used, and the tolerance allows for
      // lossy codecs.
      EXPECT_TRUE(test::pixel_near(rgba, kW, kW / 2, kH / 2, c >> 16, c >> 8 & 0xFF, c & 0xFF, tolerance))
          << video.filename() << " frame " << n;
    }
  }

  vorlux::test::TempDir dir_;
  // Initialised from dir_, so it has to stay declared after it.
  fs::path tmp_ = dir_ / "tmp";
  vorlux::test::ScopedEnv env_;
  // Shared with the run: a test sets cancel here from another thread and reads the run's state
  // back.
  ControlFlags flags_;
};

struct SoundCase {
  const char* name;
  OutputFormat format;
  Packing packing;
  bool mp3;  // MP3 stream sound made by FFmpeg, else PCM
  const char* vcodec;
  const char* acodec;
};

// Lets GoogleTest print the case name instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const SoundCase& c) { return os << c.name; }

class EngineConversionFormats : public EngineConversion, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(EngineConversionFormats, VideoAndSoundComeOutWithTheRangesFramesAndDuration) {
  const SoundCase& c = GetParam();
  std::vector<std::uint8_t> movie;
  if (c.mp3) {
    const fs::path swf = dir_ / "sound.swf";
    // 1.2 s is the length of 12 frames at 10 fps, matching the PCM movie in the other branch, so
    // both kinds of sound are longer than the range asked for.
    ASSERT_EQ(vorlux::test::run_tool({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                      "sine=frequency=440:sample_rate=22050", "-t", "1.2", "-c:a", "libmp3lame",
                                      swf.string()}),
              0);
    std::ifstream in(swf, std::ios::binary);
    // The FFmpeg file lends its sound alone; the pictures are the known frame colours, so the same
    // colour checks work for both branches.
    movie = test::color_movie_with_sound_of({std::istreambuf_iterator<char>(in), {}}, kW, kH, c.packing);
  } else {
    movie = test::color_movie(kW, kH, kFps, 12, c.packing, true, 22050);
  }
  ConvertSettings s = settings(c.format);
  s.start_frame = 2;
  // The end is exclusive: frames 2 to 9 are converted, 10 - 2 = 8 in all.
  s.end_frame = 10;
  log::LogCapture logs;
  auto out = run(std::move(movie), s);
  ASSERT_TRUE(out.ok()) << out.error().display();
  // The log line shows that the sound went through the extraction step.
  EXPECT_TRUE(logs.contains("] [Audio Pipeline] Audio extracted -> "));
  auto p = test::probe_media(*out);
  EXPECT_EQ(p.vcodec, c.vcodec);
  EXPECT_EQ(p.acodec, c.acodec);
  EXPECT_EQ(p.frames, 8);
  // 8 frames at 10 fps last 0.8 s, give or take one frame. Sound left at its full 1.2 s would
  // stretch the file beyond that.
  EXPECT_NEAR(p.duration, 8.0 / kFps, 1.0 / kFps);
  // Output frames 0, 4 and 7 must show the movie's frames 2, 6 and 9.
  expect_colors(*out, 8, 2, 14);
  EXPECT_FALSE(test::has_temp_audio(dir_ / "out"));
}

// MP4 goes through all three packings with PCM, and the other rows vary sound kind and container.
// The names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sound, EngineConversionFormats,
    ::testing::Values(SoundCase{"mp4_pcm_fws", OutputFormat::Mp4, Packing::None, false, "h264", "aac"},
                      SoundCase{"mp4_pcm_cws", OutputFormat::Mp4, Packing::Zlib, false, "h264", "aac"},
                      SoundCase{"mp4_pcm_zws", OutputFormat::Mp4, Packing::Lzma, false, "h264", "aac"},
                      SoundCase{"mp4_mp3_zws", OutputFormat::Mp4, Packing::Lzma, true, "h264", "aac"},
                      SoundCase{"mkv_mp3", OutputFormat::Mkv, Packing::Zlib, true, "vp9", "aac"},
                      SoundCase{"avi_pcm", OutputFormat::Avi, Packing::None, false, "mpeg4", "mp3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineConversion, GifHasNoSoundAndEveryFrame) {
  log::LogCapture logs;
  auto out = run(test::color_movie(kW, kH, kFps, 6, Packing::Zlib, false, 22050), settings(OutputFormat::Gif));
  ASSERT_TRUE(out.ok()) << out.error().display();
  // The movie does have sound, so its absence from the GIF must come from the step being skipped,
  // not from a failed extraction.
  EXPECT_TRUE(logs.contains("] [Audio Pipeline] Skipped (image sequence or GIF output)"));
  auto p = test::probe_media(*out);
  EXPECT_EQ(p.vcodec, "gif");
  EXPECT_EQ(p.acodec, "");
  EXPECT_EQ(p.frames, 6);
  // The tolerance is a little wider than for video because GIF colours come from a palette.
  expect_colors(*out, 6, 0, 16);
}

TEST_F(EngineConversion, SidecarMp3AndSoundOnlyOutputs) {
  ConvertSettings s = settings(OutputFormat::Mp4);
  s.export_audio_sidecar = true;
  auto out = run(test::color_movie(kW, kH, kFps, 6, Packing::None, false, 22050), s);
  ASSERT_TRUE(out.ok()) << out.error().display();
  // The sidecar takes the movie's base name and lies beside the video.
  EXPECT_EQ(test::probe_media(dir_ / "out" / "movie.mp3").acodec, "mp3");
  for (auto [format, codec] : {std::pair{OutputFormat::Mp3, "mp3"}, std::pair{OutputFormat::Wav, "pcm_s16le"}}) {
    auto sound = run(test::color_movie(kW, kH, kFps, 6, Packing::Lzma, false, 22050), settings(format));
    ASSERT_TRUE(sound.ok()) << sound.error().display();
    // The path comes from the run's result and not from a fixed name, since movie.mp3 is already
    // taken by the sidecar above.
    EXPECT_EQ(test::probe_media(*sound).acodec, codec);
  }
  EXPECT_FALSE(test::has_temp_audio(dir_ / "out"));
}

TEST_F(EngineConversion, CancelDuringSoundExtractionRemovesTheTemporaryWav) {
  // An FFmpeg that takes its time, so the cancel arrives while the sound is
  // being extracted; the run notices after the extraction.
  const fs::path slow = dir_ / "slow-ffmpeg";
  // The stream is a temporary, so the script is closed at the end of this statement; Linux refuses
  // to execute a file still open for writing. exec replaces the shell, so FFmpeg keeps the process
  // id that was started.
  std::ofstream(slow) << "#!/bin/sh\nsleep 0.5\nexec ffmpeg \"$@\"\n";
  fs::permissions(slow, fs::perms::owner_all);
  AppSettings app = AppSettings::make_default();
  app.output_dir = dir_ / "out";
  app.ffmpeg_path = slow;
  // A cancel set before the run starts would end it before any sound is extracted, so the thread
  // waits for Running first. 100 ms later the script is still expected to be in its 500 ms sleep.
  std::thread canceller([this] {
    while (flags_.state() != RunState::Running) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    flags_.cancel->store(true);
  });
  log::LogCapture logs;
  auto out = run_conversion(flags_, test::color_movie(kW, kH, kFps, 30, Packing::None, false, 22050), "movie",
                            settings(OutputFormat::Mp4), app, std::nullopt, {});
  // Joined before the first ASSERT: a failing ASSERT returns at once, and destroying a joinable
  // thread would terminate the test program.
  canceller.join();
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), AppError::job("Cancelled by user"));
  EXPECT_EQ(flags_.state(), RunState::Cancelled);
  // The extraction did complete, so a temporary WAV existed and had to be removed by the cancelled
  // run.
  EXPECT_TRUE(logs.contains("] [Audio Pipeline] Audio extracted -> "));
  EXPECT_FALSE(test::has_temp_audio(dir_ / "out"));
  EXPECT_FALSE(fs::exists(dir_ / "out" / "movie.mp4"));
}

TEST_F(EngineConversion, FfmpegOnlyInTheSettingsStillGivesEmbeddedVideoAndSound) {
  // A movie FFmpeg made: Sorenson video of one colour and MP3 sound. With
  // nothing named ffmpeg on the search path, every FFmpeg the run starts
  // (sound, embedded video, encoder, output check) is found through the
  // user's settings.
  const fs::path swf = dir_ / "video.swf";
  // One second of a single colour, 0x3366CC, which the last check of this test looks for in the
  // output.
  ASSERT_EQ(vorlux::test::run_tool({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                    "color=c=0x3366CC:s=64x48:r=10", "-f", "lavfi", "-i",
                                    "sine=frequency=440:sample_rate=22050", "-t", "1", "-c:v", "flv", "-c:a",
                                    "libmp3lame", swf.string()}),
            0);
  std::ifstream in(swf, std::ios::binary);
  std::vector<std::uint8_t> movie{std::istreambuf_iterator<char>(in), {}};
  AppSettings app = AppSettings::make_default();
  app.output_dir = dir_ / "out";
  app.ffmpeg_path = "/usr/bin/ffmpeg";
  // Starts out as an error because the result has to outlive the block in which PATH is changed.
  Result<fs::path> out = AppError::message("not run");
  {
    vorlux::test::ScopedEnv no_path;
    // This folder is never created, so a search along PATH finds no program. The probing and
    // decoding below take place outside the block.
    no_path.set("PATH", (dir_ / "empty").string());
    out = run_conversion(flags_, std::move(movie), "video", settings(OutputFormat::Mp4), app, std::nullopt, {});
  }
  ASSERT_TRUE(out.ok()) << out.error().display();
  auto p = test::probe_media(*out);
  EXPECT_EQ(p.acodec, "aac");
  // One second at 10 fps is 10 frames; one fewer is accepted.
  EXPECT_GE(p.frames, 9);
  auto rgba = test::decode_frame(*out, 5);
  EXPECT_TRUE(test::pixel_near(rgba, kW, kW / 2, kH / 2, 0x33, 0x66, 0xCC, 14));
}

// 16 x 16 green, written as a PNG watermark.
fs::path green_png(const fs::path& dir) {
  std::vector<std::uint8_t> rgba(16 * 16 * 4);
  // The buffer starts zeroed, so setting green and alpha is enough for opaque green.
  for (std::size_t p = 0; p < rgba.size(); p += 4) {
    rgba[p + 1] = 255;
    rgba[p + 3] = 255;
  }
  const fs::path path = dir / "mark.png";
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(engine::write_png_file(path, rgba, 16, 16).ok());
  return path;
}

TEST_F(EngineConversion, WatermarkAndTextMarkLandWhereAndHowStrongTheySay) {
  ConvertSettings s = settings(OutputFormat::PngSeq);
  // 0.5 is the strength and 1.0 the scale, so the mark stays 16 x 16 and each covered pixel is the
  // mean of frame and green.
  s.watermark = WatermarkConfig{green_png(dir_.path()), WatermarkPosition::BottomRight, 0.5f, 1.0f};
  TextWatermarkConfig text;
  text.text = "HH";
  text.position = WatermarkPosition::TopLeft;
  text.opacity = 1.0f;
  text.font_size = 14;
  s.text_watermark = text;
  // The end is exclusive, so just frame 0 of the three is written.
  s.end_frame = 1;
  auto out = run(test::color_movie(kW, kH, kFps, 3), s);
  ASSERT_TRUE(out.ok()) << out.error().display();
  auto rgba = test::decode_frame(*out / "frame_000000.png", 0);
  ASSERT_EQ(rgba.size(), std::size_t{kW} * kH * 4);
  const std::uint32_t c = test::frame_color(0);
  const int r = c >> 16, g = c >> 8 & 0xFF, b = c & 0xFF;
  // The image mark: 16 x 16, 10 pixels from the bottom-right corner, half
  // strength over the frame.
  EXPECT_TRUE(test::pixel_near(rgba, kW, kW - 10 - 8, kH - 10 - 8, r / 2, (g + 255) / 2, b / 2, 2));
  // The mark covers x 38 to 53 and y 22 to 37, so (55, 39) lies just outside its corner. PNG is
  // lossless, which allows a tolerance of 0.
  EXPECT_TRUE(test::pixel_near(rgba, kW, kW - 10 + 1, kH - 10 + 1, r, g, b, 0));
  // x = 64 - 10 - 17 = 37 is the column directly left of the mark.
  EXPECT_TRUE(test::pixel_near(rgba, kW, kW - 10 - 17, kH - 10 - 8, r, g, b, 0));
  // The text mark: its fill colour somewhere near the top-left corner, the
  // middle of the frame untouched.
  bool fill_seen = false;
  // Where the strokes fall depends on the font, so the area is searched instead of testing a fixed
  // pixel.
  for (int y = 10; y < 30 && !fill_seen; ++y) {
    for (int x = 10; x < 40 && !fill_seen; ++x) fill_seen = test::pixel_near(rgba, kW, x, y, 0xFF, 0x33, 0x33, 24);
  }
  EXPECT_TRUE(fill_seen);
  // (32, 28) lies left of the image mark and outside the searched text area, so neither mark may
  // have changed it.
  EXPECT_TRUE(test::pixel_near(rgba, kW, kW / 2, kH / 2 + 4, r, g, b, 0));
}

TEST_F(EngineConversion, BlankTextMarkIsNotDrawn) {
  ConvertSettings s = settings(OutputFormat::PngSeq);
  TextWatermarkConfig text;
  // Spaces and a tab: the text is not empty, so a plain check for an empty string would let it
  // through.
  text.text = "  \t ";
  text.opacity = 1.0f;
  text.font_size = 14;
  s.text_watermark = text;
  auto out = run(test::color_movie(kW, kH, kFps, 1), s);
  ASSERT_TRUE(out.ok()) << out.error().display();
  auto rgba = test::decode_frame(*out / "frame_000000.png", 0);
  const std::uint32_t c = test::frame_color(0);
  for (int y = 0; y < kH; y += 3) {
    for (int x = 0; x < kW; x += 3) {
      // Every third pixel in both directions, so a mark would be noticed wherever it was placed.
      // ASSERT stops at the first wrong pixel instead of reporting up to 352 of them.
      ASSERT_TRUE(test::pixel_near(rgba, kW, x, y, c >> 16, c >> 8 & 0xFF, c & 0xFF, 0));
    }
  }
}

TEST_F(EngineConversion, VorluxConvertToolConvertsAndReportsFailures) {
  const fs::path movie = dir_ / "tool.swf";
  {
    auto bytes = test::color_movie(kW, kH, kFps, 5, Packing::Lzma, false, 22050);
    std::ofstream(movie, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  }
  const fs::path json = dir_ / "settings.json";
  std::ofstream(json) << R"({"output_format":"mp4","quality":70,"alpha_channel":false,"output_dir":")"
                      << (dir_ / "tool_out").string() << R"("})";
  {
    platform::SpawnOptions so;
    // The tool prints its progress on stderr.
    so.err = platform::Stdio::Pipe;
    platform::Child child;
    ASSERT_EQ(platform::Child::spawn(VORLUX_CONVERT_TOOL, {movie.string(), json.string()}, so, child), 0);
    platform::PipeReader err;
    // Reading starts before the wait: a child whose pipe fills up unread would block and never
    // exit.
    ASSERT_EQ(err.start(child.take_stderr()), 0);
    platform::ExitStatus status;
    ASSERT_EQ(child.wait(status), 0);
    EXPECT_TRUE(status.success());
    const std::string text = err.join();
    // All 5 frames being done still shows 99%; 100% has to be the last thing printed, once the
    // whole run is complete.
    EXPECT_NE(text.find("progress 5/5 (99%)"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("(100%)\n")) << text;
  }
  // The output is named after the movie file, so tool.swf gives tool.mp4.
  auto p = test::probe_media(dir_ / "tool_out" / "tool.mp4");
  EXPECT_EQ(p.frames, 5);
  EXPECT_EQ(p.acodec, "aac");
  std::ofstream(dir_ / "bad.swf") << "not a movie";
  EXPECT_EQ(vorlux::test::run_tool({VORLUX_CONVERT_TOOL, (dir_ / "bad.swf").string(), json.string()}), 1);
  // Without the settings file the tool ends with 2, a usage error, as distinct from 1 for a
  // conversion that failed.
  EXPECT_EQ(vorlux::test::run_tool({VORLUX_CONVERT_TOOL, movie.string()}), 2);
  // A range that holds no frames is a failure, for an image sequence too.
  const fs::path empty_range = dir_ / "empty_range.json";
  // Start frame 9 lies past the movie's 5 frames.
  std::ofstream(empty_range) << R"({"output_format":"png_seq","quality":70,"alpha_channel":false,"start_frame":9,)"
                             << R"("output_dir":")" << (dir_ / "empty_out").string() << R"("})";
  EXPECT_EQ(vorlux::test::run_tool({VORLUX_CONVERT_TOOL, movie.string(), empty_range.string()}), 1);
  EXPECT_FALSE(fs::exists(dir_ / "empty_out"));
}

// A folder the user may not write: "Permission denied (FOLDER)" for every
// output kind, never "No audio track found" for a movie that has sound.
// Root writes anywhere, so as root the tool runs as the unprivileged user
// "nobody"; every other user runs it as itself.
TEST_F(EngineConversion, AFolderTheUserMayNotWriteIsNamedForEveryOutputKind) {
  std::vector<std::string> as_user;
  if (::geteuid() == 0) {
    // File permissions do not stop root, so without a way to drop privileges the test could not
    // show anything.
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "running as root without setpriv to drop to another user";
    as_user = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  const fs::path out = dir_ / "not_mine";
  fs::create_directory(out);
  // The other user must be able to pass through this folder to reach the movie, the settings and
  // the output folder.
  fs::permissions(dir_.path(), fs::perms(0755));
  // TMPDIR points here and the tool inherits it. World-writable keeps a failure on temporary files
  // from hiding the one under test.
  fs::permissions(tmp_, fs::perms(01777));
  // Can be entered and listed but not written, so the failure comes from creating a file and not
  // from finding the folder.
  fs::permissions(out, fs::perms(0555));
  const fs::path movie = dir_ / "tone.swf";
  {
    auto bytes = test::color_movie(kW, kH, kFps, 5, Packing::Zlib, false, 22050);
    std::ofstream(movie, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  }
  fs::permissions(movie, fs::perms(0644));
  // A format that carries sound fails first at the sound step, hence "Audio error". GIF and the
  // sequences skip that step and fail when the frames are written.
  const struct {
    const char* format;
    const char* kind;
  } cases[] = {{"mp4", "Audio error: "},     {"gif", "Encoder error: "}, {"png_seq", "Encoder error: "},
               {"jpg_seq", "Encoder error: "}, {"mp3", "Audio error: "}, {"wav", "Audio error: "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const fs::path json = dir_ / (std::string(c.format) + ".json");
    std::ofstream(json) << R"({"output_format":")" << c.format << R"(","quality":70,"alpha_channel":false,)"
                        << R"("output_dir":")" << out.string() << R"("})";
    fs::permissions(json, fs::perms(0644));
    std::vector<std::string> args = as_user;
    args.insert(args.end(), {VORLUX_CONVERT_TOOL, movie.string(), json.string()});
    // The first entry is setpriv when running as root and otherwise the tool itself; spawn takes
    // the program apart from its arguments.
    const std::string exe = args.front();
    args.erase(args.begin());
    platform::SpawnOptions so;
    so.err = platform::Stdio::Pipe;
    platform::Child child;
    ASSERT_EQ(platform::Child::spawn(exe, args, so, child), 0);
    platform::PipeReader err;
    ASSERT_EQ(err.start(child.take_stderr()), 0);
    platform::ExitStatus status;
    ASSERT_EQ(child.wait(status), 0);
    const std::string text = err.join();
    EXPECT_FALSE(status.success());
    // The closing newline is part of the match, so nothing may follow the folder on that line.
    EXPECT_NE(text.find(std::string(c.kind) + "Permission denied (" + out.string() + ")\n"), std::string::npos)
        << text;
    EXPECT_TRUE(fs::is_empty(out));
  }
}

TEST_F(EngineConversion, VorluxConvertToolEndsCleanlyOnAStopSignal) {
  vorlux::test::adopt_orphans();  // an FFmpeg left running would come to us
  const fs::path movie = dir_ / "long.swf";
  {
    // 3000 frames of 640 x 480 keep the tool busy long enough for the signal to arrive in the
    // middle of the run.
    auto bytes = test::color_movie(640, 480, 30, 3000, Packing::Zlib);
    std::ofstream(movie, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  }
  for (int sig : {SIGTERM, SIGINT}) {
    const fs::path out_dir = dir_ / ("stopped_" + std::to_string(sig));
    fs::create_directories(out_dir);
    // Stands for an earlier result, 8 bytes long; the size is checked again after the stop.
    std::ofstream(out_dir / "long.mp4") << "previous";
    const fs::path json = dir_ / "long.json";
    std::ofstream(json) << R"({"output_format":"mp4","quality":70,"alpha_channel":false,"output_dir":")"
                        << out_dir.string() << R"("})";
    platform::Child child;
    ASSERT_EQ(platform::Child::spawn(VORLUX_CONVERT_TOOL, {movie.string(), json.string()}, {}, child), 0);
    // Signal once FFmpeg is writing the output (its temporary file exists).
    auto writing = [&] {
      // The unfinished output has a name starting with a dot, which tells it apart from long.mp4.
      for (const auto& e : fs::directory_iterator(out_dir))
        if (e.path().filename().string().front() == '.') return true;
      return false;
    };
    while (!writing()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The signal goes to the tool alone and not to its FFmpeg, so the tool has to end that child
    // itself.
    ASSERT_EQ(::kill(static_cast<pid_t>(child.pid()), sig), 0);
    platform::ExitStatus status;
    ASSERT_EQ(child.wait(status), 0);
    // The shell convention of 128 plus the signal number: 143 for SIGTERM (15) and 130 for SIGINT
    // (2).
    EXPECT_EQ(status, (platform::ExitStatus{false, 128 + sig})) << "signal " << sig;
    // The previous output is untouched and nothing else is left.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out_dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"long.mp4"});
    EXPECT_EQ(fs::file_size(out_dir / "long.mp4"), 8u);
    // Orphans are adopted by this process, so an FFmpeg that outlived the tool would be listed
    // here.
    EXPECT_TRUE(vorlux::test::child_processes().empty()) << vorlux::test::describe_child_processes();
  }
}

TEST_F(EngineConversion, TwoProgramsConvertingMoviesOfOneNameIntoOneFolderKeepBothResults) {
  // Two different movies, both dense.swf, converted at the same moment by
  // two processes into one folder: each result keeps a name of its own.
  struct Case {
    const char* format;
    const char* ext;
  };
  for (const Case c : {Case{"mp4", "mp4"}, Case{"wav", "wav"}}) {
    const fs::path out_dir = dir_ / (std::string("shared_") + c.format);
    const fs::path json = dir_ / (std::string(c.format) + ".json");
    std::ofstream(json) << R"({"output_format":")" << c.format << R"(","quality":70,"alpha_channel":false,)"
                        << R"("output_dir":")" << out_dir.string() << R"("})";
    // Different lengths tell the results apart: 10 frames last 1.0 s and 14 last 1.4 s.
    const std::uint16_t frames[] = {10, 14};
    platform::Child children[2];
    platform::PipeReader printed[2];
    for (int i = 0; i < 2; ++i) {
      const fs::path movie = dir_ / ("copy" + std::to_string(i)) / "dense.swf";
      // Separate folders let both movies carry the file name dense.swf, from which the output name
      // is taken.
      fs::create_directories(movie.parent_path());
      auto bytes = test::color_movie(kW, kH, kFps, frames[i], Packing::Zlib, false, 22050);
      std::ofstream(movie, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
      platform::SpawnOptions so;
      // The tool prints the path of its result on stdout, the one way to learn which name each
      // process got.
      so.out = platform::Stdio::Pipe;
      // Both children are started before either is waited for, so the two runs overlap.
      ASSERT_EQ(platform::Child::spawn(VORLUX_CONVERT_TOOL, {movie.string(), json.string()}, so, children[i]), 0);
      ASSERT_EQ(printed[i].start(children[i].take_stdout()), 0);
    }
    std::set<fs::path> outputs;
    // A multiset keeps equal values, so two files with the same content would show as a repeated
    // length instead of merging into one.
    std::multiset<double> durations;
    for (int i = 0; i < 2; ++i) {
      const std::string text = printed[i].join();
      platform::ExitStatus status;
      ASSERT_EQ(children[i].wait(status), 0);
      ASSERT_TRUE(status.success()) << c.format;
      ASSERT_TRUE(text.ends_with("\n")) << text;
      // Drops the newline after the path. Either process may win the plain name, so the paths are
      // compared as a set.
      outputs.insert(fs::path(text.substr(0, text.size() - 1)));
    }
    const std::string ext = std::string(".") + c.ext;
    EXPECT_EQ(outputs, (std::set<fs::path>{out_dir / ("dense" + ext), out_dir / ("dense_1" + ext)})) << c.format;
    // Rounding to whole frames absorbs the small padding an audio codec may add.
    for (const fs::path& o : outputs) durations.insert(std::round(test::probe_media(o).duration * kFps));
    EXPECT_EQ(durations, (std::multiset<double>{10, 14})) << c.format;
  }
}

}  // namespace
}  // namespace vorlux::pipeline
