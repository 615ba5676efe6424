// The programs run as a user would run them: under the private desktop,
// with a fresh home of their own, their log read afterwards.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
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
// Every such window, in the order of the window tree.
std::vector<unsigned long> viewable_windows(const std::string& title);
// The two parts of a window's X11 class (WM_CLASS), instance name first;
// empty when the window is gone or has none.
std::pair<std::string, std::string> window_class(unsigned long window);
// Sends WM_DELETE_WINDOW, as a window manager's close button would.
bool send_close_request(unsigned long window);

// The window title, and the two log lines of the start and the close.
inline constexpr const char* kTitle = "Mirel SWF to Video Converter";
// The application identifier: the window class and the desktop entry's name.
inline constexpr const char* kAppIdentifier = "com.quostra.mirelvorlux";
inline constexpr const char* kStartLine = "INFO vorlux_lib] Mirel SWF to Video Converter starting...";
inline constexpr const char* kCloseLine = "INFO vorlux_lib] Window closing, cancelling all running jobs...";

// Runs of the test-hooks build, each test with a fresh home.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Starts the hooks build and waits until its page is ready.
  std::unique_ptr<ProgramRun> start_hooked(std::vector<std::string> extra_env = {});
  // The awaited value of an async function body run in the page.
  nlohmann::json script(ProgramRun& run, const std::string& body);
  // A command called from the page through vorluxShell.call, settled:
  // {"ok":true,"value":V} or {"ok":false,"error":E,"type":typeof E}.
  nlohmann::json call(ProgramRun& run, const std::string& name, const nlohmann::json& args);
  // Waits until the page has loaded again after a reload.
  void wait_for_page(ProgramRun& run);
  // add_files of one movie, then its settings (`format`, quality 80, output
  // into `out_dir`); the new job's id.
  std::string add_job(ProgramRun& run, const std::filesystem::path& movie, const std::filesystem::path& out_dir,
                      const std::string& format = "mp4");
  // The job's record as get_job_detail answers it.
  nlohmann::json job(ProgramRun& run, const std::string& id);
  // A close request through the control channel; the program must exit 0.
  void close_and_expect_exit(ProgramRun& run);

  TempDir tmp_;
  std::filesystem::path home_;
};

// A movie of `frames` frames at 10 fps on a 0x336699 stage of 550 x 400,
// with stream sound (a tone, 5512 Hz mono PCM) in its first `sound_frames`.
std::vector<std::uint8_t> sound_movie(std::uint16_t frames, std::uint16_t sound_frames);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The log file of a run with that home.
std::filesystem::path log_file(const std::filesystem::path& home);
std::string read_text(const std::filesystem::path& path);

}  // namespace vorlux::test
