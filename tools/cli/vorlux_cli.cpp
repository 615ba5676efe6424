// vorlux-cli: the back end driven by JSON lines, without a window.
//
// Builds the application state as the program's start-up does, prints
// {"event":"ready"}, then reads one request a line from standard input,
//   {"id": ANY, "cmd": "get_jobs", "args": {...}}
// and prints each answer on one line when it comes (not necessarily in
// request order):
//   {"id": ANY, "ok": true, "value": ...}   or   {"id": ANY, "ok": false, "error": "..."}
// At the end of input it runs the window-close path, waits for the answers
// still due and for running work to stop, prints {"event":"closed"} and
// exits. Folders follow HOME and the XDG variables, as in the program.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>

#include "commands/app_state.h"
#include "commands/dispatch.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/startup.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// How long the end of input waits for answers still due, and then for the
// work they started to stop.
constexpr auto kAnswerWait = 60s;
constexpr auto kDrainWait = 60s;

std::string dump(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

class Output {
 public:
  void line(const std::string& text) {
    std::lock_guard lock(mu_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  void answer(const std::string& id, bool ok, const std::string& payload) {
    if (ok) {
      line("{\"id\":" + id + ",\"ok\":true,\"value\":" + payload + "}");
    } else {
      line("{\"id\":" + id + ",\"ok\":false,\"error\":" + dump(json(payload)) + "}");
    }
  }

 private:
  std::mutex mu_;
};

class Pending {
 public:
  void add() {
    std::lock_guard lock(mu_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mu_);
    --count_;
    cv_.notify_all();
  }
  bool wait_zero(std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return count_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
};

}  // namespace

int main() {
  using namespace vorlux;
  std::signal(SIGPIPE, SIG_IGN);
  log::init_logging();
  VX_LOG_INFO(kLogTargetLib, "Mirel SWF to Video Converter starting...");
  std::unique_ptr<AppState> state = build_app_state(load_settings());
  {
    std::error_code ec;
    std::filesystem::create_directories(state->settings->snapshot().output_dir, ec);
  }

  Output out;
  Pending pending;
  out.line(R"({"event":"ready"})");

  std::string text;
  while (std::getline(std::cin, text)) {
    if (text.empty()) continue;
    json request = json::parse(text, nullptr, false);
    std::string id = "null";
    if (request.is_object() && request.contains("id")) id = dump(request["id"]);
    if (request.is_discarded() || !request.is_object()) {
      out.answer(id, false, "bad request: not a JSON object");
      continue;
    }
    auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) {
      out.answer(id, false, "bad request: \"cmd\" must be a string");
      continue;
    }
    json args = json::object();
    if (auto a = request.find("args"); a != request.end()) args = std::move(*a);
    pending.add();
    CommandCall call{cmd->get<std::string>(), std::move(args),
                     ReplyHandle([&out, &pending, id](bool ok, std::string payload) {
                       out.answer(id, ok, payload);
                       pending.done();
                     })};
    if (!invoke_handler(*state, std::move(call))) call.reply.error(not_found_text(call.name));
  }

  close_app_state(*state);
  pending.wait_zero(kAnswerWait);
  // A start still going through its ids may have started runs since.
  const auto rows = state->jobs.job_summaries();
  if (std::any_of(rows.begin(), rows.end(), [](const auto& r) { return job_status_is_active(r.status); })) {
    state->jobs.cancel_all_and_kill();
  }
  state->blocking->wait_idle(std::chrono::duration_cast<std::chrono::milliseconds>(kDrainWait));
  out.line(R"({"event":"closed"})");
  spdlog::shutdown();
  std::fflush(stdout);
  // Threads still inside the services are not waited for.
  std::_Exit(0);
}
