// Shared by the encoder and conversion benchmarks: wall and processor time,
// the median of per-run ratios, the reference run they both compare
// against (FFmpeg encoding frames from a raw RGBA file with the very
// arguments the encoder passes when it reads them from its pipe), and the
// time of the output check.
// Benchmark code: a failure prints a line and ends the process.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/media/encoder_args.h"
#include "engine/media/hardware_encoders.h"
#include "platform/process.h"

namespace vorlux::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Processor seconds (user and system) used so far by this process
// (RUSAGE_SELF) or by its reaped children (RUSAGE_CHILDREN).
inline double cpu_seconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}
inline double total_cpu() { return cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN); }

struct Timing {
  double wall = 0;
  double cpu = 0;       // this process and its children
  double self_cpu = 0;  // this process alone, where a benchmark measures it
};

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// FFmpeg run with the arguments built for `config` and `hardware`, reading
// its frames from `raw` instead of the pipe.
inline Timing run_ffmpeg_from_raw(const media::EncoderConfig& config, media::HardwareEncoderState& hardware,
                                  const std::filesystem::path& raw) {
  auto args = media::build_ffmpeg_args(config, false, "ffmpeg", hardware);
  for (auto& a : args)
    if (a == "pipe:0") a = raw.string();
  platform::RunOptions opts;
  opts.capture_stderr = true;
  platform::RunOutput r;
  const double c0 = total_cpu();
  auto t0 = Clock::now();
  if (platform::run_and_collect("ffmpeg", args, opts, r) != 0 || !r.status.success()) {
    std::fprintf(stderr, "ffmpeg from file failed: %s\n", r.err.c_str());
    std::exit(1);
  }
  return {seconds_since(t0), total_cpu() - c0};
}

// Wall time of the output check the encoder runs after finishing: FFmpeg
// decoding the first video frame of `out`.
inline double time_check(const std::filesystem::path& out) {
  platform::RunOptions opts;
  opts.capture_stderr = true;
  platform::RunOutput r;
  auto t0 = Clock::now();
  (void)platform::run_and_collect("ffmpeg",
                                  {"-hide_banner", "-loglevel", "error", "-i", out.string(), "-map", "0:v:0",
                                   "-frames:v", "1", "-f", "null", "-"},
                                  opts, r);
  return seconds_since(t0);
}

}  // namespace vorlux::bench
