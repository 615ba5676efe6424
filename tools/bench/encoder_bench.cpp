// Encoder throughput: 600 generated 1280x720 RGBA frames piped through
// FfmpegEncoder, against FFmpeg reading the same frames from a raw file with
// the same arguments. Prints both times and their ratio (best of a few runs).
//
//   bench_encoder [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/media/encoder.h"

namespace {

using namespace vorlux;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kW = 1280, kH = 720, kFrames = 600, kDistinct = 60;
constexpr std::size_t kFrameBytes = std::size_t{kW} * kH * 4;

std::vector<std::vector<std::uint8_t>> make_frames() {
  std::vector<std::vector<std::uint8_t>> frames(kDistinct, std::vector<std::uint8_t>(kFrameBytes));
  for (std::uint32_t n = 0; n < kDistinct; ++n) {
    auto& f = frames[n];
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x) {
        std::uint8_t* p = &f[(std::size_t{y} * kW + x) * 4];
        const std::uint32_t cx = (x + n * 12) % kW, cy = (y + n * 5) % kH;
        const bool box = cx > 400 && cx < 700 && cy > 200 && cy < 450;
        p[0] = box ? 240 : static_cast<std::uint8_t>(cx * 255 / kW);
        p[1] = box ? 40 : static_cast<std::uint8_t>(cy * 255 / kH);
        p[2] = static_cast<std::uint8_t>(((x / 32 + y / 32 + n) & 1) ? 200 : 60);
        p[3] = 255;
      }
  }
  return frames;
}

media::EncoderConfig config(const std::filesystem::path& out) {
  media::EncoderConfig c;
  c.width = kW;
  c.height = kH;
  c.source_fps = 30;
  c.fps = 30;
  c.format = OutputFormat::Mp4;
  c.quality = 80;
  c.output_path = out;
  return c;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double run_encoder(const std::vector<std::vector<std::uint8_t>>& frames, const std::filesystem::path& out) {
  media::HardwareEncoderState hw;
  media::HardwareEncoderState::preset(hw, {});  // software, as the reference run
  media::EncoderEnvironment env;
  env.hardware = &hw;
  auto t0 = Clock::now();
  auto enc = media::FfmpegEncoder::start(config(out), AppSettings{}, env);
  if (!enc.ok()) {
    std::fprintf(stderr, "start: %s\n", enc.error().display().c_str());
    std::exit(1);
  }
  for (std::uint32_t n = 0; n < kFrames; ++n) {
    Status st = enc->encode_frame(frames[n % kDistinct]);
    if (!st.ok()) {
      std::fprintf(stderr, "frame %u: %s\n", n, st.error().display().c_str());
      std::exit(1);
    }
  }
  Status st = enc->finish_encoding();
  if (!st.ok()) {
    std::fprintf(stderr, "finish: %s\n", st.error().display().c_str());
    std::exit(1);
  }
  return seconds_since(t0);
}

double run_from_file(const std::filesystem::path& raw, const std::filesystem::path& out) {
  media::HardwareEncoderState hw;
  media::HardwareEncoderState::preset(hw, {});
  auto args = media::build_ffmpeg_args(config(out), false, "ffmpeg", hw);
  for (auto& a : args)
    if (a == "pipe:0") a = raw.string();
  platform::RunOptions opts;
  opts.capture_stderr = true;
  platform::RunOutput r;
  auto t0 = Clock::now();
  if (platform::run_and_collect("ffmpeg", args, opts, r) != 0 || !r.status.success()) {
    std::fprintf(stderr, "ffmpeg from file failed: %s\n", r.err.c_str());
    std::exit(1);
  }
  return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  auto dir = std::filesystem::temp_directory_path() / ("vorlux-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto raw = dir / "frames.rgba";
  const auto frames = make_frames();
  {
    std::ofstream f(raw, std::ios::binary);
    for (std::uint32_t n = 0; n < kFrames; ++n)
      f.write(reinterpret_cast<const char*>(frames[n % kDistinct].data()), static_cast<std::streamsize>(kFrameBytes));
  }
  double best_pipe = 1e30, best_file = 1e30;
  for (int i = 0; i < runs; ++i) {
    double file = run_from_file(raw, dir / "file.mp4");
    double pipe = run_encoder(frames, dir / "pipe.mp4");
    std::printf("run %d: encoder %.3f s, ffmpeg from raw file %.3f s\n", i + 1, pipe, file);
    best_pipe = std::min(best_pipe, pipe);
    best_file = std::min(best_file, file);
  }
  std::printf("%u frames %ux%u, mp4 libx264: encoder %.3f s, raw file %.3f s, ratio %.3f\n", kFrames, kW, kH, best_pipe,
              best_file, best_pipe / best_file);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
