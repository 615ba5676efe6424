// A private desktop for window tests: an own Xvfb (display chosen by the
// server through -displayfd; no reset when its last client leaves, so a
// test's own short connections never pull it from under a program), a temporary HOME with its XDG folders, and a
// fake "xdg-open" first on PATH that appends one line per run to a log:
// the number of its arguments, "|", then the first argument.
//
// One per test process, made by the first call of `desktop()` and kept to
// the process's end, when the server is killed and the folder removed. A
// test process that crashes or is killed takes the server with it (the
// kernel's parent-death signal, bound to the thread that started it: call
// `desktop()` first on the main thread). Not thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorlux::test {

class DesktopEnv {
 public:
  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path data_home() const { return home_ / "data"; }
  std::filesystem::path config_home() const { return home_ / "config"; }
  const std::string& display() const { return display_; }
  // Lines the fake opener logged so far.
  std::vector<std::string> opened_links() const;
  std::filesystem::path opener_log() const { return home_ / "opened.log"; }
  std::filesystem::path bin_dir() const { return home_ / "bin"; }

  // Whether the server is up; false (with a reason) when Xvfb is missing.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  friend DesktopEnv& desktop();
  DesktopEnv();
  ~DesktopEnv();
  std::filesystem::path home_;
  std::string display_;
  std::string error_;
};

// Starts the desktop once and sets DISPLAY, HOME, XDG_*, PATH and the quiet
// GTK settings in this process's environment.
DesktopEnv& desktop();

}  // namespace vorlux::test
