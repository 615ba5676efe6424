#include "program_harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace vorlux::test {

namespace fs = std::filesystem;
using nlohmann::json;

ProgramRun::ProgramRun(const std::string& program, const fs::path& home,
                       std::vector<std::string> extra_env) {
  fs::create_directories(home / "data");
  fs::create_directories(home / "config");
  fs::create_directories(home / "cache");
  // The environment of the spawned child is this process's; set it here.
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  for (const std::string& e : extra_env) {
    const auto eq = e.find('=');
    ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  platform::SpawnOptions opts;
  opts.in = platform::Stdio::Pipe;
  opts.out = platform::Stdio::Pipe;
  opts.err = platform::Stdio::Inherit;
  platform::Child::spawn(program, {}, opts, child_);
  out_ = child_.take_stdout();
}

ProgramRun::~ProgramRun() = default;

std::optional<platform::ExitStatus> ProgramRun::wait(std::chrono::milliseconds limit) {
  platform::ExitStatus status;
  if (child_.wait_for(limit, status) != 0) return std::nullopt;
  return status;
}

json ProgramRun::control(json request, std::chrono::milliseconds limit) {
  const int id = next_id_++;
  request["id"] = id;
  const std::string line = request.dump() + "\n";
  if (child_.write_stdin(line.data(), line.size()) != 0) return {{"ok", false}, {"error", "write failed"}};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    for (auto nl = buffered_.find('\n'); nl != std::string::npos; nl = buffered_.find('\n')) {
      const json answer = json::parse(buffered_.substr(0, nl), nullptr, false);
      buffered_.erase(0, nl + 1);
      if (answer.is_object() && answer.value("id", 0) == id) return answer;
    }
    pollfd p{out_.get(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[65536];
    const ssize_t n = ::read(out_.get(), buf, sizeof buf);
    if (n <= 0) return {{"ok", false}, {"error", "the program's output ended"}};
    buffered_.append(buf, static_cast<std::size_t>(n));
  }
  return {{"ok", false}, {"error", "timed out"}};
}

namespace {

std::string window_name(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
          Success && data) {
    name.assign(reinterpret_cast<char*>(data), items);
    XFree(data);
  }
  return name;
}

unsigned long search(Display* d, Window w, const std::string& title) {
  XWindowAttributes attrs;
  if (window_name(d, w) == title && XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable) {
    return w;
  }
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  unsigned long found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && !found; ++i) found = search(d, children[i], title);
    if (children) XFree(children);
  }
  return found;
}

}  // namespace

unsigned long find_viewable_window(const std::string& title) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  const unsigned long w = search(d, DefaultRootWindow(d), title);
  XCloseDisplay(d);
  return w;
}

bool send_close_request(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  const Status s = XSendEvent(d, window, False, NoEventMask, &ev);
  XFlush(d);
  XCloseDisplay(d);
  return s != 0;
}

fs::path log_file(const fs::path& home) { return home / "data" / "vorlux" / "logs" / "vorlux.log"; }

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace vorlux::test
