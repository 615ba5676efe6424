// The conversion run end to end with real FFmpeg, frames from a scripted
// source so every frame's colour is known: formats, range, sizes, cancel,
// pause, failures and what is left on disk.
#include "engine/conversion/conversion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <algorithm>
#include <fstream>
#include <thread>

#include "core/log.h"
#include "media_probe.h"
#include "movie_fixture.h"
#include "scripted_source.h"
#include "support/processes.h"
#include "support/small_disk.h"
#include "support/swf_writer.h"
#include "support/temp_dir.h"

namespace vorlux::pipeline {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::scripted_factory;
using test::SourceScript;

constexpr int kW = 64, kH = 48;
constexpr std::uint16_t kFps = 10;

// A 64 x 48 movie at 10 fps with `frames` empty frames.
std::vector<std::uint8_t> movie(std::uint16_t frames, std::uint16_t fps8_8 = kFps << 8) {
  vorlux::test::SwfBuilder b;
  b.stage({0, kW * 20, 0, kH * 20}).frame_rate(fps8_8).frames(frames).set_background(0x202020);
  for (std::uint16_t i = 0; i < frames; ++i) b.show_frame();
  return b.build();
}

// Every run here renders on 8 workers unless a test asks for another count.
class ConversionRun : public ::testing::Test {
 protected:
  ConversionRun() { vorlux::test::adopt_orphans(); }
  ~ConversionRun() override {
    // No FFmpeg, no render worker, no pipe reader outlives a run.
    EXPECT_TRUE(vorlux::test::child_processes().empty()) << vorlux::test::describe_child_processes();
    EXPECT_EQ(vorlux::test::thread_count(), threads_at_start_);
  }
  AppSettings app() const {
    AppSettings s = AppSettings::make_default();
    s.output_dir = dir_.path();
    return s;
  }
  static ConvertSettings settings(OutputFormat f) {
    ConvertSettings s;
    s.output_format = f;
    s.quality = 80;
    return s;
  }
  Result<fs::path> run(ConvertSettings s, std::uint16_t frames = 6, std::vector<std::uint8_t> bytes = {}) {
    if (bytes.empty()) bytes = movie(frames);
    return run_conversion(flags_, std::move(bytes), "clip", std::move(s), app(), std::nullopt,
                          [this](std::uint32_t done, std::uint32_t total) {
                            calls_.emplace_back(done, total);
                          },
                          scripted_factory(script_), workers_);
  }
  // No temporary output, no temporary sound: only files under their own names.
  bool only_outputs_left() const {
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
      const std::string name = e.path().filename().string();
      if (name.front() == '.' || name.find("_temp_audio_") != std::string::npos) {
        ADD_FAILURE() << "left behind: " << e.path();
        return false;
      }
    }
    return true;
  }
  std::vector<std::uint32_t> rendered_sorted() {
    std::lock_guard lock(script_->mutex);
    std::vector<std::uint32_t> c;
    for (std::uint32_t v : script_->calls) {
      if (v < 1000000) c.push_back(v);
    }
    std::sort(c.begin(), c.end());
    return c;
  }

  std::size_t threads_at_start_ = vorlux::test::thread_count();
  std::uint32_t workers_ = 8;
  vorlux::test::TempDir dir_;
  ControlFlags flags_;
  std::shared_ptr<SourceScript> script_ = std::make_shared<SourceScript>();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> calls_;
};

struct FormatCase {
  const char* name;
  OutputFormat format;
  const char* ext;
  const char* vcodec;
  int tolerance;
};

std::ostream& operator<<(std::ostream& os, const FormatCase& c) { return os << c.name; }

class ConversionFormats : public ConversionRun, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ConversionFormats, EveryFrameArrivesWithItsColour) {
  const FormatCase& c = GetParam();
  log::LogCapture logs;
  auto out = run(settings(c.format));
  ASSERT_TRUE(out.ok()) << out.error().display();
  EXPECT_EQ(*out, dir_ / (std::string("clip.") + c.ext));
  EXPECT_EQ(flags_.state(), RunState::Done);
  EXPECT_EQ(flags_.progress->load(), 100u);
  ASSERT_FALSE(calls_.empty());
  EXPECT_EQ(calls_.back(), std::make_pair(6u, 6u));

