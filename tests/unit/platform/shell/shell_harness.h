// A real shell window in this test process, on the private desktop, with a
// scripted dispatcher and scripted dialogs. Every call waits by running the
// GTK main loop on this (the main) thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shell/shell.h"
#include "support/desktop_env.h"
#include "support/temp_dir.h"

std::span<const vorlux::platform::shell::Asset> shell_test_page();
std::span<const vorlux::platform::shell::Asset> vorlux_ui_assets();

namespace vorlux::test {

// Answers given by the test instead of a person.
class ScriptedDialogs final : public platform::shell::DialogHost {
 public:
  std::optional<std::vector<std::string>> open_answer;
  bool confirm_answer = true;
  std::vector<platform::shell::OpenDialogOptions> opened;
  std::vector<std::string> confirmed;

  void open(GtkWindow*, const platform::shell::OpenDialogOptions& options, OpenDone done) override {
    opened.push_back(options);
    done(open_answer);
  }
  void confirm(GtkWindow*, const std::string& message, std::function<void(bool)> done) override {
    confirmed.push_back(message);
    done(confirm_answer);
  }
  std::vector<std::string> messages;
  void message(GtkWindow*, const std::string& text) override { messages.push_back(text); }
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates and starts the shell; SetUp calls it with the test page.
  void open_shell(std::span<const platform::shell::Asset> assets,
                  std::shared_ptr<platform::shell::DialogHost> dialogs = nullptr);
  void close_shell();

  // Runs the main loop until `pred` holds or the limit passes.
  bool spin_until(const std::function<bool()>& pred,
                  std::chrono::milliseconds limit = std::chrono::seconds(30));
  void spin_for(std::chrono::milliseconds how_long);
  // The awaited value of an async function body, as JSON text, or
  // "error: <message>" when it threw.
  std::string eval(const std::string& body);
  void wait_for_page();

  platform::shell::ShellWindow& window() { return *shell_->window("main"); }

  // Dispatcher behaviour: echo, fail, later (kept in `held_`), worker.
  bool dispatch(CommandCall call);

  TempDir tmp_;
  std::filesystem::path preview_dir_;
  std::unique_ptr<platform::shell::Shell> shell_;
  std::shared_ptr<ScriptedDialogs> dialogs_ = std::make_shared<ScriptedDialogs>();
  std::vector<std::string> events_;  // "main:close", "main:destroyed"
  std::vector<std::string> calls_;   // names as dispatched
  std::mutex held_mu_;
  std::deque<ReplyHandle> held_;
  std::vector<std::thread> workers_;
};

}  // namespace vorlux::test
