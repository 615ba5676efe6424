// vorlux-test-server seen by a plain HTTP client: the page, a call and a
// rejection through the real dispatcher, an event, and a wrong token.
#include <gtest/gtest.h>

#include <poll.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

#ifndef VORLUX_TEST_SERVER
#error "VORLUX_TEST_SERVER names the test server"
#endif

namespace vorlux::test {
namespace {

using nlohmann::json;

// Runs the test server as a child process and talks to it over loopback HTTP. SetUp starts it with
// pipes and reads one JSON line from its output, which gives the port and token for all later
// requests. Commands, dialogs, links and events are posted below the token's path, and the control
// addresses script the server or report what it recorded. Every test has a server of its own, so
// counts and recorded lists start fresh. TearDown closes the server's input and then waits for it
// to end.
class TestServerTest : public ::testing::Test {
 protected:
  // The folders are set in this process before the spawn so that the child can inherit them and
  // keep its data under the temporary folder.
  void SetUp() override {
    ::setenv("HOME", tmp_.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (tmp_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (tmp_ / "config").c_str(), 1);
    platform::SpawnOptions opts;
    opts.in = platform::Stdio::Pipe;
    opts.out = platform::Stdio::Pipe;
    opts.err = platform::Stdio::Inherit;
    ASSERT_EQ(platform::Child::spawn(VORLUX_TEST_SERVER, {}, opts, server_), 0);
    platform::UniqueFd out = server_.take_stdout();
    std::string line;
    // A pipe may deliver the line in pieces, so they are collected until a newline arrives. The 30
    // second limit applies to each wait, not to the whole line.
    while (line.find('\n') == std::string::npos) {
      pollfd p{out.get(), POLLIN, 0};
      ASSERT_GT(::poll(&p, 1, 30000), 0) << "no ready line";
      char buf[512];
      const ssize_t n = ::read(out.get(), buf, sizeof buf);
      ASSERT_GT(n, 0);
      line.append(buf, static_cast<std::size_t>(n));
    }
    ready_ = json::parse(line.substr(0, line.find('\n')));
    port_ = ready_["port"].get<std::uint16_t>();
    // With the token "abc" this becomes "/abc/", so a test appends a name without a slash of its
    // own.
    base_ = "/" + ready_["token"].get<std::string>() + "/";
  }
  void TearDown() override {
    // The input is closed before the wait, which lasts at most 15 seconds.
    server_.close_stdin();
    platform::ExitStatus status;
    server_.wait_for(std::chrono::seconds(15), status);
  }
  // A failed command still has to come back with HTTP status 200; the failure is told by `ok` in
  // the body. A body that isn't JSON yields a discarded value instead of an exception, so the
  // caller's comparison fails.
  json post(const std::string& name, const json& body) {
    HttpRequest r;
    r.method = "POST";
    r.target = base_ + name;
    r.body = body.dump();
    r.extra_headers = {"Content-Type: application/json"};
    const HttpAnswer a = http_request(port_, r);
    EXPECT_EQ(a.status, 200) << name;
    return json::parse(a.body, nullptr, false);
  }

  TempDir tmp_;
  platform::Child server_;
  json ready_;
  std::uint16_t port_ = 0;
  std::string base_;
};

TEST_F(TestServerTest, ServesThePageWithTheInterfaceFirst) {
  HttpRequest r;
  r.target = base_ + "index.html";
  HttpAnswer page = http_request(port_, r);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
  const auto shell_tag = page.body.find("<script src=\"__shell.js\"></script>");
  ASSERT_NE(shell_tag, std::string::npos);
  EXPECT_LT(shell_tag, page.body.find("<script", shell_tag + 1));
  r.target = base_ + "__shell.js";
  const HttpAnswer script = http_request(port_, r);
  EXPECT_EQ(script.status, 200);
  EXPECT_NE(script.body.find("vorluxShell"), std::string::npos);
  // The address the server announced must be built from the same port and token that the requests
  // use.
  EXPECT_EQ(ready_["url"], "http://127.0.0.1:" + std::to_string(port_) + base_);
}

TEST_F(TestServerTest, CallsReachTheRealDispatcher) {
  EXPECT_EQ(post("__call", {{"name", "get_preferred_locale"}, {"args", json::object()}}),
            json({{"ok", true}, {"value", "en"}}));
  EXPECT_EQ(post("__call", {{"name", "no_such_command"}, {"args", json::object()}}),
            json({{"ok", false}, {"error", "Command no_such_command not found"}}));
  // A message without a name gets an ordinary error answer too, not an HTTP error.
  EXPECT_EQ(post("__call", {{"args", json::object()}}),
            json({{"ok", false}, {"error", "Invalid shell message: no command name"}}));
}

TEST_F(TestServerTest, ScriptedDialogsAndLinksAreRecorded) {
  // Queues two answers, a list with one path and a null. The dialogs below take them in this
  // order.
  post("__control/dialog", {{"answers", {json::array({"/tmp/a.swf"}), nullptr}}});
  EXPECT_EQ(post("__dialog", {{"options", {{"multiple", true}}}}), json({{"ok", true}, {"value", {"/tmp/a.swf"}}}));
  EXPECT_EQ(post("__dialog", {{"options", nullptr}}), json({{"ok", true}, {"value", nullptr}}));
  // The wrong type is refused before it counts as a dialog, which is why only two are recorded at
  // the end.
  EXPECT_EQ(post("__dialog", {{"options", {{"folder", 1}}}}),
            json({{"ok", false}, {"error", "openDialog: `folder` must be a boolean"}}));
  EXPECT_EQ(post("__link", {{"url", "https://example.org/x"}}), json({{"ok", true}, {"value", nullptr}}));
  // A link with the file scheme is refused and must not appear in the recorded links below.
  EXPECT_EQ(post("__link", {{"url", "file:///etc/passwd"}})["ok"], false);
  HttpRequest r;
  r.target = base_ + "__control/state";
  const json state = json::parse(http_request(port_, r).body);
  EXPECT_EQ(state["links"], json({"https://example.org/x"}));
  EXPECT_EQ(state["dialogs"].size(), 2u);
}

TEST_F(TestServerTest, EventsReachAnOpenStream) {
  HttpRequest r;
  r.target = base_ + "__events";
  std::string seen;
  HttpRequest state;
  state.target = base_ + "__control/state";
  EXPECT_EQ(json::parse(http_request(port_, state).body)["event_streams"], 0);
  // The read blocks until "drop" has arrived or 20 seconds have passed, so it needs a thread of
  // its own while this one sends the event.
  std::thread reader([&] { seen = http_read_until(port_, r, "drop", std::chrono::seconds(20)); });
  // Once the server counts the stream, an event sent reaches it.
  json streams;
  // Null differs from 1, so the loop asks at least once; it gives up after about 10 seconds.
  for (int i = 0; i < 500 && streams != 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    streams = json::parse(http_request(port_, state).body)["event_streams"];
  }
  EXPECT_EQ(streams, 1);
  post("__control/emit", {{"event", "drop"}, {"payload", {{"paths", {"/tmp/\"x\".swf"}}}}});
  // `seen` is written by the reader thread and may be read only after the join.
  reader.join();
  // The quotes inside the path must still be escaped in the stream, or the data line would not be
  // valid JSON.
  EXPECT_NE(seen.find(R"(data: {"event":"drop","payload":{"paths":["/tmp/\"x\".swf"]}})"), std::string::npos)
      << seen;
}

TEST_F(TestServerTest, AWrongTokenOrHostFindsNothing) {
  HttpRequest r;
  r.target = "/" + std::string(32, '0') + "/index.html";
  EXPECT_EQ(http_request(port_, r).status, 404);
  r.target = "/index.html";
  EXPECT_EQ(http_request(port_, r).status, 404);
  // The token is right here and only the host differs, so the 404 comes from the host check alone.
  r.target = base_ + "index.html";
  r.host = "evil.example";
  EXPECT_EQ(http_request(port_, r).status, 404);
  HttpRequest call;
  call.method = "POST";
  call.target = "/wrong/__call";
  call.body = R"({"name":"get_preferred_locale"})";
  EXPECT_EQ(http_request(port_, call).status, 404);
}

}  // namespace
}  // namespace vorlux::test