  auto p = test::probe_media(*out);
  EXPECT_EQ(p.vcodec, c.vcodec);
  EXPECT_EQ(p.width, kW);
  EXPECT_EQ(p.height, kH);
  EXPECT_EQ(p.frames, 6);
  for (int n : {0, 3, 5}) {
    auto rgba = test::decode_frame(*out, n);
    EXPECT_TRUE(test::pixel_near(rgba, kW, kW / 2, kH / 2, test::scripted_red(n), 40, 200, c.tolerance))
        << c.name << " frame " << n;
  }
  EXPECT_FALSE(test::has_temp_audio(dir_.path()));
  EXPECT_TRUE(logs.contains("INFO vorlux_lib::engine::pipeline] [Video Pipeline] Frame queue capacity=16 for 64x48"));
  EXPECT_TRUE(logs.contains("] Encoding: 6 frames written to FFmpeg (expected 6)"));
}

INSTANTIATE_TEST_SUITE_P(Formats, ConversionFormats,
                         ::testing::Values(FormatCase{"mp4", OutputFormat::Mp4, "mp4", "h264", 12},
                                           FormatCase{"gif", OutputFormat::Gif, "gif", "gif", 16},
                                           FormatCase{"mkv", OutputFormat::Mkv, "mkv", "vp9", 12},
                                           FormatCase{"avi", OutputFormat::Avi, "avi", "mpeg4", 12}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConversionRun, FrameRangeGivesItsFramesAndDuration) {
  for (std::uint32_t workers : {1u, 8u}) {
    workers_ = workers;
    script_ = std::make_shared<SourceScript>();
    ConvertSettings s = settings(OutputFormat::Mp4);
    s.start_frame = 2;
    s.end_frame = 5;
    auto out = run(s, 8);
    ASSERT_TRUE(out.ok()) << out.error().display();
    auto p = test::probe_media(*out);
    EXPECT_EQ(p.frames, 3);
    EXPECT_NEAR(p.duration, 3.0 / kFps, 1.0 / kFps);
    auto first = test::decode_frame(*out, 0);
    EXPECT_TRUE(test::pixel_near(first, kW, 8, 8, test::scripted_red(2), 40, 200, 12));
    if (workers == 1) {
      EXPECT_EQ(script_->calls, (std::vector<std::uint32_t>{1000002, 2, 3, 4}));
    } else {
      EXPECT_EQ(rendered_sorted(), (std::vector<std::uint32_t>{2, 3, 4}));
    }
  }
}

TEST_F(ConversionRun, SizesCropAndOddSides) {
  struct Case {
    std::optional<std::uint32_t> width, height;
    std::optional<CropConfig> crop;
    int encoded_w, encoded_h;
  };
  for (const Case& c : {Case{40, 30, std::nullopt, 40, 30}, Case{41, 31, std::nullopt, 40, 30},
                        Case{std::nullopt, std::nullopt, CropConfig{16, 8, 32, 24}, kW, kH}}) {
    ConvertSettings s = settings(OutputFormat::Mp4);
    s.width = c.width;
    s.height = c.height;
    s.crop = c.crop;
    auto out = run(s, 3);
    ASSERT_TRUE(out.ok()) << out.error().display();
    auto p = test::probe_media(*out);
    EXPECT_EQ(p.width, c.encoded_w);
    EXPECT_EQ(p.height, c.encoded_h);
    EXPECT_EQ(p.frames, 3);
  }
}

TEST_F(ConversionRun, CancelMidRunStopsEverything) {
  log::LogCapture logs;
  script_->on_render = [this](std::uint32_t i) {
    if (i == 10) flags_.cancel->store(true);
  };
  auto out = run(settings(OutputFormat::Mp4), 200);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), AppError::job("Cancelled by user"));
  EXPECT_EQ(flags_.state(), RunState::Cancelled);
  EXPECT_LT(script_->rendered.load(), 200u);
  EXPECT_FALSE(test::has_temp_audio(dir_.path()));
  EXPECT_TRUE(logs.contains("] [Video Pipeline] Cancelled by user after "));
}

