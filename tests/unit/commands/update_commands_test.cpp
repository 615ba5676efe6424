// The two update commands through the dispatcher, against a real loopback
// server: the check and the install on the blocking pool, overlapping calls,
// the exit request of a successful install and the texts of the failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "command_client.h"
#include "commands/command_table.h"
#include "support/http_test_server.h"
#include "support/update_signing.h"
#include "update/install.h"

namespace vorlux::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the update check and the install against a loopback HTTP server whose routes each test
// sets. The fixture points the shared update endpoint at that server and gives it the test's own
// public key, so an installer signed with another key must be refused. A route can be held back by
// a gate file; counting the requests that reached the server tells when calls are really waiting
// on it. The exit hook notes whether the install had been answered yet, which is how the order of
// exit request and reply is checked.
constexpr const char* kManifest = "/products/version.json";
// Must equal the name that the check builds for version "2.0", because the install test serves its
// installer under this name.
constexpr const char* kInstaller = "MirelVorluxConverter_Setup_2.0.exe";

class UpdateCommands : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // A proxy from the environment could take the loopback requests away from the test server.
    clear_proxy_variables(env_);
    // Downloads land inside the temporary home, where the failure test looks for leftovers.
    env_.set("XDG_CACHE_HOME", (home_.root() / "cache").string());
    // A build with an update site: the loopback server.
    update::UpdateEndpoint& e = state().update_endpoint;
    e.configured = true;
    e.manifest_url = server_.url(kManifest);
    e.download_base = server_.url("/products/");
    // The loopback addresses are plain http, which the endpoint has to allow explicitly.
    e.allow_http = true;
    e.signing_key_hex = key_.public_hex();
    state().request_exit = [this](int code) {
      // The hook can be called from a pool thread while the test reads the list, so both sides
      // take this mutex.
      std::lock_guard lock(mu_);
      // Whether the reply is out is sampled at the moment of the exit request; asking later would
      // give true in either order.
      exits_.push_back({code, install_answer_.answered()});
    };
  }

  // The manifest's route; held until release() when `gated`.
  json manifest(const std::string& version, bool gated = false) const {
    json route = {{"body", json({{"vorlux", version}}).dump()}};
    if (gated) route["wait_for"] = gate().string();
    return route;
  }
  // Gated routes share this one file, so a single release opens them together.
  fs::path gate() const { return home_.root() / "gate"; }
  // The file stays in place, so a gated route requested after this is answered without a wait.
  void release() const { write_file(gate(), ""); }

  std::size_t requests_for(const std::string& path) const {
    std::size_t n = 0;
    // The comparison adds 1 or 0; a request record without a path counts as no match.
    for (const json& r : server_.requests()) n += r.value("path", "") == path;
    return n;
  }
  // Waits for at least n, so tests that need an exact count compare it separately. ASSERT needs a
  // void function, and on a timeout it ends this helper and not the calling test.
  void wait_for_requests(const std::string& path, std::size_t n) const {
    ASSERT_TRUE(eventually([&] { return requests_for(path) >= n; })) << "the server did not see " << n << " requests";
  }

  // An install call whose answer the exit request can see.
  Answer install(json args) {
    // The call is built by hand around the member answer, because the exit hook has to look at
    // that same object.
    CommandCall call{"install_app_update", std::move(args), install_answer_.handle()};
    EXPECT_TRUE(invoke_handler(state(), std::move(call)));
    Answer a = install_answer_.wait();
    // A fresh answer for the next install; otherwise the hook would see the earlier one as already
    // answered. Installs therefore have to run one at a time.
    install_answer_ = PendingAnswer();
    return a;
  }

  struct Exit {
    int code;
    bool answered_before;
    bool operator==(const Exit&) const = default;
  };
  // Returns a copy made under the lock, so the caller can compare it freely.
  std::vector<Exit> exits() {
    std::lock_guard lock(mu_);
    return exits_;
  }

  ScopedEnv env_;
  HttpTestServer server_;
  SigningKey key_;
  std::mutex mu_;
  std::vector<Exit> exits_;
  PendingAnswer install_answer_;
};

