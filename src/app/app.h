// The program: start-up, the window, the event loop and the end.
//
// run() performs the start-up steps in order on the main thread (log,
// settings, services, the shell), hands the main thread to the shell's
// event loop and, when the window is gone, flushes the log and ends the
// process with exit code 0 without waiting for any other thread. A command
// may ask for the end (the install of an update): the window then closes
// as on the window manager's request, the close path included, and the
// process ends with the code asked for. A fatal
// error (no log file, no display, a shell that cannot be built) writes its
// message to standard error and ends the process with exit code 101.
#pragma once

#include <filesystem>

namespace vorlux {
struct AppState;
}

namespace vorlux::platform::shell {
class Shell;
struct ShellConfig;
}  // namespace vorlux::platform::shell

namespace vorlux::app {

// What the test-hooks build adds to the program; the program itself passes
// none.
class AppHooks {
 public:
  virtual ~AppHooks() = default;
  // The commands' state, before the first command.
  virtual void configure_state(AppState&) {}
  // The shell's configuration, before the shell is built.
  virtual void configure(platform::shell::ShellConfig& config) = 0;
  // Right after setup_app, on the main thread.
  virtual void after_setup(platform::shell::Shell& shell) = 0;
};

[[noreturn]] void run(AppHooks* hooks = nullptr);

// <local data>/vorlux: the web view's data and the preview folder live here.
std::filesystem::path local_vorlux_dir();

}  // namespace vorlux::app