// A cancel while a frame is slow to come (a worker still loading the movie
// or drawing a heavy frame): the run deletes its temporary sound and partial
// output at once, not only once that worker is done, so a close that gives
// the runs a moment finds nothing left.
TEST_F(ConversionRun, CancelWhileAFrameIsSlowRemovesTheTemporaryFilesAtOnce) {
  constexpr std::uint32_t kSlow = 5;
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false, released = false;
  script_->before_render = [&](std::uint32_t i) {
    if (i != kSlow) return;
    std::unique_lock lock(mu);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
  };
  std::optional<Result<fs::path>> out;
  std::thread runner([&] {
    out = run(settings(OutputFormat::Mp4), 0,
              test::color_movie(kW, kH, kFps, 8, vorlux::test::Packing::None, false, 22050));
  });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return entered; });
  }
  // The frames before the slow one have reached FFmpeg, the sound is there.
  const auto leftovers = [&] {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      const std::string name = e.path().filename().string();
      n += name.front() == '.' || name.find("_temp_audio_") != std::string::npos;
    }
    return n;
  };
  for (int i = 0; i < 1000 && script_->rendered.load() < kSlow; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(test::has_temp_audio(dir_.path()));
  flags_.cancel->store(true);
  bool cleaned = false;
  for (int i = 0; i < 1000 && !cleaned; ++i) {
    cleaned = leftovers() == 0;
    if (!cleaned) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(cleaned) << "temporary files stay while a worker is busy";
  {
    std::lock_guard lock(mu);
    released = true;
  }
  cv.notify_all();
  runner.join();
  ASSERT_TRUE(out.has_value());
  ASSERT_FALSE(out->ok());
  EXPECT_EQ(out->error(), AppError::job("Cancelled by user"));
  EXPECT_TRUE(only_outputs_left());
}

TEST_F(ConversionRun, PauseHoldsTheRenderersUntilResumed) {
  std::atomic<bool> held{false};
  script_->on_render = [this](std::uint32_t i) {
    if (i == 2) flags_.pause->store(true);
  };
  std::thread resumer([&] {
    while (!flags_.pause->load()) std::this_thread::sleep_for(1ms);
    // Frames in hand when the pause came are finished; then nothing more.
    std::this_thread::sleep_for(150ms);
    const std::uint32_t at_pause = script_->rendered.load();
    std::this_thread::sleep_for(300ms);
    held = script_->rendered.load() == at_pause && at_pause < 40;
    flags_.pause->store(false);
  });
  auto out = run(settings(OutputFormat::Mp4), 40);
  resumer.join();
  ASSERT_TRUE(out.ok()) << out.error().display();
  EXPECT_TRUE(held.load());
  EXPECT_EQ(test::probe_media(*out).frames, 40);
  EXPECT_EQ(script_->rendered.load(), 40u);
}

TEST_F(ConversionRun, RenderFailureAbortsTheEncoderAndRemovesTheTemporaryWav) {
  log::LogCapture logs;
  script_->fail_at = 3;
  auto out = run(settings(OutputFormat::Mp4), 0, test::color_movie(kW, kH, kFps, 8, vorlux::test::Packing::None,
                                                                    false, 22050));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), AppError::render("scripted failure"));
  EXPECT_TRUE(logs.contains("] [Audio Pipeline] Audio extracted -> "));
  EXPECT_TRUE(logs.contains("ERROR vorlux_lib::engine::pipeline] Render thread failed: Render error: scripted failure"));
  EXPECT_FALSE(test::has_temp_audio(dir_.path()));
}

TEST_F(ConversionRun, RenderThreadAbnormalEndIsARenderError) {
  script_->throw_at = 1;
  auto out = run(settings(OutputFormat::Mp4), 4);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), AppError::render("Render thread panicked"));
}

TEST_F(ConversionRun, AlreadyCancelledRunDoesNothing) {
  flags_.cancel->store(true);
  auto out = run(settings(OutputFormat::Mp4));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().display(), "Job error: Cancelled by user");
  EXPECT_EQ(flags_.state(), RunState::Cancelled);
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(ConversionRun, OutputRateOutsideRangeIsRefused) {
  for (double fps : {0.5, 240.5}) {
    ConvertSettings s = settings(OutputFormat::Mp4);
    s.fps = fps;
    auto out = run(s);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind(), ErrorKind::Encoder);
    EXPECT_EQ(out.error().text().rfind("Invalid output FPS: ", 0), 0u) << out.error().text();
  }
}

