// The page interface under its heaviest answer: a 1280x720 PreviewFrame
// (its JSON form, about 10 MB) from a worker thread through the bridge into
// the page, which has the parsed record when the call's promise resolves.
// Runs a real window on a private Xvfb. Prints the median round trip and
// the share of it spent writing the frame's JSON.
//
//   bench_bridge [rounds]
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "platform/shell/shell.h"
#include "service/preview_frame.h"
#include "support/desktop_env.h"
#include "support/temp_dir.h"

// Times a page script that awaits one call after another while the main thread keeps GLib's main
// loop turning. main builds the frame, hands the shell a dispatcher, waits for the page to load
// and then runs the measuring script through run. The dispatcher starts a worker thread per call,
// which writes the JSON, notes how long that took and replies. Frame, timings and worker list are
// locals of main captured by reference, so they are declared before the shell and outlive it, and
// the workers are joined before the timings are read.
std::span<const vorlux::platform::shell::Asset> shell_bench_page();

namespace {

using namespace vorlux;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "bench_bridge: %s\n", why.c_str());
  std::exit(1);
}

// Tests pred before the clock, so a condition that already holds succeeds at once. The iteration
// does not block, which lets the deadline be noticed even when no event arrives. A pred that spins
// itself can overrun the limit, as the clock is read between its calls.
bool spin_until(const std::function<bool()>& pred, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// The callback writes to a local by reference, which holds because the function does not return
// before the callback has run: a timeout ends the process. A script error comes back as ordinary
// text starting with "error: ".
std::string run(platform::shell::ShellWindow& w, const std::string& body) {
  std::optional<std::string> out;
  w.run_script(body, [&](Result<std::string> r) { out = r.ok() ? r.value() : "error: " + r.error().display(); });
  if (!spin_until([&] { return out.has_value(); }, std::chrono::seconds(120))) die("script timed out");
  return *out;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  auto& desk = test::desktop();
  if (!desk.ok()) die(desk.error());

  service::PreviewFrame frame;
  frame.width = 1280;
  frame.height = 720;
  frame.frame = 42;
  frame.rgba.resize(std::size_t{1280} * 720 * 4);
  for (std::size_t i = 0; i < frame.rgba.size(); ++i) frame.rgba[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);

  std::vector<double> json_ms;
  test::TempDir tmp;
  platform::shell::ShellConfig config;
  config.window.title = "bridge benchmark";
  config.assets = shell_bench_page();
  config.website_data_dir = tmp / "webview";
  config.preview_dir = tmp / "preview";
  std::vector<std::thread> workers;
  config.dispatcher = [&](CommandCall call) {
    if (call.name != "get_preview_frame") return false;
    // Written and answered on a worker, as the preview command does.
    workers.emplace_back([&frame, &json_ms, reply = std::move(call.reply)]() mutable {
      const auto t0 = Clock::now();
      std::string text;
      service::append_json(text, frame);
      json_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      reply.ok_json(std::move(text));
    });
    return true;
  };
  auto shell = platform::shell::Shell::create(std::move(config));
  if (!shell) die(shell.error().display());
  shell.value()->start();
  auto* w = shell.value()->window("main");
  // An error text differs from "true", so a page that is not ready yet is asked again.
  if (!spin_until([&] { return run(*w, "return document.readyState === 'complete' && !!window.vorluxShell;") == "true"; },
                  std::chrono::seconds(60))) {
    die("page did not load");
  }

  // The first two calls warm up and are sliced off: 15 rounds make 17 calls and 15 times.
  const std::string result = run(*w,
      "const times = []; let check = 0;"
      "for (let i = 0; i < " + std::to_string(rounds + 2) + "; i++) {"
      "  const t0 = performance.now();"
      "  const f = await vorluxShell.call('get_preview_frame');"
      "  times.push(performance.now() - t0);"
      "  check = f.width * f.height + f.rgba.length + f.frame;"
      "}"
      "return {times: times.slice(2), check};");
  for (auto& t : workers) t.join();
  const auto v = nlohmann::json::parse(result, nullptr, false);
  if (v.is_discarded() || !v.contains("times")) die("bad result " + result.substr(0, 200));
  // For this frame the sum is 921600 + 3686400 + 42 = 4608042.
  if (v["check"] != 1280 * 720 + 1280 * 720 * 4 + 42) die("the page did not get the frame");
  std::vector<double> times = v["times"].get<std::vector<double>>();
  std::sort(times.begin(), times.end());
  std::sort(json_ms.begin(), json_ms.end());
  std::string text;
  service::append_json(text, frame);
  // With 15 times this is index 7, the eighth; an even count takes the upper of the middle two.
  const double median = times[times.size() / 2];
  std::printf("PreviewFrame 1280x720 (%.1f MB of JSON) through the bridge: median %.1f ms, min %.1f ms, max %.1f ms "
              "over %zu rounds; writing the JSON: median %.1f ms\n",
              static_cast<double>(text.size()) / 1e6, median, times.front(), times.back(), times.size(),
              json_ms[json_ms.size() / 2]);
  return 0;
}
