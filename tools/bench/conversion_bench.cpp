// Conversion throughput, side by side in one process: run_conversion of a
// generated 1280x720 movie to MP4, against FFmpeg encoding the very same
// frames (rendered beforehand into a raw file) with the same arguments. Two
// movies (60 moving curved shapes; gradient-filled, stroked shapes under
// moving masks) at each frame count. The goal: the conversion costs no more
// than its encoder (at most 1.10 x at 1,200 frames, 1.5 x at 240), and the
// program itself (FFmpeg excluded) stays under 300 MB resident.
//
//   bench_conversion [runs] [frame counts...]     (default: 3 240 1200)
//
// A third row converts frames that come from memory (the moving shapes'
// first frames, drawn beforehand and copied out again in turn), so that what
// the run costs beside FFmpeg without any drawing shows apart.
//
// The resident peak is measured in a process of its own that does nothing
// but one conversion (this program run with --peak), as the program's own
// conversions would run; the benchmark's own process holds the raw frames'
// renderer and what earlier conversions left to the allocator.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_movies.h"
#include "bench_timing.h"
#include "engine/audio/audio.h"
#include "engine/conversion/conversion.h"
#include "engine/conversion/frame_source.h"
#include "engine/conversion/render_thread.h"
#include "engine/media/encoder_args.h"
#include "engine/media/hardware_encoders.h"
#include "platform/process.h"

namespace {

using namespace vorlux;
using namespace vorlux::bench;
namespace fs = std::filesystem;

long peak_rss_kib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The process's resident peak since the last reset_peak_rss (VmHWM).
long peak_rss_since_reset_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Gives the memory the benchmark's own preparation freed back to the system
// and starts the resident peak afresh, so that the next peak is the
// conversion's alone.
void reset_peak_rss() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

ConvertSettings mp4_settings() {
  ConvertSettings s;
  s.output_format = OutputFormat::Mp4;
  s.quality = 80;
  return s;
}

long conversion_peak_kib = 0;  // the highest resident peak of one conversion

Timing convert(const std::vector<std::uint8_t>& movie, const fs::path& dir,
               const pipeline::FrameSourceFactory& source = {}) {
  reset_peak_rss();
  AppSettings app = AppSettings::make_default();
  app.output_dir = dir;
  pipeline::ControlFlags flags;
  const double c0 = total_cpu();
  const double s0 = cpu_seconds(RUSAGE_SELF);
  auto t0 = Clock::now();
  auto out = pipeline::run_conversion(flags, movie, "conversion", mp4_settings(), app, std::nullopt, {}, source);
  Timing t{seconds_since(t0), total_cpu() - c0, cpu_seconds(RUSAGE_SELF) - s0};
  conversion_peak_kib = std::max(conversion_peak_kib, peak_rss_since_reset_kib());
  if (!out) {
    std::fprintf(stderr, "conversion: %s\n", out.error().display().c_str());
    std::exit(1);
  }
  return t;
}

// Calls take(frame) for each of the movie's first `frames` frames, drawn by
// the engine as a conversion draws them.
template <class F>
void draw_frames(const std::vector<std::uint8_t>& movie, std::uint32_t frames, F&& take) {
  auto source = pipeline::engine_frame_source_factory(AppSettings::make_default())(kMovieWidth, kMovieHeight);
  if (!source || !(*source)->load(movie).ok()) {
    std::fprintf(stderr, "engine could not load the movie\n");
    std::exit(1);
  }
  for (std::uint32_t i = 0; i < frames; ++i) {
    auto frame = (*source)->next(i);
    if (!frame) {
      std::fprintf(stderr, "frame %u: %s\n", i, frame.error().display().c_str());
      std::exit(1);
    }
    take(*frame);
    (*source)->recycle(std::move(*frame));
  }
}

// The frames the run encodes, rendered once into a file.
void render_raw(const std::vector<std::uint8_t>& movie, std::uint16_t frames, const fs::path& raw) {
  std::ofstream f(raw, std::ios::binary);
  draw_frames(movie, frames, [&](const render::RgbaFrame& frame) {
    f.write(reinterpret_cast<const char*>(frame.rgba.data()), static_cast<std::streamsize>(frame.rgba.size()));
  });
}

Timing encode_raw(const fs::path& raw, std::uint16_t frames, const fs::path& out) {
  media::EncoderConfig c;  // as the run fills it for these movies
  c.width = kMovieWidth;
  c.height = kMovieHeight;
  c.source_fps = kMovieFps;
  c.fps = kMovieFps;
  c.format = OutputFormat::Mp4;
  c.quality = 80;
  c.audio_duration_secs = double(frames) / kMovieFps;
  c.output_path = out;
  return run_ffmpeg_from_raw(c, media::hardware_state(), raw);
}

// Frames drawn beforehand, handed out in turn: frame i is copy i modulo
// their count, drawn into a buffer the run gave back where there is one.
class MemoryFrames final : public pipeline::FrameSource {
 public:
  MemoryFrames(const std::vector<std::vector<std::uint8_t>>& frames, std::uint32_t total)
      : frames_(frames), total_(total) {}
  Status load(std::span<const std::uint8_t>) override { return {}; }
  std::uint32_t total_frames() const override { return total_; }
  Status seek(std::uint32_t) override { return {}; }
  bool frames_in_any_order() const override { return true; }
  Result<render::RgbaFrame> next(std::uint32_t index) override {
    render::RgbaFrame f;
    if (!spare_.empty()) {
      f.rgba = std::move(spare_.back());
      spare_.pop_back();
    }
    const auto& from = frames_[index % frames_.size()];
    f.rgba.resize(from.size());
    std::memcpy(f.rgba.data(), from.data(), from.size());
    f.width = kMovieWidth;
    f.height = kMovieHeight;
    f.frame_index = index;
    return f;
  }
  void recycle(render::RgbaFrame f) override { spare_.push_back(std::move(f.rgba)); }

