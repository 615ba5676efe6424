// Calls commands the way the shell does and waits for their answers: a home
// of its own (HOME and the XDG folders under a temporary folder), an
// AppState built from settings whose output folder lies there too.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <functional>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "commands/dispatch.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace vorlux::test {
// Writes `bytes` to `path`, creating its folder.
void write_file_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// Waits, polling, until `done` holds (at most `limit`, a hang guard).
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120));
}  // namespace vorlux::test

namespace vorlux::test {

struct Answer {
  bool ok = false;
  std::string payload;  // JSON text when ok, else the error text
  int count = 0;        // how often the call was answered
  nlohmann::json value() const { return nlohmann::json::parse(payload); }
};

// One call's answer, filled by its reply sink on whatever thread answers.
class PendingAnswer {
 public:
  ReplyHandle handle();
  // Waits for the first answer (at most `limit`, a guard against a hang).
  Answer wait(std::chrono::seconds limit = std::chrono::seconds(120));
  bool answered() const;
  int count() const;

 private:
  struct Slot {
    std::mutex mu;
    std::condition_variable cv;
    Answer answer;
  };
  std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};

class CommandHome {
 public:
  CommandHome();
  const std::filesystem::path& root() const { return tmp_.path(); }
  std::filesystem::path home() const { return tmp_.path() / "home"; }
  std::filesystem::path config() const { return tmp_.path() / "config"; }
  std::filesystem::path data() const { return tmp_.path() / "data"; }
  std::filesystem::path settings_file() const { return config() / "vorlux" / "vorlux.json"; }
  // The defaults of this home, output folder under it.
  AppSettings settings() const;

 private:
  TempDir tmp_;
  ScopedEnv env_;
};

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override { state_ = build_app_state(home_.settings(), hooks()); }
  // What the job manager is built with; the real run by default.
  virtual service::JobManagerHooks hooks() { return {}; }
  void TearDown() override { state_.reset(); }

  // Starts a call; the answer comes later.
  PendingAnswer start(const std::string& name, nlohmann::json args = nlohmann::json::object());
  // Calls and waits for the answer.
  Answer call(const std::string& name, nlohmann::json args = nlohmann::json::object());
  // Calls, expects success and returns the parsed value.
  nlohmann::json ok(const std::string& name, nlohmann::json args = nlohmann::json::object());
  // Calls, expects failure and returns the error text.
  std::string fails(const std::string& name, nlohmann::json args = nlohmann::json::object());

  AppState& state() { return *state_; }

  CommandHome home_;
  std::unique_ptr<AppState> state_;
};

}  // namespace vorlux::test
