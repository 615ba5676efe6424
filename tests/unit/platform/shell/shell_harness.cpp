/*
 * Runs a shell window inside the test process and drives it from the test's own thread. Opening a
 * shell wires its callbacks to the fixture and waits until the page is ready; after that, scripts
 * go in through eval and page commands come back through dispatch. Waiting is done by turning the
 * GTK main loop, because page answers and window events are delivered there. Closing drops the
 * held replies first, then the shell.
 */
#include "shell_harness.h"

#include <gtk/gtk.h>

#include <memory>
#include <random>
#include <thread>

namespace vorlux::test {

using platform::shell::Shell;
using platform::shell::ShellConfig;
using platform::shell::WindowEvent;

void ShellTest::SetUp() {
  auto& env = desktop();
  ASSERT_TRUE(env.ok()) << env.error();
  preview_dir_ = env.data_home() / "vorlux" / "preview";
  std::filesystem::create_directories(preview_dir_);
  open_shell(shell_test_page());
}

void ShellTest::TearDown() {
  // Workers own reply handles, so they finish before the shell goes. Destroying a thread that was
  // not joined would also end the process.
  for (auto& t : workers_) t.join();
  workers_.clear();
  close_shell();
}

void ShellTest::open_shell(std::span<const platform::shell::Asset> assets,
                           std::shared_ptr<platform::shell::DialogHost> dialogs) {
  ShellConfig config;
  config.window.title = "Shell test";
  config.assets = assets;
  config.website_data_dir = tmp_.path() / "webview";
  config.preview_dir = preview_dir_;
  config.dispatcher = [this](CommandCall call) { return dispatch(std::move(call)); };
  config.on_window_event = [this](Shell&, const std::string& label, WindowEvent e) {
    events_.push_back(label + (e == WindowEvent::CloseRequested ? ":close" : ":destroyed"));
  };
  config.dialogs = dialogs ? dialogs : dialogs_;
  auto shell = Shell::create(std::move(config));
  ASSERT_TRUE(shell.ok()) << shell.error().display();
  shell_ = std::move(shell).value();
  shell_->start();
  wait_for_page();
}

void ShellTest::close_shell() {
  {
    std::lock_guard lock(held_mu_);
    held_.clear();
  }
  shell_.reset();
  spin_for(std::chrono::milliseconds(50));
}

bool ShellTest::spin_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so one that becomes true during the last wait still
  // counts.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Wakes at least every 20 ms, so a condition set by another thread is seen.
    bool fired = false;
    const guint tick = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
          *static_cast<bool*>(data) = true;
          return G_SOURCE_REMOVE;
        },
        &fired);
    g_main_context_iteration(nullptr, TRUE);
    // The timer points at a local flag, so it must not outlive this turn. Once fired it has
    // removed itself, and removing it again would make GLib complain.
    if (!fired) g_source_remove(tick);
  }
  return true;
}

void ShellTest::spin_for(std::chrono::milliseconds how_long) {
  const auto until = std::chrono::steady_clock::now() + how_long;
  // The doubled limit is only a backstop: 50 ms of waiting gets a 100 ms limit, so the condition
  // ends the loop.
  spin_until([&] { return std::chrono::steady_clock::now() >= until; }, how_long * 2);
}

std::string ShellTest::eval(const std::string& body) {
  auto* w = shell_ ? shell_->window("main") : nullptr;
  if (!w) return "error: no window";
  // The answer may come after the limit, or when the window goes: it lands
  // in shared state, never in this returned frame.
  auto out = std::make_shared<std::optional<std::string>>();
  w->run_script(body, [out](Result<std::string> r) {
    *out = r.ok() ? r.value() : "error: " + r.error().display();
  });
  if (!spin_until([&] { return out->has_value(); })) return "error: timed out";
  return **out;
}

void ShellTest::wait_for_page() {
  ASSERT_TRUE(spin_until([&] {
    // While the page loads, eval may return an error text; that is simply not "true", and the next
    // turn asks again.
    return eval("return document.readyState === 'complete' && !!window.vorluxShell;") == "true";
  })) << "the page did not load";
}

bool ShellTest::dispatch(CommandCall call) {
  calls_.push_back(call.name);
  if (call.name == "echo") {
    call.reply.ok_json(call.args.dump());
  } else if (call.name == "raw") {
    call.reply.ok_json(call.args.at("text").get<std::string>());
  } else if (call.name == "fail") {
    call.reply.error(call.args.value("text", "failed"));
  } else if (call.name == "later") {
    std::lock_guard lock(held_mu_);
    held_.push_back(std::move(call.reply));
  } else if (call.name == "worker") {
    // Answered from a thread of its own after a random short pause, twice.
    const int i = call.args.at("i").get<int>();
    // The fixed seed gives the same series of pauses in each run, from 0 to 2999 microseconds.
    static std::mt19937 rng(7);
    const int pause_us = static_cast<int>(rng() % 3000);
    workers_.emplace_back([reply = std::move(call.reply), i, pause_us]() mutable {
      std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
      reply.ok_json(std::to_string(i));
      // The negated number makes it visible if the second answer ever replaces the first.
      reply.ok_json(std::to_string(-i));
    });
  } else {
    // Tells the shell that the name is unknown; the call is still recorded in calls_.
    return false;
  }
  return true;
}

}  // namespace vorlux::test