 private:
  const std::vector<std::vector<std::uint8_t>>& frames_;
  std::uint32_t total_;
  std::vector<std::vector<std::uint8_t>> spare_;
};

constexpr std::uint32_t kMemoryFrames = 30;

std::vector<std::vector<std::uint8_t>> first_frames(const std::vector<std::uint8_t>& movie) {
  std::vector<std::vector<std::uint8_t>> frames;
  draw_frames(movie, kMemoryFrames, [&](render::RgbaFrame& frame) { frames.push_back(std::move(frame.rgba)); });
  return frames;
}

struct Movie {
  const char* name;
  std::vector<std::uint8_t> (*make)(std::uint16_t frames);
};

const Movie kMovies[] = {{"moving curved shapes", moving_shapes_movie},
                         {"gradient and stroked shapes with masks", painted_shapes_movie}};

// --peak MOVIE FRAMES DIR: one conversion, then its resident peak in KiB on
// standard output.
int peak_of_one_conversion(char** argv) {
  const auto& m = kMovies[std::clamp(std::atoi(argv[2]), 0, 1)];
  const auto movie = m.make(static_cast<std::uint16_t>(std::clamp(std::atoi(argv[3]), 1, 65535)));
  media::start_background_detection(AppSettings::make_default());
  (void)convert(movie, argv[4]);
  std::printf("%ld\n", conversion_peak_kib);
  return 0;
}

// The resident peak of a process doing one conversion of movie `index`.
long peak_in_own_process(std::size_t index, std::uint16_t frames, const fs::path& dir) {
  platform::RunOptions opts;
  opts.capture_stdout = true;
  platform::RunOutput r;
  const std::vector<std::string> args = {"--peak", std::to_string(index), std::to_string(frames), dir.string()};
  if (platform::run_and_collect("/proc/self/exe", args, opts, r) != 0 || !r.status.success()) {
    std::fprintf(stderr, "the peak run failed\n");
    std::exit(1);
  }
  return std::atol(r.out.c_str());
}

}  // namespace

