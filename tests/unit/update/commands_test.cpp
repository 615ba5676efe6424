/*
 * Runs the check and install command replies against a test HTTP server and records each outcome
 * as one string in a shared list. The fixture points the endpoint at that server before a test
 * body starts. The exit callback and the replies write to the same Events object, so a test can
 * compare their order as well as their text.
 */
#include "update/update_commands.h"
#include "update/update_info.h"

#include <gtest/gtest.h>

#include <mutex>

#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/update_signing.h"

namespace vorlux::update {
namespace {

using test::HttpTestServer;

// What happened, in order: "exit 0", "ok <json>", "error <text>".
struct Events {
  // Guards list inside add. The tests read list without it, after the commands have returned.
  std::mutex mu;
  std::vector<std::string> list;
  void add(std::string e) {
    std::lock_guard lock(mu);
    list.push_back(std::move(e));
  }
  void reply(const Result<std::string>& r) { add(r.ok() ? "ok " + *r : "error " + r.error().display()); }
  // The callback keeps a bare pointer to this object, so it must not be called once the Events is
  // gone.
  ExitRequest exit() {
    return [this](int code) { add("exit " + std::to_string(code)); };
  }
};

class UpdateCommandsTest : public ::testing::Test {
 protected:
  UpdateCommandsTest() {
    // A proxy set in the environment could send the requests somewhere other than server_.
    test::clear_proxy_variables(env_);
    env_.set("XDG_CACHE_HOME", (dir_ / "cache").string());
    endpoint_.manifest_url = server_.url("/products/version.json");
    endpoint_.download_base = server_.url("/products/");
    endpoint_.allow_http = true;
  }

  test::ScopedEnv env_;
  test::TempDir dir_;
  HttpTestServer server_;
  UpdateEndpoint endpoint_;
  Events events_;
};

TEST_F(UpdateCommandsTest, CheckAnswersTheRecordOrTheErrorTextUnchanged) {
  server_.set_routes({{"/products/version.json", {{"body", R"({"vorlux":"2.0"})"}}}});
  events_.reply(check_command_reply(endpoint_));
  server_.set_routes({{"/products/version.json", {{"status", 503}}}});
  events_.reply(check_command_reply(endpoint_));
  ASSERT_EQ(events_.list.size(), 2u);
  // The manifest gives only a version, so the expected file name and address are built from it:
  // "2.0" becomes MirelVorluxConverter_Setup_2.0.exe under the download base.
  EXPECT_EQ(events_.list[0], "ok " + update_info_json({"1.0.0", "2.0", true,
                                              server_.url("/products/MirelVorluxConverter_Setup_2.0.exe"),
                                              "MirelVorluxConverter_Setup_2.0.exe"}));
  EXPECT_EQ(events_.list[1], "error Version server returned HTTP 503 Service Unavailable");
}

TEST_F(UpdateCommandsTest, InstallFailureAnswersItsTextAndKeepsRunning) {
  endpoint_.signing_key_hex = std::string(64, '0');
  events_.reply(install_command_reply(endpoint_, "", events_.exit()));
  // This address is accepted, but no routes are set, so the failure comes from the server as a
  // 404.
  events_.reply(install_command_reply(endpoint_, endpoint_.download_base + "Vorlux_Setup_2.0.exe", events_.exit()));
  ASSERT_EQ(events_.list.size(), 2u);
  EXPECT_EQ(events_.list[0], "error Failed to download update: not an update address: ");
  EXPECT_EQ(events_.list[1], "error Download failed with HTTP 404 Not Found");
}

TEST_F(UpdateCommandsTest, SuccessfulInstallRequestsExitZeroBeforeTheNullReply) {
  test::SigningKey key;
  const std::string script = "#!/bin/sh\nexit 0\n";
  endpoint_.signing_key_hex = key.public_hex();
  server_.set_routes(test::installer_routes(dir_ / "installer", "Vorlux_Setup_2.0.exe", script, key.sign_hex(script)));
  events_.reply(install_command_reply(endpoint_, endpoint_.download_base + "Vorlux_Setup_2.0.exe", events_.exit()));
  // Comparing the whole list also shows that the exit was requested exactly once.
  EXPECT_EQ(events_.list, (std::vector<std::string>{"exit 0", "ok null"}));
}

}  // namespace
}  // namespace vorlux::update
