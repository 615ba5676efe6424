// Encoder throughput: 600 generated 1280x720 RGBA frames piped through
// FfmpegEncoder, copied (encode_frame) and lent (encode_lent_frame, each
// frame first copied into a buffer the encoder handed back, as render
// workers draw into them), against FFmpeg reading the same frames from a raw
// file with the same arguments. Prints the times and ratios over a few runs.
//
//   bench_encoder [runs]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench_timing.h"
#include "engine/media/encoder.h"

namespace {

using namespace vorlux;
using namespace vorlux::bench;

// Compares three ways of feeding the same frames to FFmpeg: copied through the encoder, lent to
// it, and read from a raw file. main builds 60 distinct frames once and cycles through them, both
// in memory and in the file, so drawing them is in no timing. A pass makes one file run and then
// one encoder run of either kind, and both ratios of that pass divide by the same file run. config
// and an identical hardware preset keep the encoding settings equal on all sides.
constexpr std::uint32_t kW = 1280, kH = 720, kFrames = 600, kDistinct = 60;
// Widened to size_t before multiplying; the result is 3686400 bytes a frame, so the raw file takes
// about 2.2 GB.
constexpr std::size_t kFrameBytes = std::size_t{kW} * kH * 4;

// The pictures move from frame to frame, so the encoder has real work to do. All 60 stay in
// memory, about 221 MB.
std::vector<std::vector<std::uint8_t>> make_frames() {
  std::vector<std::vector<std::uint8_t>> frames(kDistinct, std::vector<std::uint8_t>(kFrameBytes));
  for (std::uint32_t n = 0; n < kDistinct; ++n) {
    auto& f = frames[n];
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x) {
        std::uint8_t* p = &f[(std::size_t{y} * kW + x) * 4];
        // Shifts the picture 12 pixels left and 5 up per frame, wrapping at the edges: x = 1279 in
        // frame 1 gives 1291 % 1280 = 11.
        const std::uint32_t cx = (x + n * 12) % kW, cy = (y + n * 5) % kH;
        const bool box = cx > 400 && cx < 700 && cy > 200 && cy < 450;
        // Outside the box the ramp peaks at 1279 * 255 / 1280 = 254, so the cast loses nothing.
        p[0] = box ? 240 : static_cast<std::uint8_t>(cx * 255 / kW);
        p[1] = box ? 40 : static_cast<std::uint8_t>(cy * 255 / kH);
        // A checkerboard of 32-pixel squares; adding n swaps its two shades on each new frame.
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

// The clock starts before the encoder does and stops after finish_encoding, so start-up and
// flushing count. The closing processor reading must also come that late, since a child's time is
// added once it has been reaped. hw is declared before the encoder because env passes a pointer to
// it.
Timing run_encoder(const std::vector<std::vector<std::uint8_t>>& frames, const std::filesystem::path& out,
                   bool lend) {
  media::HardwareEncoderState hw;
  media::HardwareEncoderState::preset(hw, {});  // software, as the reference run
  media::EncoderEnvironment env;
  env.hardware = &hw;
  const double c0 = total_cpu(), s0 = cpu_seconds(RUSAGE_SELF);
  auto t0 = Clock::now();
  auto enc = media::FfmpegEncoder::start(config(out), AppSettings{}, env);
  if (!enc.ok()) {
    std::fprintf(stderr, "start: %s\n", enc.error().display().c_str());
    std::exit(1);
  }
  // Pool of returned buffers; a new one is allocated when the encoder has given none back.
  std::vector<std::vector<std::uint8_t>> spare;
  for (std::uint32_t n = 0; n < kFrames; ++n) {
    Status st;
    if (lend) {
      while (auto back = enc->reclaim()) spare.push_back(std::move(*back));
      std::vector<std::uint8_t> buffer = spare.empty() ? std::vector<std::uint8_t>(kFrameBytes) : std::move(spare.back());
      // The move above left an empty vector at the back of the pool, and this drops it. With an
      // empty pool nothing was taken, so nothing is popped.
      if (!spare.empty()) spare.pop_back();
      // The copy does not resize, so a reclaimed buffer must still hold kFrameBytes bytes.
      std::memcpy(buffer.data(), frames[n % kDistinct].data(), kFrameBytes);
      st = enc->encode_lent_frame(std::move(buffer));
    } else {
      st = enc->encode_frame(frames[n % kDistinct]);
    }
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
  return {seconds_since(t0), total_cpu() - c0, cpu_seconds(RUSAGE_SELF) - s0};
}

Timing run_from_file(const std::filesystem::path& raw, const std::filesystem::path& out) {
  media::HardwareEncoderState hw;
  media::HardwareEncoderState::preset(hw, {});
  return run_ffmpeg_from_raw(config(out), hw, raw);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  auto dir = std::filesystem::temp_directory_path() / ("vorlux-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto raw = dir / "frames.rgba";
  const auto frames = make_frames();
  {
    // The block closes the stream, which flushes the file before FFmpeg reads it.
    std::ofstream f(raw, std::ios::binary);
    for (std::uint32_t n = 0; n < kFrames; ++n)
      f.write(reinterpret_cast<const char*>(frames[n % kDistinct].data()), static_cast<std::streamsize>(kFrameBytes));
  }
  // Runs alternate, so a load change on a shared machine hits both sides;
  // the median of the per-pair ratios is the figure to quote.
  double best_pipe[2] = {1e30, 1e30}, best_file = 1e30;
  std::vector<double> ratios[2], cpu_ratios[2];
  const char* kinds[2] = {"copied", "lent"};
  for (int i = 0; i < runs; ++i) {
    Timing file = run_from_file(raw, dir / "file.mp4");
    best_file = std::min(best_file, file.wall);
    for (int lend = 0; lend < 2; ++lend) {
      Timing pipe = run_encoder(frames, dir / "pipe.mp4", lend == 1);
      std::printf("run %d: encoder, frames %s, %.3f s (cpu %.2f s, %.2f s of it here), ffmpeg from raw file %.3f s "
                  "(cpu %.2f s), ratio %.3f\n",
                  i + 1, kinds[lend], pipe.wall, pipe.cpu, pipe.self_cpu, file.wall, file.cpu, pipe.wall / file.wall);
      best_pipe[lend] = std::min(best_pipe[lend], pipe.wall);
      // An encoder run of 3.3 s against a file run of 3.0 s gives 1.1; above 1 means the pipe
      // costs more.
      ratios[lend].push_back(pipe.wall / file.wall);
      cpu_ratios[lend].push_back(pipe.cpu / file.cpu);
    }
  }
  // The encoder's time includes the output check that finishing runs.
  const double check = time_check(dir / "pipe.mp4");
  // The best-of ratio may set times from different passes against each other, while the medians
  // stay within a pass. At least one run is made, so the medians have values to work on.
  for (int lend = 0; lend < 2; ++lend) {
    std::printf("%u frames %ux%u, mp4 libx264, frames %s: best encoder %.3f s, best raw file %.3f s, best-of ratio "
                "%.3f, median pair ratio %.3f, median processor-time ratio %.3f; output check %.3f s of the "
                "encoder's time\n",
                kFrames, kW, kH, kinds[lend], best_pipe[lend], best_file, best_pipe[lend] / best_file,
                median(ratios[lend]), median(cpu_ratios[lend]), check);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