// A file that cannot be opened gives an empty string.
std::string read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST_F(UpdateCommands, TwoChecksAtOnceEachFetchAndAnswerTheirOwnManifest) {
  server_.set_routes({{kManifest, manifest("2.0", true)}});
  PendingAnswer first = start("check_app_update_cmd");
  // The first request must have reached the server before the routes change, so that it is bound
  // to "2.0" and the second to "3.0".
  wait_for_requests(kManifest, 1);
  server_.set_routes({{kManifest, manifest("3.0", true)}});
  PendingAnswer second = start("check_app_update_cmd", {{"unused", 1}});
  wait_for_requests(kManifest, 2);
  // Both calls are in flight together, so the second neither waited for the first nor shared its
  // fetch.
  EXPECT_FALSE(first.answered());
  EXPECT_FALSE(second.answered());
  release();
  const Answer a = first.wait(), b = second.wait();
  ASSERT_TRUE(a.ok) << a.payload;
  ASSERT_TRUE(b.ok) << b.payload;
  EXPECT_EQ(a.value()["latestVersion"], "2.0");
  EXPECT_EQ(b.value()["latestVersion"], "3.0");
  // The raw text fixes the order of the keys. The download address is the endpoint's base plus an
  // installer name made from the version in the manifest.
  EXPECT_EQ(b.payload, R"({"currentVersion":"1.0.0","latestVersion":"3.0","updateAvailable":true,"downloadUrl":")" +
                           server_.url("/products/MirelVorluxConverter_Setup_3.0.exe") +
                           R"(","installerName":"MirelVorluxConverter_Setup_3.0.exe"})");
  // Nothing is kept: the next call fetches again and sees the change.
  server_.set_routes({{kManifest, manifest("1.0.0")}});
  EXPECT_EQ(ok("check_app_update_cmd")["updateAvailable"], false);
  // Two overlapping checks and this one make three fetches: none was served from an earlier
  // result.
  EXPECT_EQ(requests_for(kManifest), 3u);
}

// More checks wait than there are command workers: they wait on the
// blocking pool, so every one reaches the server and the page's polling is
// still answered.
TEST_F(UpdateCommands, OtherCommandsAreAnsweredWhileChecksWaitOnTheServer) {
  server_.set_routes({{kManifest, manifest("2.0", true)}});
  std::vector<PendingAnswer> checks;
  // The <= gives one check more than there are workers.
  for (std::size_t i = 0; i <= kCommandWorkers; ++i) checks.push_back(start("check_app_update_cmd"));
  // If waiting checks occupied the workers, the last request would not arrive and this would time
  // out.
  wait_for_requests(kManifest, checks.size());
  EXPECT_EQ(ok("get_jobs"), json::array());
  EXPECT_EQ(ok("get_output_formats").size(), 16u);
  for (const PendingAnswer& c : checks) EXPECT_FALSE(c.answered());
  release();
  for (PendingAnswer& c : checks) EXPECT_TRUE(c.wait().ok);
}

// No fixture is needed, as the reply depends on the command's row and the failure text alone. Each
// row puts its own words in front of "boom", with no category such as "System error: ".
TEST(UpdateCommandRows, ABlockingJobThatFailsAnswersItsTextWithoutAPrefix) {
  EXPECT_EQ(commands::abnormal_reply(*commands::find_command("check_app_update_cmd"), "boom"),
            "Update check task failed: boom");
  EXPECT_EQ(commands::abnormal_reply(*commands::find_command("install_app_update"), "boom"),
            "Update install task failed: boom");
}

TEST_F(UpdateCommands, InstallOfTheCheckedAddressStartsTheInstallerAndAsksForExitZeroBeforeTheNullReply) {
  const fs::path marker = home_.root() / "marker";
  const std::string script = marker_installer_script(marker);
  // The signature is made over the same script text that the route serves; one changed byte would
  // fail the verification.
  json routes = installer_routes(home_.root() / "installer", kInstaller, script, key_.sign_hex(script));
  routes[kManifest] = manifest("2.0");
  server_.set_routes(routes);
  const json info = ok("check_app_update_cmd");
  // Checked before the install, so that a wrong address is reported here and not as a failed
  // download.
  ASSERT_EQ(info["downloadUrl"], server_.url(std::string("/products/") + kInstaller));

  // The shell's own key `app` in the arguments changes nothing.
  const Answer a = install({{"downloadUrl", info["downloadUrl"]}, {"app", "x"}, {"other", 1}});
  ASSERT_TRUE(a.ok) << a.payload;
  EXPECT_EQ(a.payload, "null");
  EXPECT_EQ(a.count, 1);
  // One exit request with code 0, made while the install was still unanswered.
  EXPECT_EQ(exits(), (std::vector<Exit>{{0, false}}));
  // The installer runs on its own after the reply, so its marker may take a moment to appear.
  ASSERT_TRUE(eventually([&] { return fs::exists(marker); })) << "the installer did not run";
  std::istringstream lines(read_all(marker));
  std::string line;
  // The marker's first line is the path the installer was started under, which must keep the
  // download's file name. The switches follow, one a line and in the order of the table.
  std::getline(lines, line);
  EXPECT_EQ(fs::path(line).filename(), kInstaller);
  for (std::string_view sw : update::kInstallerSwitches) {
    std::getline(lines, line);
    EXPECT_EQ(line, sw);
  }
}

