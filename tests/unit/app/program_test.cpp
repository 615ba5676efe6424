// The programs as a user starts them: mirelvorlux itself, and the
// test-hooks build driven through its control channel.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "program_harness.h"
#include "support/processes.h"

#ifndef VORLUX_PROGRAM
#error "VORLUX_PROGRAM names mirelvorlux"
#endif

namespace vorlux::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Starts the real programs as child processes and checks them from outside. The plain program is
// observed through its X11 windows, exit status and log file, while the hooks build answers
// questions over its control channel. Windows and page state appear some time after the start, so
// tests poll or wait briefly before they check. Each run gets a home folder, and a run must have
// ended before the same home is used again or its log is judged. Every test but the snapshot and
// page ones that end through close_and_expect_exit waits for the exit status itself.
TEST_F(ProgramTest, MapsItsTitledWindowAndAWindowManagerCloseEndsItWithBothLogLines) {
  ProgramRun run(VORLUX_PROGRAM, home_);
  ASSERT_TRUE(run.started());
  unsigned long window = 0;
  // Polls 1200 times at 50 ms, so a slow start has about a minute before the test gives up.
  for (int i = 0; i < 1200 && !window; ++i) {
    window = find_viewable_window(kTitle);
    if (!window) std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(window, 0u) << "no viewable window titled " << kTitle;
  ASSERT_TRUE(send_close_request(window));
  const auto status = run.wait(15s);
  ASSERT_TRUE(status.has_value()) << "still running after the close request";
  EXPECT_EQ(*status, (platform::ExitStatus{false, 0}));
  const std::string log = read_text(log_file(home_));
  EXPECT_NE(log.find(kStartLine), std::string::npos) << log;
  EXPECT_NE(log.find(kCloseLine), std::string::npos) << log;
  // A missing close line gives npos, the largest value, and would pass this comparison; the two
  // checks above are what catch a missing line.
  EXPECT_LT(log.find(kStartLine), log.find(kCloseLine));
}

// The desktop groups the windows by their class and finds the desktop entry
// by it; a second copy still starts beside the first.
TEST_F(ProgramTest, TwoCopiesRunSideBySideEachWindowClassedByTheApplicationIdentifier) {
  // Each copy gets its own home, so neither shares data or a log with the other.
  ProgramRun first(VORLUX_PROGRAM, home_ / "first");
  ASSERT_TRUE(first.started());
  ProgramRun second(VORLUX_PROGRAM, home_ / "second");
  ASSERT_TRUE(second.started());
  std::vector<unsigned long> windows;
  for (int i = 0; i < 1200 && windows.size() < 2; ++i) {
    windows = viewable_windows(kTitle);
    if (windows.size() < 2) std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(windows.size(), 2u) << "two copies did not both show a window";
  for (const unsigned long w : windows) {
    EXPECT_EQ(window_class(w), std::make_pair(std::string(kAppIdentifier), std::string(kAppIdentifier)));
    EXPECT_TRUE(send_close_request(w));
  }
  // Both close requests are already sent, so the two programs may shut down at the same time and
  // in either order.
  for (ProgramRun* run : {&first, &second}) {
    const auto status = run->wait(15s);
    ASSERT_TRUE(status.has_value()) << "still running after the close request";
    EXPECT_EQ(*status, (platform::ExitStatus{false, 0}));
  }
}

TEST_F(ProgramTest, WithoutADisplayItEndsWithExitCode101) {
  // Copied into a string because the pointer from getenv may no longer be valid once the variable
  // is removed.
  const std::string display = std::getenv("DISPLAY");
  ::unsetenv("DISPLAY");
  // The variable is absent only while the program is started; it is put back at once because later
  // tests in this process need the desktop.
  ProgramRun run(VORLUX_PROGRAM, home_);
  ::setenv("DISPLAY", display.c_str(), 1);
  const auto status = run.wait(15s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, (platform::ExitStatus{false, 101}));
}

TEST_F(ProgramTest, WindowIsShownNoSoonerThanTheDelayAfterSetupAtItsSize) {
  auto run = start_hooked();
  json facts;
  // Waits up to 5 seconds for the window to be both mapped and 1280 wide. On a timeout the last
  // facts are kept, so the checks below show what differed.
  for (int i = 0; i < 100; ++i) {
    facts = run->control({{"op", "facts"}}).value("value", json());
    if (facts.value("mapped", false) && facts.value("width", 0) == 1280) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(facts["title"], kTitle);
  EXPECT_EQ(facts["visible"], true);
  EXPECT_EQ(facts["width"], 1280);
  EXPECT_EQ(facts["height"], 820);
  EXPECT_EQ(facts["has_icon"], true);
  ASSERT_TRUE(facts["shown_after_setup_ms"].is_number()) << facts.dump();
  // Only a lower bound is checked, so a slow machine can't fail the test.
  EXPECT_GE(facts["shown_after_setup_ms"].get<long long>(), 300);
  close_and_expect_exit(*run);
}

TEST_F(ProgramTest, NavigationAndOutsideFilesAreRefused) {
  auto run = start_hooked();
  const fs::path preview = home_ / "data" / "vorlux" / "preview";
  fs::create_directories(preview);
  // The file lies beside the preview folder, not in it, so it is close to the preview files but
  // outside their folder.
  std::ofstream(home_ / "data" / "vorlux" / "secret.txt") << "secret";
  script(*run, "location.href = 'https://example.org/'; return 0;");
  // A refused navigation gives the page nothing to wait for, so a short pause lets a wrongly
  // allowed one take effect before the address is read.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(script(*run, "return location.href;"), "vorlux://localhost/index.html");
  // Whichever media event fires first settles the promise. Dumping the path as JSON turns it into
  // a quoted script literal, with special characters escaped.
  const json outside = script(*run,
      "const a = new Audio(); const r = new Promise((res) => { a.onerror = () => res('refused');"
      " a.onloadedmetadata = () => res('loaded'); });"
      "a.src = vorluxShell.fileUrl(" + json((home_ / "data" / "vorlux" / "secret.txt").string()).dump() + ");"
      "return await r;");
  EXPECT_EQ(outside, "refused");
  close_and_expect_exit(*run);
}

TEST_F(ProgramTest, LocalStorageSurvivesARelaunch) {
  {
    // The inner scope destroys the first run before the second starts on the same home.
    auto run = start_hooked();
    script(*run, "localStorage.setItem('theme', 'light'); return 0;");
    close_and_expect_exit(*run);
  }
  auto again = start_hooked();
  EXPECT_EQ(script(*again, "return localStorage.getItem('theme');"), "light");
  close_and_expect_exit(*again);
}

TEST_F(ProgramTest, WindowCloseFromThePageEndsTheProgram) {
  auto run = start_hooked();
  // The answer is left unchecked because the page is closing while it is due; the exit status
  // decides the test.
  run->control({{"op", "script"}, {"body", "window.close(); return 0;"}});
  const auto status = run->wait(15s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, (platform::ExitStatus{false, 0}));
  EXPECT_NE(read_text(log_file(home_)).find(kCloseLine), std::string::npos);
}

TEST_F(ProgramTest, SnapshotIsAPicture) {
  auto run = start_hooked();
  const fs::path png = tmp_ / "window.png";
  std::this_thread::sleep_for(500ms);
  const json r = run->control({{"op", "snapshot"}, {"path", png.string()}});
  ASSERT_EQ(r.value("ok", false), true) << r.dump();
  const std::string bytes = read_text(png);
  ASSERT_GT(bytes.size(), 1000u);
  // A PNG file starts with the byte 0x89 followed by these three letters, hence the offset of 1.
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  if (const char* keep = std::getenv("VORLUX_KEEP_SNAPSHOT")) fs::copy_file(png, keep, fs::copy_options::overwrite_existing);
  close_and_expect_exit(*run);
}

}  // namespace
}  // namespace vorlux::test