TEST_F(ConversionRun, ANameTakenOnDiskIsNeverReplacedButGivesTheNextFreeName) {
  // What has the name already, the run's format and the name it gets; each
  // name is taken before the run starts, or only while it runs (after its
  // first frame), as another program would.
  struct Case {
    const char* what;
    std::vector<const char*> files;    // made before the run
    std::vector<const char*> folders;  // made before the run
    const char* during;                // a file made while it runs, or null
    OutputFormat format;
    const char* expected;
  };
  const Case cases[] = {
      {"a file", {"clip.mp4"}, {}, nullptr, OutputFormat::Mp4, "clip_1.mp4"},
      {"two numbered files", {"clip.mp4", "clip_1.mp4"}, {}, nullptr, OutputFormat::Mp4, "clip_2.mp4"},
      {"a folder", {}, {"clip.gif"}, nullptr, OutputFormat::Gif, "clip_1.gif"},
      {"a file while it runs", {}, {}, "clip.mp4", OutputFormat::Mp4, "clip_1.mp4"},
      {"two sequence folders", {}, {"clip_png", "clip_png_1"}, nullptr, OutputFormat::PngSeq, "clip_png_2"},
  };
  for (const Case& c : cases) {
    for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove_all(e.path());
    for (const char* f : c.files) std::ofstream(dir_ / f) << "theirs";
    for (const char* f : c.folders) {
      fs::create_directory(dir_ / f);
      std::ofstream(dir_ / f / "keep.txt") << "theirs";
    }
    auto out = run_conversion(flags_, movie(4), "clip", settings(c.format), app(), std::nullopt,
                              [&](std::uint32_t done, std::uint32_t) {
                                if (done == 1 && c.during && !fs::exists(dir_ / c.during)) {
                                  std::ofstream(dir_ / c.during) << "theirs";
                                }
                              },
                              scripted_factory(script_), workers_);
    ASSERT_TRUE(out.ok()) << c.what << ": " << out.error().display();
    EXPECT_EQ(*out, dir_ / c.expected) << c.what;
    for (const char* f : c.files) EXPECT_EQ(fs::file_size(dir_ / f), 6u) << c.what << ": " << f;
    for (const char* f : c.folders) EXPECT_EQ(fs::file_size(dir_ / f / "keep.txt"), 6u) << c.what << ": " << f;
    if (c.during) {
      EXPECT_EQ(fs::file_size(dir_ / c.during), 6u) << c.what;
    }
    EXPECT_TRUE(only_outputs_left()) << c.what;
  }
}

TEST_F(ConversionRun, AFailedRunLeavesThePreviousOutputAsItWas) {
  // A watermark that is not an image, an empty range, a failing frame: the
  // old file stays, byte for byte, and nothing else is left.
  std::ofstream(dir_ / "clip.mp4") << "previous output";
  std::ofstream(dir_ / "not_an_image.png") << "text";
  auto keeps_old = [&] {
    std::ifstream in(dir_ / "clip.mp4");
    std::string text;
    std::getline(in, text);
    return text == "previous output";
  };
  {
    ConvertSettings s = settings(OutputFormat::Mp4);
    s.watermark = WatermarkConfig{dir_ / "not_an_image.png", WatermarkPosition::Center, 1.0f, 0.5f};
    EXPECT_FALSE(run(s, 4).ok());
    EXPECT_TRUE(keeps_old());
  }
  {
    ConvertSettings s = settings(OutputFormat::Mp4);
    s.start_frame = 9;
    EXPECT_FALSE(run(s, 4).ok());
    EXPECT_TRUE(keeps_old());
  }
  {
    script_->fail_at = 5;
    EXPECT_FALSE(run(settings(OutputFormat::Mp4), 20).ok());
    EXPECT_TRUE(keeps_old());
  }
  fs::remove(dir_ / "not_an_image.png");
  EXPECT_TRUE(only_outputs_left());
}

