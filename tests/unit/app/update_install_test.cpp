// The whole program installs an update from its About box: a loopback
// server publishes the manifest and an installer signed with a throw-away
// key that the test-hooks build is given; the page checks and installs
// while a conversion runs; the installer starts, and the program closes as
// on a close request (its log line, the job cancelled, FFmpeg ended) and
// exits with code 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "program_harness.h"
#include "support/http_test_server.h"
#include "support/processes.h"
#include "support/scoped_env.h"
#include "support/update_signing.h"
#include "unit/engine/conversion/movie_fixture.h"

#ifndef VORLUX_HOOKS_PROGRAM
#error "VORLUX_HOOKS_PROGRAM names the test-hooks build"
#endif

namespace vorlux::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Takes one update from offer to finished install while a conversion is running. The test serves a
// manifest and a signed installer script, starts the hooks build with that server's address and
// public key, and then works the page through scripts sent over the control channel. The order
// matters: routes and environment come before the start, the conversion before the update, and the
// answer to the confirmation before the click. Afterwards the exit status, the marker file, the
// log and the collected FFmpeg process numbers show what happened.
constexpr const char* kCloseLine = "INFO vorlux_lib] Window closing, cancelling all running jobs...";
constexpr const char* kInstaller = "MirelVorluxConverter_Setup_2.0.exe";

// The running FFmpeg children of `parent`.
std::vector<int> encoders_of(int parent) {
  std::vector<int> out;
  for (const ProcessEntry& p : processes_of(parent)) {
    // State Z is a process that has ended but has not been reaped, so it doesn't count as running.
    if (p.comm == "ffmpeg" && p.state != 'Z') out.push_back(p.pid);
  }
  return out;
}

// The condition is tested before the clock, so it is tried at least once even with a limit of
// zero. A condition that blocks can make the call last longer than the limit.
template <class F>
bool within(std::chrono::seconds limit, F done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

TEST(ProgramUpdate, InstallFromTheAboutBoxStartsTheInstallerEndsTheConversionAndExitsZero) {
  ASSERT_TRUE(desktop().ok()) << desktop().error();
  TempDir tmp;
  ScopedEnv env;
  // With a proxy set, requests to the loopback server could be sent elsewhere.
  clear_proxy_variables(env);
  HttpTestServer server;
  SigningKey key;
  const fs::path marker = tmp / "marker";
  const std::string script = marker_installer_script(marker);
  // The signature covers exactly the text that is served; changing `script` between signing and
  // serving would make it invalid.
  json routes = installer_routes(tmp / "installer", kInstaller, script, key.sign_hex(script));
  routes["/products/version.json"] = {{"body", R"({"vorlux":"2.0"})"}};
  server.set_routes(routes);
  // Set before the program starts, since a running child doesn't see later changes to this
  // environment. The public key follows the address after ";key=".
  env.set("VORLUX_TEST_UPDATE_ENDPOINT",
          "http://127.0.0.1:" + std::to_string(server.port()) + ";key=" + key.public_hex());
  const fs::path movie = tmp / "long.swf";
  // 6000 frames keep the conversion busy long enough to be still running when the update is
  // installed.
  const auto bytes = pipeline::test::color_movie(640, 360, 24, 6000);
  write_file(movie, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

  ProgramRun run(VORLUX_HOOKS_PROGRAM, tmp / "home");
  ASSERT_TRUE(run.started());
  // A failed script is recorded as a test failure but doesn't stop the test; the caller then gets
  // null.
  auto script_value = [&](const std::string& body) {
    const json r = run.control({{"op", "script"}, {"body", body}});
    EXPECT_EQ(r.value("ok", false), true) << r.dump();
    return r.value("value", json());
  };
  // Calls the control channel directly because script_value would record a failure for every early
  // try that isn't answered with ok.
  ASSERT_TRUE(within(60s, [&] {
    return run.control({{"op", "script"}, {"body", "return document.readyState === 'complete' && !!window.vorluxShell;"}})
               .value("value", json()) == true;
  })) << "the page did not load";

  // A conversion under way, its FFmpeg a child of the program.
  script_value("await vorluxShell.call('add_files', {paths: [" + json(movie.string()).dump() + "]});"
               "const jobs = await vorluxShell.call('get_jobs');"
               "await vorluxShell.call('start_job', {jobId: jobs[0].job_id}); return 0;");
  std::vector<int> encoders;
  // Both signs are needed: a live FFmpeg child and a job that says Running. The process numbers
  // are kept for the last check, when the parent is gone and its children can no longer be looked
  // up.
  ASSERT_TRUE(within(60s, [&] {
    encoders = encoders_of(static_cast<int>(run.pid()));
    return !encoders.empty() && script_value("return (await vorluxShell.call('get_jobs'))[0].status;") == "Running";
  })) << "no conversion running";

  // About, then "Update now", confirmed.
  ASSERT_EQ(run.control({{"op", "confirm_answer"}, {"answer", true}}).value("ok", false), true);
  script_value("document.querySelector('[data-on=\"click:showAbout()\"]').click(); return 0;");
  // The button must be both shown and enabled; a click on a disabled button does nothing.
  ASSERT_TRUE(within(60s, [&] {
    return script_value("const b = document.getElementById('btn-install-update');"
                        "return b.style.display !== 'none' && !b.disabled;") == true;
  })) << "no update offered";
  EXPECT_EQ(script_value("return document.getElementById('update-latest-version').textContent;"), "2.0");
  // The answer isn't checked because the install ends the program. No close request is sent, so
  // the exit awaited below is the program's own doing.
  run.control({{"op", "script"}, {"body", "document.getElementById('btn-install-update').click(); return 0;"}});

  const auto status = run.wait(60s);
  ASSERT_TRUE(status.has_value()) << "still running after the install";
  EXPECT_EQ(*status, (platform::ExitStatus{false, 0}));
  // The installer is a separate process and may write its marker only after the program has
  // exited.
  ASSERT_TRUE(within(30s, [&] { return fs::exists(marker); })) << "the installer did not run";
  std::istringstream lines(read_text(marker));
  std::string line;
  std::getline(lines, line);
  // The marker's first line is the path the installer ran from. The folder may vary, so only the
  // file name is compared; the switches follow one to a line, in this order.
  EXPECT_EQ(fs::path(line).filename(), kInstaller);
  for (const char* sw : {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS"}) {
    std::getline(lines, line);
    EXPECT_EQ(line, sw);
  }
  EXPECT_NE(read_text(log_file(tmp / "home")).find(kCloseLine), std::string::npos);
  for (int pid : encoders) EXPECT_TRUE(within(10s, [&] { return !process_alive(pid); })) << "FFmpeg " << pid << " runs on";
}

}  // namespace
}  // namespace vorlux::test
