// Conversion throughput: a long generated movie (moving shapes, 1280x720,
// 30 fps) converted to MP4 by run_conversion, against FFmpeg encoding the
// very same frames, rendered beforehand into a raw file, with the same
// arguments. The goal is that rendering and frame operations hide behind
// the encoder, and that memory stays bounded by the frame queue.
//
//   bench_conversion [runs] [frames]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench_timing.h"
#include "engine/audio/audio.h"
#include "engine/conversion/conversion.h"
#include "engine/conversion/frame_source.h"
#include "engine/conversion/render_thread.h"
#include "engine/media/encoder_args.h"
#include "engine/media/hardware_encoders.h"
#include "platform/process.h"
#include "support/swf_writer.h"

namespace {

using namespace vorlux;
using namespace vorlux::bench;
namespace fs = std::filesystem;

constexpr std::int32_t kStageW = 1280, kStageH = 720;
constexpr std::uint16_t kFps = 30;
constexpr std::uint16_t kShapes = 8;

std::vector<std::uint8_t> long_movie(std::uint16_t frames) {
  using namespace vorlux::test;
  SwfBuilder b;
  b.stage({0, kStageW * 20, 0, kStageH * 20}).frame_rate(kFps << 8).frames(frames).set_background(0x1E2A44);
  const std::uint32_t colors[kShapes] = {0xE05A47, 0x47E0A1, 0x4790E0, 0xE0D147,
                                         0xB047E0, 0xE09447, 0x47D6E0, 0xF0F0F0};
  for (std::uint16_t s = 0; s < kShapes; ++s) {
    const std::int32_t side = (80 + 30 * s) * 20;
    b.tag(swf::TagCode::DefineShape, rect_shape_body(static_cast<std::uint16_t>(s + 1), {0, side, 0, side}, colors[s]));
    b.tag(swf::TagCode::PlaceObject2, place_object2_body(static_cast<std::uint16_t>(s + 1), s + 1));
  }
  for (std::uint16_t f = 0; f < frames; ++f) {
    for (std::uint16_t s = 0; s < kShapes; ++s) {
      swf::Matrix m;
      m.tx = ((f * (7 + 3 * s) + 150 * s) % kStageW) * 20;
      m.ty = ((f * (5 + 2 * s) + 90 * s) % kStageH) * 20;
      SwfWriter move;  // move the shape at its depth
      move.u8(0x05).u16(static_cast<std::uint16_t>(s + 1)).matrix(m);
      b.tag(swf::TagCode::PlaceObject2, move);
    }
    b.show_frame();
  }
  return b.build(Packing::Zlib);
}

long peak_rss_kib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

ConvertSettings mp4_settings() {
  ConvertSettings s;
  s.output_format = OutputFormat::Mp4;
  s.quality = 80;
  return s;
}

Timing run_conversion_once(const std::vector<std::uint8_t>& movie, const fs::path& dir) {
  AppSettings app = AppSettings::make_default();
  app.output_dir = dir;
  pipeline::ControlFlags flags;
  const double c0 = total_cpu();
  auto t0 = Clock::now();
  auto out = pipeline::run_conversion(flags, movie, "conversion", mp4_settings(), app, std::nullopt, {});
  Timing t{seconds_since(t0), total_cpu() - c0};
  if (!out) {
    std::fprintf(stderr, "conversion: %s\n", out.error().display().c_str());
    std::exit(1);
  }
  return t;
}

// The frames the run encodes, rendered once into a file.
void render_raw(const std::vector<std::uint8_t>& movie, std::uint16_t frames, const fs::path& raw) {
  auto source = pipeline::engine_frame_source_factory(AppSettings::make_default())(kStageW, kStageH);
  if (!source || !(*source)->load(movie).ok()) {
    std::fprintf(stderr, "engine could not load the movie\n");
    std::exit(1);
  }
  std::ofstream f(raw, std::ios::binary);
  for (std::uint32_t i = 0; i < frames; ++i) {
    auto frame = (*source)->next(i);
    if (!frame) {
      std::fprintf(stderr, "frame %u: %s\n", i, frame.error().display().c_str());
      std::exit(1);
    }
    f.write(reinterpret_cast<const char*>(frame->rgba.data()), static_cast<std::streamsize>(frame->rgba.size()));
  }
}

Timing run_from_file(const fs::path& raw, std::uint16_t frames, const fs::path& out) {
  media::EncoderConfig c;  // as the run fills it for this movie
  c.width = kStageW;
  c.height = kStageH;
  c.source_fps = kFps;
  c.fps = kFps;
  c.format = OutputFormat::Mp4;
  c.quality = 80;
  c.audio_duration_secs = double(frames) / kFps;
  c.output_path = out;
  return run_ffmpeg_from_raw(c, media::hardware_state(), raw);
}

// The two fixed steps of a run that the raw-file encode does not have: the
// sound extraction attempt and the output check after finishing.
double time_extraction(const std::vector<std::uint8_t>& movie, const fs::path& dir) {
  auto t0 = Clock::now();
  (void)audio::extract_audio(movie, dir / "probe.wav", AppSettings::make_default());
  const double t = seconds_since(t0);
  std::error_code ec;
  fs::remove(dir / "probe.wav", ec);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const auto frames = static_cast<std::uint16_t>(argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 65535) : 600);
  const fs::path dir = fs::temp_directory_path() / ("vorlux-conv-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto movie = long_movie(frames);

  // The first conversion runs before anything else is held in memory, so
  // the peak resident size is the run's own.
  const long rss_before = peak_rss_kib();
  Timing warm = run_conversion_once(movie, dir);
  const long rss_after = peak_rss_kib();
  std::printf("warm-up conversion %.3f s; peak resident %ld KiB before, %ld KiB after (queue capacity %zu frames "
              "of %zu KiB)\n",
              warm.wall, rss_before, rss_after, pipeline::frame_queue_capacity(kStageW, kStageH),
              std::size_t{kStageW} * kStageH * 4 / 1024);

  const fs::path raw = dir / "frames.rgba";
  render_raw(movie, frames, raw);

  std::vector<double> ratios, cpu_ratios;
  double best_conv = 1e30, best_file = 1e30;
  for (int i = 0; i < runs; ++i) {
    Timing file = run_from_file(raw, frames, dir / "file.mp4");
    Timing conv = run_conversion_once(movie, dir);
    std::printf("run %d: conversion %.3f s (cpu %.2f s), ffmpeg from raw file %.3f s (cpu %.2f s), ratio %.3f\n",
                i + 1, conv.wall, conv.cpu, file.wall, file.cpu, conv.wall / file.wall);
    best_conv = std::min(best_conv, conv.wall);
    best_file = std::min(best_file, file.wall);
    ratios.push_back(conv.wall / file.wall);
    cpu_ratios.push_back(conv.cpu / file.cpu);
  }
  std::printf("%u frames %dx%d mp4: best conversion %.3f s, best raw file %.3f s, best-of ratio %.3f, median pair "
              "ratio %.3f, median processor-time ratio %.3f\n",
              frames, kStageW, kStageH, best_conv, best_file, best_conv / best_file, median(ratios),
              median(cpu_ratios));
  std::printf("fixed steps inside the conversion's time: sound extraction attempt %.3f s, output check %.3f s\n",
              time_extraction(movie, dir), time_check(dir / "conversion.mp4"));
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
