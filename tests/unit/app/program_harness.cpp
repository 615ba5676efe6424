/*
 * Runs the program as a child process and drives it from tests in two ways. Requests go as JSON
 * lines over its stdin and stdout, and X11 calls find its windows or ask them to close. The
 * fixture builds on the first way: starting a run waits for the page, commands are sent as page
 * scripts, and every script is a control request. Each run lives in a home folder of its own, set
 * through this process's environment, which the child inherits.
 */
#include "program_harness.h"

// Before the X11 headers, whose macros (None, Status) clash with its names.
#include "support/sound_swf.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#ifndef VORLUX_HOOKS_PROGRAM
#error "VORLUX_HOOKS_PROGRAM names the test-hooks build"
#endif

namespace vorlux::test {

namespace fs = std::filesystem;
using nlohmann::json;

ProgramRun::ProgramRun(const std::string& program, const fs::path& home,
                       std::vector<std::string> extra_env) {
  // The three folders are made before the spawn, so that the XDG variables point at existing
  // places.
  fs::create_directories(home / "data");
  fs::create_directories(home / "config");
  fs::create_directories(home / "cache");
  // The environment of the spawned child is this process's; set it here.
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  // Each entry is NAME=value, split at the first '='. They are applied last, so they can override
  // the four above. All of these stay set in this process after the run ends, and a later child
  // inherits them unless the test unsets them.
  for (const std::string& e : extra_env) {
    const auto eq = e.find('=');
    ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  // Stdin and stdout carry the control lines, so both must be pipes. Stderr is shared, which puts
  // the program's messages in the test's own output.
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

// Sends one request and reads until the answer with the same id arrives. Failures come back as an
// object with ok false and an error text, in the shape of a failed answer, so callers need only
// one check.
json ProgramRun::control(json request, std::chrono::milliseconds limit) {
  const int id = next_id_++;
  request["id"] = id;
  const std::string line = request.dump() + "\n";
  if (child_.write_stdin(line.data(), line.size()) != 0) return {{"ok", false}, {"error", "write failed"}};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Lines that are not JSON objects, and late answers to an earlier request that timed out, are
    // dropped here. The parse is told not to throw, so stray output cannot end the test.
    for (auto nl = buffered_.find('\n'); nl != std::string::npos; nl = buffered_.find('\n')) {
      const json answer = json::parse(buffered_.substr(0, nl), nullptr, false);
      buffered_.erase(0, nl + 1);
      if (answer.is_object() && answer.value("id", 0) == id) return answer;
    }
    pollfd p{out_.get(), POLLIN, 0};
    // Waiting in slices of 100 ms lets the loop look at the deadline again while the program is
    // silent.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[65536];
    const ssize_t n = ::read(out_.get(), buf, sizeof buf);
    if (n <= 0) return {{"ok", false}, {"error", "the program's output ended"}};
    // One read may bring half a line or several lines. What is left after the last newline waits
    // in the buffer, across calls too.
    buffered_.append(buf, static_cast<std::size_t>(n));
  }
  return {{"ok", false}, {"error", "timed out"}};
}

namespace {

// Xlib's default error handler ends the whole process. The program's
// windows come and go while its toolkit starts (and while it closes), so a
// window listed by XQueryTree may be gone by the time it is asked about:
// while one of these helpers talks to the server, errors are only counted,
// and each request's own result (or the count, for one-way requests) tells
// what happened.
class ErrorTrap {
 public:
  // The count is static because Xlib's handler takes no user data. Traps must not be nested, since
  // an inner one would reset the outer one's count.
  ErrorTrap() : previous_(XSetErrorHandler(&ErrorTrap::count)) { errors_ = 0; }
  ~ErrorTrap() { XSetErrorHandler(previous_); }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Errors the server reported for requests sent so far.
  int errors(Display* d) const {
    // Errors for one-way requests arrive later, if at all. The sync makes a round trip, so the
    // count is complete when it is read.
    XSync(d, False);
    return errors_;
  }

 private:
  static int count(Display*, XErrorEvent*) {
    ++errors_;
    return 0;
  }
  static inline int errors_ = 0;
  XErrorHandler previous_;
};

std::string window_name(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  std::string name;
  // The length is in units of 32 bits, so at most 4096 bytes of a title are read. A window without
  // this property, or one already gone, gives an empty name.
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
          Success && data) {
    name.assign(reinterpret_cast<char*>(data), items);
    XFree(data);
  }
  return name;
}

// Walks the window tree depth first. A match ends the descent into that window but not the search
// among its siblings; a window with the right title that is not viewable is still searched below.
void search(Display* d, Window w, const std::string& title, std::vector<unsigned long>& found) {
  XWindowAttributes attrs;
  if (window_name(d, w) == title && XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable) {
    found.push_back(w);
    return;
  }
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n; ++i) search(d, children[i], title, found);
    if (children) XFree(children);
  }
}

}  // namespace

std::vector<unsigned long> viewable_windows(const std::string& title) {
  // Declared before the display is opened so that it is destroyed after the close, which can still
  // deliver errors.
  const ErrorTrap trap;
  std::vector<unsigned long> found;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return found;
  search(d, DefaultRootWindow(d), title, found);
  XCloseDisplay(d);
  return found;
}

// 0 stands for no window, as X never gives that id to one.
unsigned long find_viewable_window(const std::string& title) {
  const auto found = viewable_windows(title);
  return found.empty() ? 0 : found.front();
}