TEST_F(ConversionRun, AnOutputFolderThatIsAFileIsNamed) {
  std::ofstream(dir_ / "taken") << "a file";
  ConvertSettings s = settings(OutputFormat::Mp4);
  s.output_dir = dir_ / "taken";
  auto out = run(s, 2);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().display(), "IO error: Output folder " + (dir_ / "taken").string() + " is not a folder");
  s.output_dir = dir_ / "taken" / "below";
  out = run(s, 2);
  ASSERT_FALSE(out.ok());
  EXPECT_NE(out.error().display().find((dir_ / "taken" / "below").string()), std::string::npos)
      << out.error().display();
}

TEST_F(ConversionRun, RelativeOutputFolderBecomesAbsolute) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_.path());
  ConvertSettings s = settings(OutputFormat::Gif);
  s.output_dir = fs::path("rel") / "out";
  auto out = run(s, 2);
  fs::current_path(cwd);
  ASSERT_TRUE(out.ok()) << out.error().display();
  EXPECT_TRUE(out->is_absolute()) << *out;
  EXPECT_EQ(*out, dir_ / "rel" / "out" / "clip.gif");
  EXPECT_TRUE(fs::exists(*out));
}

// A movie without frames, or a range past its last frame: refused for every
// output kind before anything is made, the output folder included.
TEST_F(ConversionRun, AnEmptyRangeIsRefusedBeforeAnythingIsMade) {
  const OutputFormat formats[] = {OutputFormat::Mp4,    OutputFormat::Gif,    OutputFormat::Mkv,
                                  OutputFormat::PngSeq, OutputFormat::BmpSeq, OutputFormat::JpgSeq,
                                  OutputFormat::TiffSeq, OutputFormat::Mp3,   OutputFormat::Wav};
  for (OutputFormat f : formats) {
    for (const bool no_frames : {true, false}) {
      SCOPED_TRACE(std::string(output_format_extension(f)) + (no_frames ? " no frames" : " range past the end"));
      ConvertSettings s = settings(f);
      s.output_dir = dir_ / "out";
      if (!no_frames) s.start_frame = 9;
      log::LogCapture logs;
      auto out = run(s, 0, no_frames ? movie(0) : test::color_movie(kW, kH, kFps, 4, vorlux::test::Packing::None,
                                                                     false, 22050));
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(out.error().display(), no_frames ? "Encoder error: The frame range holds no frames (start 0, end 0, "
                                                   "movie frames 0)"
                                                 : "Encoder error: The frame range holds no frames (start 4, end 4, "
                                                   "movie frames 4)");
      EXPECT_FALSE(fs::exists(dir_ / "out"));
      EXPECT_TRUE(calls_.empty());
      EXPECT_FALSE(logs.contains("[Audio Pipeline]"));
    }
  }
}

TEST_F(ConversionRun, ImageSequenceFilesAreNumberedFromTheStartFrame) {
  ConvertSettings s = settings(OutputFormat::PngSeq);
  s.start_frame = 3;
  s.end_frame = 6;
  auto out = run(s, 8);
  ASSERT_TRUE(out.ok()) << out.error().display();
  EXPECT_EQ(*out, dir_ / "clip_png");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(*out)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"frame_000003.png", "frame_000004.png", "frame_000005.png"}));
  auto rgba = test::decode_frame(*out / "frame_000004.png", 0);
  EXPECT_TRUE(test::pixel_near(rgba, kW, 1, 1, test::scripted_red(4), 40, 200, 0));
  EXPECT_EQ(flags_.state(), RunState::Done);
  EXPECT_EQ(flags_.progress->load(), 100u);
  EXPECT_EQ(calls_, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 3}, {2, 3}, {3, 3}}));
}

