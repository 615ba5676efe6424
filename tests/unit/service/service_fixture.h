// Shared pieces of the service tests: a job manager over a temporary
// output folder with an injected run, clock, sleep and launcher.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/settings_holder.h"
#include "service/job_manager.h"
#include "support/temp_dir.h"
#include "unit/engine/conversion/movie_fixture.h"

namespace vorlux::service::test {

namespace fs = std::filesystem;

inline void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A job's settings as the import commands give them, in format `f`.
inline ConvertSettings job_settings(OutputFormat f = OutputFormat::Mp4, std::optional<fs::path> dir = std::nullopt) {
  ConvertSettings s;
  s.output_format = f;
  s.quality = 80;
  s.output_dir = std::move(dir);
  return s;
}

// One call of the injected run function, held until the test answers it.
struct RunCall {
  pipeline::ControlFlags flags;
  std::string stem;
  ConvertSettings settings;
  AppSettings app;
  std::optional<fs::path> output;
  pipeline::ProgressCallback progress;
  std::promise<Result<fs::path>> result;
  std::size_t byte_count = 0;
};

// A run function whose calls wait for the test: next() hands the next call
// over, and the call returns what the test puts into its `result`.
class RunScript {
 public:
  RunFunction function() {
    return [this](const pipeline::ControlFlags& flags, std::vector<std::uint8_t> bytes, std::string stem,
                  ConvertSettings settings, const AppSettings& app, std::optional<fs::path> output,
                  pipeline::ProgressCallback progress) -> Result<fs::path> {
      auto call = std::make_shared<RunCall>();
      call->flags = flags;
      call->stem = std::move(stem);
      call->settings = std::move(settings);
      call->app = app;
      call->output = std::move(output);
      call->progress = std::move(progress);
      call->byte_count = bytes.size();
      if (responder_) return responder_(*call);
      auto fut = call->result.get_future();
      {
        std::lock_guard l(mu_);
        if (released_) return AppError::pipeline("test over");
        calls_.push_back(call);
        all_.push_back(call);
      }
      cv_.notify_all();
      return fut.get();
    };
  }
  // Calls answered at once by `r` instead of waiting for the test.
  void respond_with(std::function<Result<fs::path>(RunCall&)> r) { responder_ = std::move(r); }
  // Answers every waiting call and every later one, so that a failed test
  // ends instead of waiting for its runs.
  void release_all() {
    std::lock_guard l(mu_);
    released_ = true;
    for (auto& c : all_) {
      try {
        c->result.set_value(AppError::pipeline("test over"));
      } catch (const std::future_error&) {
        // answered by the test already
      }
    }
    calls_.clear();
    all_.clear();
  }
  // The next call made (waits for it).
  std::shared_ptr<RunCall> next() {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return !calls_.empty(); });
    auto c = calls_.front();
    calls_.pop_front();
    return c;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<RunCall>> calls_;
  std::vector<std::shared_ptr<RunCall>> all_;  // every call made, answered or not
  std::function<Result<fs::path>(RunCall&)> responder_;
  bool released_ = false;
};

// Run threads the test joins.
class Launcher {
 public:
  ~Launcher() { join_all(); }
  std::function<void(std::function<void()>)> function() {
    return [this](std::function<void()> task) {
      std::lock_guard l(mu_);
      threads_.emplace_back(std::move(task));
    };
  }
  void join_all() {
    for (;;) {
      std::thread t;
      {
        std::lock_guard l(mu_);
        if (threads_.empty()) return;
        t = std::move(threads_.front());
        threads_.pop_front();
      }
      t.join();
    }
  }

 private:
  std::mutex mu_;
  std::deque<std::thread> threads_;
};

// A fixed clock: 2026-03-04 05:06:07 UTC plus `nanos`.
inline std::chrono::system_clock::time_point fixed_time(long long nanos = 0) {
  using namespace std::chrono;
  return system_clock::time_point(duration_cast<system_clock::duration>(seconds(1772600767) + nanoseconds(nanos)));
}

class ServiceTest : public ::testing::Test {
 protected:
  ~ServiceTest() override {
    script_.release_all();
    launcher_.join_all();
  }
  ServiceTest() {
    fs::create_directories(out_dir_);
    AppSettings s = AppSettings::make_default();
    s.output_dir = out_dir_;
    s.max_concurrent_jobs = 1;
    settings_ = make_shared_settings(s);
  }

  // A small movie file of `frames` frames named `name` in the input folder.
  fs::path movie(const std::string& name = "movie.swf", std::uint16_t frames = 3) {
    fs::create_directories(in_dir_);
    const fs::path p = in_dir_ / name;
    write_bytes(p, pipeline::test::color_movie(32, 24, 10, frames));
    return p;
  }

  // Hooks with the scripted run, the fixed clock, counted sleeps and
  // joined threads; `inline_runs` runs each task on the starting thread.
  JobManagerHooks hooks(bool inline_runs = false) {
    JobManagerHooks h;
    h.run = script_.function();
    h.now = [] { return fixed_time(); };
    h.sleep = [this](std::chrono::milliseconds d) {
      std::lock_guard l(sleep_mu_);
      sleeps_.push_back(d);
      if (on_sleep_) on_sleep_();
    };
    if (inline_runs) {
      h.launch = [](std::function<void()> task) { task(); };
    } else {
      h.launch = launcher_.function();
    }
    return h;
  }

  JobManager manager(std::uint64_t limit = 1, bool inline_runs = false) {
    settings_->lock()->max_concurrent_jobs = limit;
    return JobManager(settings_, hooks(inline_runs));
  }

  std::vector<std::chrono::milliseconds> sleeps() {
    std::lock_guard l(sleep_mu_);
    return sleeps_;
  }

  vorlux::test::TempDir dir_;
  fs::path in_dir_ = dir_ / "in";
  fs::path out_dir_ = dir_ / "out";
  SharedSettings settings_;
  RunScript script_;
  Launcher launcher_;  // declared after script_: joined first
  std::mutex sleep_mu_;
  std::vector<std::chrono::milliseconds> sleeps_;
  std::function<void()> on_sleep_;
};

}  // namespace vorlux::service::test
