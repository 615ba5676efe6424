// Job manager overhead: N jobs of one movie converted to MP4 through the
// manager (limit N, started by start_all_jobs) against N run_conversion
// calls on plain threads, for N = 1, 2, 4 ... up to the core count. The
// goal is that the manager costs at most 5 % in jobs per minute at any N.
//
//   bench_jobs [runs] [frames]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "core/settings_holder.h"
#include "engine/conversion/conversion.h"
#include "service/job_manager.h"
#include "unit/engine/conversion/movie_fixture.h"

namespace {

using namespace vorlux;
using namespace vorlux::bench;
namespace fs = std::filesystem;

constexpr std::uint16_t kWidth = 640, kHeight = 360, kFps = 30;

ConvertSettings mp4_settings() {
  ConvertSettings s;
  s.output_format = OutputFormat::Mp4;
  s.quality = 80;
  return s;
}

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

// N conversions at once on plain threads; wall seconds.
double plain_threads(const std::vector<std::uint8_t>& movie, const fs::path& dir, unsigned n) {
  AppSettings app = AppSettings::make_default();
  app.output_dir = dir;
  auto t0 = Clock::now();
  std::vector<std::thread> threads;
  std::vector<int> ok(n, 0);
  for (unsigned i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      pipeline::ControlFlags flags;
      auto r = pipeline::run_conversion(flags, movie, "plain", mp4_settings(), app,
                                        dir / ("plain_" + std::to_string(i) + ".mp4"), {});
      ok[i] = r.ok();
    });
  }
  for (auto& t : threads) t.join();
  const double wall = seconds_since(t0);
  for (int v : ok)
    if (!v) fail("plain conversion failed");
  return wall;
}

// N jobs through the manager; wall seconds from start_all_jobs until every
// run thread has ended.
double through_manager(const fs::path& movie_file, const fs::path& dir, unsigned n) {
  AppSettings app = AppSettings::make_default();
  app.output_dir = dir;
  app.max_concurrent_jobs = n;
  SharedSettings settings = make_shared_settings(app);
  std::mutex mu;
  std::vector<std::thread> threads;
  service::JobManagerHooks hooks;
  hooks.launch = [&](std::function<void()> task) {
    std::lock_guard l(mu);
    threads.emplace_back(std::move(task));
  };
  service::JobManager m(settings, hooks);
  for (unsigned i = 0; i < n; ++i)
    if (!m.add_job(movie_file, mp4_settings())) fail("add_job failed");
  auto t0 = Clock::now();
  m.start_all_jobs();
  {
    std::lock_guard l(mu);
    for (auto& t : threads) t.join();
  }
  const double wall = seconds_since(t0);
  for (const auto& row : m.job_summaries())
    if (row.status != JobStatus::Completed) fail("job did not complete");
  return wall;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 2;
  const auto frames = static_cast<std::uint16_t>(argc > 2 ? std::atoi(argv[2]) : 300);
  const unsigned cores = std::thread::hardware_concurrency();
  const fs::path dir = fs::temp_directory_path() / ("bench_jobs_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto movie = pipeline::test::color_movie(kWidth, kHeight, kFps, frames, test::Packing::Zlib);
  const fs::path movie_file = dir / "movie.swf";
  std::ofstream(movie_file, std::ios::binary)
      .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));

  std::printf("%u x %u, %u frames to MP4, %d run(s) each, %u cores\n", kWidth, kHeight, frames, runs, cores);
  std::printf("%4s %14s %14s %8s\n", "N", "plain jobs/min", "manager j/min", "dearer");
  std::vector<unsigned> ns;
  for (unsigned n = 1; n < cores; n *= 2) ns.push_back(n);
  ns.push_back(cores);
  for (unsigned n : ns) {
    std::vector<double> plain, managed;
    for (int r = 0; r < runs; ++r) {  // alternate, so drift hits both alike
      plain.push_back(plain_threads(movie, dir, n));
      managed.push_back(through_manager(movie_file, dir / ("m" + std::to_string(n) + "_" + std::to_string(r)), n));
    }
    const double p = 60.0 * n / median(plain), m = 60.0 * n / median(managed);
    std::printf("%4u %14.1f %14.1f %7.1f%%\n", n, p, m, (p / m - 1.0) * 100.0);
    std::fflush(stdout);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