// Returns the instance name first and the class second. Both are empty when the display cannot be
// opened or the window has no class hint.
std::pair<std::string, std::string> window_class(unsigned long window) {
  const ErrorTrap trap;
  std::pair<std::string, std::string> parts;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return parts;
  XClassHint hint{};
  if (XGetClassHint(d, window, &hint)) {
    if (hint.res_name) parts.first = hint.res_name;
    if (hint.res_class) parts.second = hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  XCloseDisplay(d);
  return parts;
}

bool send_close_request(unsigned long window) {
  const ErrorTrap trap;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XEvent ev{};
  // This is the message a window manager sends when the user closes a window, so the program takes
  // its ordinary closing path instead of being killed.
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  const Status s = XSendEvent(d, window, False, NoEventMask, &ev);
  // Delivered only when the server took it without an error (BadWindow
  // for a window already gone).
  const bool sent = s != 0 && trap.errors(d) == 0;
  XCloseDisplay(d);
  return sent;
}

// The rate 0x0a00 is 8.8 fixed point, so 10 frames a second, and 551 samples at 5512 Hz last about
// 0.1 s: one block fills one frame. sound_movie(30, 30) thus has 3 seconds of sound, and (20000,
// 600) has a minute of sound in a movie of 2000 seconds.
std::vector<std::uint8_t> sound_movie(std::uint16_t frames, std::uint16_t sound_frames) {
  constexpr std::uint16_t kPerBlock = 551;  // a tenth of a second
  const StreamFormat format{kSoundPcmLittle, 0, true, false};
  const std::vector<std::int16_t> tone = tone_samples(kPerBlock, 5512, 1);
  const ByteVec block = pcm16_bytes(tone);
  SwfBuilder movie;
  movie.frame_rate(0x0a00).frames(frames).set_background(0x336699);
  movie.tag(swf::TagCode::SoundStreamHead2, stream_head_body(format, kPerBlock));
  for (std::uint16_t i = 0; i < frames; ++i) {
    // The block goes ahead of its ShowFrame tag, which ends the frame. Frames from sound_frames on
    // are silent.
    if (i < sound_frames) movie.tag(swf::TagCode::SoundStreamBlock, block, true);
    movie.show_frame();
  }
  return movie.build(Packing::Zlib);
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

fs::path log_file(const fs::path& home) { return home / "data" / "vorlux" / "logs" / "vorlux.log"; }

// A file that cannot be opened gives empty text, the same as an empty file.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace vorlux::test

namespace vorlux::test {

using namespace std::chrono_literals;

void ProgramTest::SetUp() {
  ASSERT_TRUE(desktop().ok()) << desktop().error();
  home_ = tmp_ / "home";
}

std::unique_ptr<ProgramRun> ProgramTest::start_hooked(std::vector<std::string> extra_env) {
  auto run = std::make_unique<ProgramRun>(VORLUX_HOOKS_PROGRAM, home_, std::move(extra_env));
  EXPECT_TRUE(run->started());
  wait_for_page(*run);
  return run;
}

void ProgramTest::wait_for_page(ProgramRun& run) {
  // The pauses alone add up to a minute. A failed request has no value that equals true, so it
  // counts as not ready yet and is tried again.
  for (int i = 0; i < 600; ++i) {
    const json r = run.control({{"op", "script"},
                                {"body", "return document.readyState === 'complete' && !!window.vorluxShell;"}});
    if (r.value("value", json()) == true) return;
    std::this_thread::sleep_for(100ms);
  }
  ADD_FAILURE() << "the page did not load";
}

json ProgramTest::script(ProgramRun& run, const std::string& body) {
  const json r = run.control({{"op", "script"}, {"body", body}});
  EXPECT_EQ(r.value("ok", false), true) << r.dump();
  return r.value("value", json());
}

// The script catches the command's error itself, so a refused command is still a successful script
// and its envelope reaches the test. Dumping the name and arguments as JSON makes them valid
// JavaScript literals.
json ProgramTest::call(ProgramRun& run, const std::string& name, const json& args) {
  return script(run, "try { return {ok: true, value: await vorluxShell.call(" + json(name).dump() + ", " +
                         args.dump() + ")}; } catch (e) { return {ok: false, error: e, type: typeof e}; }");
}

std::string ProgramTest::add_job(ProgramRun& run, const fs::path& movie, const fs::path& out_dir,
                                 const std::string& format) {
  const json added = call(run, "add_files", {{"paths", {movie.string()}}});
  EXPECT_EQ(added["ok"], true) << added.dump();
  const json jobs = call(run, "get_jobs", json::object());
  if (added["ok"] != true || added["value"].empty() || jobs["value"].empty()) return {};
  // Takes the last job in the list as the one just added, so nothing else may be adding jobs
  // meanwhile.
  const std::string id = jobs["value"].back()["job_id"];
  const json settings = {{"output_format", format}, {"quality", 80}, {"alpha_channel", false},
                         {"output_dir", out_dir.string()}};
  const json updated = call(run, "update_job_settings", {{"jobId", id}, {"settings", settings}});
  EXPECT_EQ(updated, json({{"ok", true}, {"value", nullptr}}));
  return id;
}

json ProgramTest::job(ProgramRun& run, const std::string& id) {
  return call(run, "get_job_detail", {{"jobId", id}}).value("value", json());
}

void ProgramTest::close_and_expect_exit(ProgramRun& run) {
  // The answer is ignored, because the program may end before it sends one. What counts is the
  // exit within the limit.
  run.control({{"op", "close"}});
  const auto status = run.wait(15s);
  ASSERT_TRUE(status.has_value()) << "still running after the close";
  EXPECT_EQ(*status, (platform::ExitStatus{false, 0}));
}

}  // namespace vorlux::test