TEST_F(UpdateCommands, AKeylessBuildRefusesToInstallWithoutARequest) {
  // An endpoint without a key must refuse before it downloads anything: the server sees no request
  // at all.
  state().update_endpoint.signing_key_hex.clear();
  const Answer a = install({{"downloadUrl", server_.url(std::string("/products/") + kInstaller)}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.payload, "Failed to verify update package: no update signing key is configured");
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(exits().empty());
}

// Every failure answers its text unchanged, with no prefix, and asks for no
// exit: the program keeps running.
TEST_F(UpdateCommands, FailuresAnswerTheirTextsAndTheProgramKeepsRunning) {
  const std::string base = server_.url("/products/");
  const std::string script = "#!/bin/sh\nexit 0\n";
  // A second key gives a well-formed signature over the right bytes that still does not match the
  // endpoint's key.
  SigningKey other;
  json routes = installer_routes(home_.root() / "installer", kInstaller, script, other.sign_hex(script));
  // Valid JSON, but without the "vorlux" key that the check looks for.
  routes[kManifest] = {{"body", R"({"other":"2.0"})"}};
  server_.set_routes(routes);
  EXPECT_EQ(fails("check_app_update_cmd"), "Mirel SWF to Video Converter version info not found");
  server_.set_routes({{kManifest, {{"status", 500}}}});
  EXPECT_EQ(fails("check_app_update_cmd", {{"x", 1}}), "Version server returned HTTP 500 Internal Server Error");
  // The failing manifest replaced the whole route table, so the installer's routes have to be put
  // back for the cases below.
  server_.set_routes(routes);

  const std::string arg_error = "invalid args `downloadUrl` for command `install_app_update`: ";
  struct Case {
    json args;
    std::string error;
  };
  // The cases fail later and later: at the arguments, at the address, at the download and at the
  // signature. The https address has the right file name but lies outside the endpoint's base. The
  // 3.0 installer lies under the base but has no route, hence the 404.
  const Case cases[] = {
      {json::object(), arg_error + "command install_app_update missing required key downloadUrl"},
      {{{"downloadUrl", nullptr}}, arg_error + "invalid type: null, expected a string"},
      {{{"downloadUrl", 7}}, arg_error + "invalid type: integer `7`, expected a string"},
      {{{"downloadUrl", ""}}, "Failed to download update: not an update address: "},
      {{{"downloadUrl", "https://example.com/products/" + std::string(kInstaller)}},
       "Failed to download update: not an update address: https://example.com/products/" + std::string(kInstaller)},
      {{{"downloadUrl", base + "MirelVorluxConverter_Setup_3.0.exe"}}, "Download failed with HTTP 404 Not Found"},
      {{{"downloadUrl", base + kInstaller}},
       "Failed to verify update package: the signature does not match the update signing key"},
  };
  for (const Case& c : cases) {
    const Answer a = install(c.args);
    EXPECT_FALSE(a.ok) << c.args.dump();
    EXPECT_EQ(a.payload, c.error) << c.args.dump();
  }
  EXPECT_TRUE(exits().empty());
  // The cache folder may be missing or empty, but the refused installer must not be left in it.
  EXPECT_FALSE(fs::exists(home_.root() / "cache" / "vorlux") && !fs::is_empty(home_.root() / "cache" / "vorlux"));
  EXPECT_EQ(ok("get_jobs"), json::array());
}

}  // namespace
}  // namespace vorlux::test
