// The programs run as a user would run them: under the private desktop,
// with a fresh home of their own, their log read afterwards.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "support/desktop_env.h"
#include "support/temp_dir.h"

namespace vorlux::test {

// One run of a program with its own HOME and XDG folders (under `home`).
class ProgramRun {
 public:
  ProgramRun(const std::string& program, const std::filesystem::path& home,
             std::vector<std::string> extra_env = {});
  ~ProgramRun();

  bool started() const { return child_.started(); }
  std::uint32_t pid() const { return child_.pid(); }
  // Waits for the exit; none after the limit.
  std::optional<platform::ExitStatus> wait(std::chrono::milliseconds limit);

  // Test-hooks build only: one operation of the control channel; the
  // answer's object, or {"ok":false,"error":"timed out"}.
  nlohmann::json control(nlohmann::json request,
                         std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  platform::Child child_;
  platform::UniqueFd out_;
  std::string buffered_;
  int next_id_ = 1;
};

// The X11 window whose name is `title` and that is viewable, or 0.
unsigned long find_viewable_window(const std::string& title);
// Sends WM_DELETE_WINDOW, as a window manager's close button would.
bool send_close_request(unsigned long window);

// The log file of a run with that home.
std::filesystem::path log_file(const std::filesystem::path& home);
std::string read_text(const std::filesystem::path& path);

}  // namespace vorlux::test
