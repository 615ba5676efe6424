// Commands through the dispatcher, as the page calls them: the preview
// picture of a 1280x720 movie (rendering, scaling and its JSON of 3.7
// million numbers) and the job list of 1,000 jobs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "commands/app_state.h"
#include "commands/dispatch.h"
#include "support/temp_dir.h"
#include "unit/engine/conversion/movie_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Both benchmarks set up a home and a state, send one untimed command to load their data, then
// time a second command over and over. call makes the asynchronous reply look like a plain
// function result, so an iteration lasts from the request until the answer is there. A failed
// set-up command skips the benchmark with the reply's payload as its message.
constexpr int kJobs = 1000;

struct Answer {
  bool ok = false;
  std::string payload;
};

// The promise is shared because the reply callback may run on another thread and must keep it
// alive. A promise takes one value, so a command may be answered once. A name no handler takes is
// answered here with an error; without that, get would wait forever.
Answer call(vorlux::AppState& state, const std::string& name, json args = json::object()) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  vorlux::CommandCall c{name, std::move(args), vorlux::ReplyHandle([promise](bool ok, std::string payload) {
                          promise->set_value(Answer{ok, std::move(payload)});
                        })};
  if (!vorlux::invoke_handler(state, std::move(c))) c.reply.error(vorlux::not_found_text(name));
  return future.get();
}

// A home of its own for the settings, the log and the preview sound.
struct Home {
  // The temporary directory is a member, so it exists before this body runs. The variables are set
  // for the whole process, hence a Home must come before the state that is built under it.
  Home() {
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  }
  std::unique_ptr<vorlux::AppState> state() {
    vorlux::AppSettings s = vorlux::AppSettings::make_default();
    s.output_dir = dir.path() / "out";
    return vorlux::build_app_state(s);
  }
  fs::path movie(const std::string& name, std::uint16_t w, std::uint16_t h, std::uint16_t frames) {
    const fs::path p = dir.path() / name;
    const auto bytes = vorlux::pipeline::test::color_movie(w, h, 10, frames);
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // its path is returned.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  vorlux::test::TempDir dir;
};

void BM_GetPreviewFrame(benchmark::State& st) {
  Home home;
  auto state = home.state();
  const Answer loaded = call(*state, "load_preview", {{"path", home.movie("hd.swf", 1280, 720, 10).string()}});
  if (!loaded.ok) {
    st.SkipWithError(loaded.payload.c_str());
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : st) {
    Answer a = call(*state, "get_preview_frame");
    bytes = a.payload.size();
    benchmark::DoNotOptimize(a.payload.data());
  }
  st.counters["reply_bytes"] = static_cast<double>(bytes);
}
// Real time is used because a wait for a reply from another thread would hardly show in this
// thread's processor time.
BENCHMARK(BM_GetPreviewFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetJobs(benchmark::State& st) {
  Home home;
  auto state = home.state();
  const std::string movie = home.movie("small.swf", 32, 32, 2).string();
  // One small file on disk serves all 1,000 entries, as the same path is repeated.
  json paths = json::array();
  for (int i = 0; i < kJobs; ++i) paths.push_back(movie);
  const Answer added = call(*state, "add_files", {{"paths", paths}});
  if (!added.ok) {
    st.SkipWithError(added.payload.c_str());
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : st) {
    Answer a = call(*state, "get_jobs");
    bytes = a.payload.size();
    benchmark::DoNotOptimize(a.payload.data());
  }
  st.counters["jobs"] = kJobs;
  st.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetJobs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