// The conversion of `movie` against FFmpeg alone encoding the frames that
// write_raw puts in a raw file, `runs` alternating pairs after a warm-up.
void side_by_side(const char* name, const std::vector<std::uint8_t>& movie, std::uint16_t frames,
                  const fs::path& dir, int runs, const std::function<void(const fs::path&)>& write_raw,
                  const pipeline::FrameSourceFactory& source = {}) {
  const fs::path raw = dir / "frames.rgba";
  write_raw(raw);
  (void)convert(movie, dir, source);  // warm: page cache, detection, code
  double best_conv = 1e30, best_file = 1e30;
  std::vector<double> ratios;
  for (int i = 0; i < runs; ++i) {
    const Timing file = encode_raw(raw, frames, dir / "file.mp4");
    const Timing conv = convert(movie, dir, source);
    std::printf("  %s, %u frames, run %d: conversion %.3f s (cpu %.2f s, %.2f s of it here), ffmpeg alone "
                "%.3f s (cpu %.2f s), ratio %.3f\n",
                name, frames, i + 1, conv.wall, conv.cpu, conv.self_cpu, file.wall, file.cpu, conv.wall / file.wall);
    best_conv = std::min(best_conv, conv.wall);
    best_file = std::min(best_file, file.wall);
    ratios.push_back(conv.wall / file.wall);
  }
  const double target = frames >= 1200 ? 1.10 : 1.5;
  std::printf("%s, %u frames 1280x720 mp4: best conversion %.3f s, best ffmpeg alone %.3f s, best-of ratio "
              "%.3f (target %.2f), median pair ratio %.3f; load average %s\n",
              name, frames, best_conv, best_file, best_conv / best_file, target, median(ratios),
              load_average().c_str());
  std::error_code ec;
  fs::remove(raw, ec);
}

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--peak") return peak_of_one_conversion(argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<std::uint16_t> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(static_cast<std::uint16_t>(std::clamp(std::atoi(argv[i]), 1, 65535)));
  if (counts.empty()) counts = {240, 1200};
  const fs::path dir = fs::temp_directory_path() / ("vorlux-conv-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // As the program does at start-up.
  media::start_background_detection(AppSettings::make_default());

  const std::uint32_t workers = pipeline::render_worker_count(
      0, counts.back(), pipeline::frame_queue_capacity(kMovieWidth, kMovieHeight));
  std::printf("%u cores, %u render workers, load average at start %s\n", std::thread::hardware_concurrency(),
              workers, load_average().c_str());

  for (const Movie& m : kMovies) {
    for (std::uint16_t frames : counts) {
      const auto movie = m.make(frames);
      side_by_side(m.name, movie, frames, dir, runs, [&](const fs::path& raw) { render_raw(movie, frames, raw); });
    }
  }
  for (std::size_t i = 0; i < std::size(kMovies); ++i) {
    std::printf("peak resident size of a process converting %s, %u frames (FFmpeg excluded): %ld KiB (target "
                "under 300 MB)\n",
                kMovies[i].name, counts.back(), peak_in_own_process(i, counts.back(), dir));
  }
  std::printf("peak resident size within this benchmark's process during a conversion: %ld KiB; of the whole "
              "process, raw-frame rendering included: %ld KiB\n",
              conversion_peak_kib, peak_rss_kib());
  {
    const auto frames_held = first_frames(moving_shapes_movie(kMemoryFrames));
    for (std::uint16_t frames : counts) {
      const auto movie = moving_shapes_movie(frames);  // its header gives the run's size, rate and range
      const auto source = [&](std::uint32_t, std::uint32_t) -> Result<std::unique_ptr<pipeline::FrameSource>> {
        return std::unique_ptr<pipeline::FrameSource>(new MemoryFrames(frames_held, frames));
      };
      side_by_side("frames from memory, no drawing", movie, frames, dir, runs,
                   [&](const fs::path& raw) {
                     std::ofstream f(raw, std::ios::binary);
                     for (std::uint32_t i = 0; i < frames; ++i) {
                       const auto& frame = frames_held[i % frames_held.size()];
                       f.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
                     }
                   },
                   source);
    }
  }
  // Two steps inside each conversion that FFmpeg alone does not have: the
  // sound extraction attempt before FFmpeg starts (on the movies as
  // converted, which have no sound) and the output check after it ends.
  std::printf("output check %.3f s\n", time_check(dir / "conversion.mp4"));
  for (const Movie& m : kMovies) {
    const auto movie = m.make(counts.back());
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
      auto t0 = Clock::now();
      (void)audio::extract_audio(movie, dir / "probe.wav", AppSettings::make_default());
      best = std::min(best, seconds_since(t0));
    }
    std::printf("sound extraction attempt on %s, %u frames: %.3f s\n", m.name, counts.back(), best);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
