/*
 * Builds a temporary home folder with a logging xdg-open script, starts Xvfb, reads the display
 * number from its output and then points the process environment at both. The environment changes
 * only after the server has answered, so a failed start leaves it as it was, with the reason in
 * error_. The server handle lives in a function static, which the destructor empties before it
 * removes the folder.
 */
#include "support/desktop_env.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/process.h"

namespace vorlux::test {

namespace fs = std::filesystem;

namespace {

constexpr int kDisplayWaitMs = 20000;

// Killed and reaped with the process's static objects.
std::unique_ptr<platform::Child>& server() {
  static std::unique_ptr<platform::Child> child;
  return child;
}

}  // namespace

DesktopEnv::DesktopEnv() {
  std::string tmpl = (fs::temp_directory_path() / "vorlux-desktop-XXXXXX").string();
  // mkdtemp writes the real folder name over the X characters, so it needs a writable string.
  if (!mkdtemp(tmpl.data())) {
    error_ = "mkdtemp failed";
    return;
  }
  home_ = tmpl;
  for (const char* sub : {"data", "config", "cache", "runtime", "bin"}) fs::create_directories(home_ / sub);
  ::chmod((home_ / "runtime").c_str(), 0700);
  {
    std::ofstream opener(bin_dir() / "xdg-open");
    opener << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << opener_log().string() << "'\n";
  }
  ::chmod((bin_dir() / "xdg-open").c_str(), 0755);

  platform::SpawnOptions opts;
  // Xvfb writes its display number to descriptor 1, as "-displayfd 1" asks, so standard output has
  // to be a pipe.
  opts.out = platform::Stdio::Pipe;
  auto child = std::make_unique<platform::Child>();
  // Through setpriv, so that the kernel ends the server with this process
  // on every path: a crash or a kill of the test skips the destructor.
  const int err = platform::Child::spawn("setpriv",
                                         {"--pdeathsig", "KILL", "--", "Xvfb", "-displayfd", "1", "-screen", "0",
                                          "1600x1000x24", "-nolisten", "tcp", "-noreset"},
                                         opts, *child);
  if (err != 0) {
    error_ = "cannot start Xvfb";
    return;
  }
  platform::UniqueFd out = child->take_stdout();
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDisplayWaitMs);
  // The newline marks a complete number, since one read may bring only part of it. Polling in 200
  // ms slices lets the deadline be checked while the server is silent.
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out.get(), POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[32];
    const ssize_t n = ::read(out.get(), buf, sizeof buf);
    // End of stream or a read error: no number can follow, so waiting out the deadline is
    // pointless.
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  if (number.find('\n') == std::string::npos) {
    error_ = "Xvfb gave no display number";
    return;
  }
  number.resize(number.find('\n'));
  display_ = ":" + number;
  // This call creates the static while the DesktopEnv is still being built, so it is destroyed
  // after it and the destructor can still use it.
  server() = std::move(child);

  ::setenv("DISPLAY", display_.c_str(), 1);
  ::setenv("HOME", home_.c_str(), 1);
  ::setenv("XDG_DATA_HOME", data_home().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config_home().c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home_ / "runtime").c_str(), 1);
  const char* path = std::getenv("PATH");
  const std::string new_path = bin_dir().string() + ":" + (path ? path : "/usr/bin:/bin");
  ::setenv("PATH", new_path.c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

std::vector<std::string> DesktopEnv::opened_links() const {
  std::vector<std::string> lines;
  // Before the first opened link there is no log; the stream then fails to open and the result is
  // empty.
  std::ifstream in(opener_log());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

DesktopEnv::~DesktopEnv() {
  server().reset();  // kills and reaps the server
  std::error_code ec;
  // home_ is empty when mkdtemp failed. The error_code overload keeps a failed removal from
  // throwing out of the destructor.
  if (!home_.empty()) fs::remove_all(home_, ec);
}

DesktopEnv& desktop() {
  // A failed start is kept too: later calls return the same object and do not try again.
  static DesktopEnv env;
  return env;
}

}  // namespace vorlux::test