TEST_F(ConversionRun, CancelledImageSequenceKeepsItsFrames) {
  for (std::uint32_t workers : {1u, 8u}) {
    workers_ = workers;
    flags_ = ControlFlags();
    script_ = std::make_shared<SourceScript>();
    script_->on_render = [this](std::uint32_t i) {
      if (i == 1) flags_.cancel->store(true);
    };
    auto out = run(settings(OutputFormat::JpgSeq), 60);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), AppError::job("Cancelled by user"));
    EXPECT_EQ(flags_.state(), RunState::Cancelled);
    const fs::path folder = dir_ / (workers == 1 ? "clip_jpg" : "clip_jpg_1");
    EXPECT_TRUE(fs::exists(folder / "frame_000000.jpg"));
    EXPECT_TRUE(fs::exists(folder / "frame_000001.jpg"));
    // One worker stops at once; several stop at their next frame. No file
    // is ever left half written under a frame's name or a temporary one.
    if (workers == 1) {
      EXPECT_FALSE(fs::exists(folder / "frame_000002.jpg"));
    }
    EXPECT_FALSE(fs::exists(folder / "frame_000059.jpg"));
    for (const auto& e : fs::directory_iterator(folder)) {
      EXPECT_EQ(e.path().filename().string().rfind("frame_", 0), 0u) << e.path();
      EXPECT_GT(fs::file_size(e.path()), 100u) << e.path();
    }
  }
}

// A failed sequence takes back its frames and the folder made for it; a
// cancelled one keeps them (above).
TEST_F(ConversionRun, AFailedImageSequenceRemovesItsFramesAndFolder) {
  for (std::uint32_t workers : {1u, 8u}) {
    workers_ = workers;
    script_ = std::make_shared<SourceScript>();
    script_->fail_at = 5;
    auto out = run(settings(OutputFormat::PngSeq), 20);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), AppError::render("scripted failure"));
    EXPECT_TRUE(fs::is_empty(dir_.path())) << "workers " << workers;
  }
}

// The names left in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct DiskCase {
  const char* name;
  OutputFormat format;
  std::uint16_t frames;
  bool sound;           // 22050 Hz mono stream sound, one block a frame
  std::uint64_t left;   // bytes the disk has free when the run starts
  const char* kind;     // the error's display prefix
};

std::ostream& operator<<(std::ostream& os, const DiskCase& c) { return os << c.name; }

class ConversionDisk : public ConversionRun, public ::testing::WithParamInterface<DiskCase> {};

// A disk too full for what the run writes: the sound FFmpeg extracts (all
// of it, or only its last bytes, after which FFmpeg exits 0), the MP3 or the
// WAV copy of a sound-only run, the video, a sequence frame. The run fails
// with the disk's reason and the folder; the previous output stays as it
// was, nothing of the run is left, and the sound is never dropped.
TEST_P(ConversionDisk, AFullDiskFailsTheRunWithItsReason) {
  const DiskCase& c = GetParam();
  std::string why_not;
  auto disk = vorlux::test::SmallDisk::mount(dir_ / "disk", 4u << 20, false, why_not);
  if (!disk) GTEST_SKIP() << why_not;
  const bool sequence = c.format == OutputFormat::PngSeq || c.format == OutputFormat::BmpSeq ||
                        c.format == OutputFormat::JpgSeq || c.format == OutputFormat::TiffSeq;
  const std::string previous = std::string("clip.") + std::string(output_format_extension(c.format));
  if (!sequence) std::ofstream(*disk / previous) << "previous output";
  disk->fill_leaving(c.left);

  ConvertSettings s = settings(c.format);
  s.output_dir = disk->path();
  auto out = run(s, c.frames,
                 c.sound ? test::color_movie(kW, kH, kFps, c.frames, vorlux::test::Packing::None, false, 22050)
                         : movie(c.frames));
  ASSERT_FALSE(out.ok()) << "ended as if complete: " << *out;
  EXPECT_EQ(out.error().display(),
            std::string(c.kind) + "No space left on device (" +
                (sequence ? (*disk / (std::string("clip_") + std::string(output_format_extension(c.format)))).string()
                          : disk->path().string()) +
                ")");
  if (sequence) {
    EXPECT_EQ(names_in(disk->path()), (std::vector<std::string>{"filler"}));
  } else {
    EXPECT_EQ(names_in(disk->path()), (std::vector<std::string>{previous, "filler"}));
    std::ifstream in(*disk / previous);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "previous output");
  }
}

constexpr std::uint64_t kKiB = 1024;

INSTANTIATE_TEST_SUITE_P(
    Disk, ConversionDisk,
    ::testing::Values(
        // FFmpeg's WAV (48 kHz stereo) and the stream reader's (22050 Hz mono)
        // both too large; the video alone would fit.
        DiskCase{"sound_does_not_fit", OutputFormat::Mp4, 100, true, 256 * kKiB, "Audio error: "},
        // 1.2 s of sound, 230 kB: only FFmpeg's last writes fail.
        DiskCase{"sound_cut_at_its_end", OutputFormat::Mp4, 12, true, 192 * kKiB, "Audio error: "},
        // 4 s: the WAV (768 kB) fits, its MP3 beside it does not.
        DiskCase{"mp3_beside_the_sound", OutputFormat::Mp3, 40, true, 800 * kKiB, "Audio error: "},
        // 2 s: the WAV (384 kB) fits, its copy does not.
        DiskCase{"wav_copy", OutputFormat::Wav, 20, true, 500 * kKiB, "Audio error: "},
        DiskCase{"video", OutputFormat::Mp4, 20, false, 0, "Encoder error: "},
        DiskCase{"gif", OutputFormat::Gif, 20, false, 0, "Encoder error: "},
        DiskCase{"png_frames", OutputFormat::PngSeq, 60, false, 20 * kKiB, "Encoder error: "},
        DiskCase{"bmp_frames", OutputFormat::BmpSeq, 60, false, 20 * kKiB, "Encoder error: "},
        DiskCase{"jpg_frames", OutputFormat::JpgSeq, 60, false, 20 * kKiB, "Encoder error: "},
        DiskCase{"tiff_frames", OutputFormat::TiffSeq, 60, false, 20 * kKiB, "Encoder error: "}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder that may not be written, for every output kind: the disk's
// reason with the folder, never "No audio track found" for a movie that has
// sound. A read-only mount refuses even root.
TEST_F(ConversionRun, AReadOnlyFolderIsNamedForEveryOutputKind) {
  std::string why_not;
  auto disk = vorlux::test::SmallDisk::mount(dir_ / "disk", 64 * 1024, true, why_not);
  if (!disk) GTEST_SKIP() << why_not;
  struct Case {
    OutputFormat format;
    bool sound;
    const char* kind;
  };
  for (const Case& c : {Case{OutputFormat::Mp4, true, "Audio error: "}, Case{OutputFormat::Mp4, false, "Encoder error: "},
                        Case{OutputFormat::Gif, false, "Encoder error: "},
                        Case{OutputFormat::PngSeq, false, "Encoder error: "},
                        Case{OutputFormat::BmpSeq, false, "Encoder error: "},
                        Case{OutputFormat::Mp3, true, "Audio error: "}, Case{OutputFormat::Wav, true, "Audio error: "}}) {
    SCOPED_TRACE(std::string(output_format_extension(c.format)) + (c.sound ? " with sound" : ""));
    ConvertSettings s = settings(c.format);
    s.output_dir = disk->path();
    auto out = run(s, 6, c.sound ? test::color_movie(kW, kH, kFps, 6, vorlux::test::Packing::None, false, 22050)
                                 : movie(6));
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().display(), std::string(c.kind) + "Read-only file system (" + disk->path().string() + ")");
  }
}

TEST_F(ConversionRun, SoundOnlyFormatsAreCheckedFirst) {
  // A movie too small for any output fails the size check before the sound
  // is looked at, for mp3 and wav too.
  vorlux::test::SwfBuilder b;
  b.stage({0, 8 * 20, 0, 8 * 20}).frames(1).show_frame();
  for (OutputFormat f : {OutputFormat::Mp3, OutputFormat::Wav}) {
    auto out = run(settings(f), 1, b.build());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().display(),
              "Encoder error: Output resolution 8x8 is outside the supported range 16x16 to 7680x4320");
  }
  // A silent movie has no sound to export.
  auto out = run(settings(OutputFormat::Wav), 2);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().text().rfind("No audio track found or extraction failed: ", 0), 0u) << out.error().text();
  EXPECT_FALSE(test::has_temp_audio(dir_.path()));
}

}  // namespace
}  // namespace vorlux::pipeline
