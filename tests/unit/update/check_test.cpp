/*
 * Runs the update check against a local HTTPS server and pins down its results, its exact error
 * texts and the number of requests it sends. The fixture points an endpoint at that server; a test
 * then sets the route to be served, changes endpoint fields if it needs to, and calls
 * check_app_update. Request counts show where an answer must come from a new fetch, or where
 * nothing may be sent at all. The last two tests need no server: they cover the built-in endpoint
 * and the parsing of its override.
 */
#include "update/check.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/http_test_server.h"
#include "support/scoped_env.h"

namespace vorlux::update {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::HttpTestServer;

// Used both for the served route and for the URL that is asked, so the two cannot drift apart.
constexpr const char* kManifestPath = "/products/version.json";

class CheckTest : public ::testing::Test {
 protected:
  // Proxy variables are cleared first, since a proxy set on the developer's machine could divert
  // the requests. The CA file lets the client accept the test server's certificate.
  CheckTest() : server_(HttpTestServer::Scheme::Https) {
    test::clear_proxy_variables(env_);
    endpoint_.manifest_url = server_.url(kManifestPath);
    endpoint_.download_base = server_.url("/products/");
    endpoint_.ca_file = HttpTestServer::ca_file().string();
  }

  void serve(json route) { server_.set_routes({{kManifestPath, std::move(route)}}); }

  // Returns the displayed error of a check that must fail. If the check succeeds, it records a
  // failure and returns an empty string, so error() is not called on a good result.
  std::string check_error() {
    auto r = check_app_update(endpoint_);
    EXPECT_FALSE(r.ok());
    return r.ok() ? std::string() : r.error().display();
  }

  test::ScopedEnv env_;
  HttpTestServer server_;
  UpdateEndpoint endpoint_;
};

TEST_F(CheckTest, NewerAndSameVersionOverHttps) {
  serve({{"body", R"({"MirelVorluxConverter":"2.1.0"})"}, {"headers", {{"Content-Type", "application/json"}}}});
  auto newer = check_app_update(endpoint_);
  ASSERT_TRUE(newer.ok()) << newer.error().display();
  // The first field is the running version, so raising it means changing this line. The download
  // address is the download base followed by the installer name.
  EXPECT_EQ(*newer, (UpdateInfo{"1.0.0", "2.1.0", true, server_.url("/products/MirelVorluxConverter_Setup_2.1.0.exe"),
                                "MirelVorluxConverter_Setup_2.1.0.exe"}));

  // Nothing is kept between checks: a changed manifest shows at once.
  serve({{"body", "Vorlux_Setup_1.0.0.exe\n"}});
  // This manifest is a bare installer name, not JSON. The version taken from it, 1.0.0, equals the
  // running one, so no update is offered.
  auto same = check_app_update(endpoint_);
  ASSERT_TRUE(same.ok()) << same.error().display();
  EXPECT_EQ(same->latestVersion, "1.0.0");
  EXPECT_FALSE(same->updateAvailable);
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(CheckTest, BodyDecodedByItsCharset) {
  // "2.0" followed by a Latin-1 e with acute accent in the fourth piece.
  serve({{"body_hex", "566f726c75785f53657475705f322e302e302e e92e657865"},
         {"headers", {{"Content-Type", "text/plain; charset=iso-8859-1"}}}});
  auto r = check_app_update(endpoint_);
  ASSERT_TRUE(r.ok()) << r.error().display();
  // The single Latin-1 byte E9 must arrive as the two UTF-8 bytes C3 A9, which works only if the
  // charset in the Content-Type header is obeyed.
  EXPECT_EQ(r->installerName, "Vorlux_Setup_2.0.0.\xC3\xA9.exe");
}

TEST_F(CheckTest, ServerAnswersThatAreNoManifest) {
  struct Case {
    json route;
    std::string error;
  };
  const std::string url = server_.url(kManifestPath);
  const std::string read_error = "Failed to read version info: request or response body error for url (" + url + ")";
  // The repeated line has 21 bytes, so 60000 of them make 1,260,000 bytes, over the cap. The 404
  // body holds a valid installer name to show that the status decides first, and the last case
  // closes the connection after 5 of 20 bytes.
  const Case cases[] = {
      {json::parse(R"({"body": "{\"MirelVorluxConverter\": "})"), std::string(kVersionInfoNotFound)},
      {json::parse(R"({"status": 404, "body": "Vorlux_Setup_2.0.exe"})"), "Version server returned HTTP 404 Not Found"},
      {json::parse(R"({"status": 599})"), "Version server returned HTTP 599 <unknown status code>"},
      // Over the manifest cap: announced, and unannounced while reading.
      {json::parse(R"({"body_repeat": {"text": "Vorlux_Setup_2.0.exe\n", "count": 60000}})"), read_error},
      {json::parse(R"({"body_repeat": {"text": "Vorlux_Setup_2.0.exe\n", "count": 60000}, "content_length": null})"),
       read_error},
      {json::parse(R"({"body": "Vorlux_Setup_2.0.exe", "cut_after": 5, "then": "close"})"), read_error},
  };
  for (const Case& c : cases) {
    serve(c.route);
    EXPECT_EQ(check_error(), c.error) << c.route.dump();
  }
}

TEST_F(CheckTest, RedirectsStayOnTheSameSchemeHostAndPort) {
  HttpTestServer plain;
  json routes = {{"/products/moved.json", {{"body", "Vorlux_Setup_3.0.exe"}}},
                 {"/to-localhost", {{"location", server_.localhost_url("/products/moved.json")}}},
                 {"/to-http", {{"location", plain.url("/products/moved.json")}}},
                 {"/to-same", {{"status", 301}, {"location", "/products/moved.json"}}}};
  // Builds eleven redirects, /hop0 to /hop1 and so on up to /hop10 to /hop11. The last stop serves
  // a valid manifest, so a failure from /hop0 can only come from the length of the chain.
  for (int i = 0; i < 11; ++i) {
    routes["/hop" + std::to_string(i)] = {{"location", "/hop" + std::to_string(i + 1)}};
  }
  routes["/hop11"] = {{"body", "Vorlux_Setup_3.0.exe"}};
  server_.set_routes(routes);

  endpoint_.manifest_url = server_.url("/to-same");
  auto same = check_app_update(endpoint_);
  ASSERT_TRUE(same.ok()) << same.error().display();
  EXPECT_EQ(same->latestVersion, "3.0");

  for (const char* from : {"/to-localhost", "/to-http", "/hop0"}) {
    endpoint_.manifest_url = server_.url(from);
    std::string err = check_error();
    EXPECT_TRUE(err.starts_with("Failed to fetch version info: error following redirect for url (")) << err;
  }
  // The redirect to the other scheme must be refused before a connection is made, not after the
  // answer is seen.
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(CheckTest, TrustsOnlyTheGivenCaAndSpeaksOnlyHttps) {
  serve({{"body", "Vorlux_Setup_2.0.exe"}});
  // Without the CA file the test server's certificate has no trusted issuer, so the request fails
  // while being sent.
  endpoint_.ca_file.clear();
  EXPECT_EQ(check_error(), "Failed to fetch version info: error sending request for url (" +
                               endpoint_.manifest_url + ")");

  HttpTestServer plain;
  plain.set_routes({{kManifestPath, {{"body", "Vorlux_Setup_2.0.exe"}}}});
  endpoint_.manifest_url = plain.url(kManifestPath);
  EXPECT_EQ(check_error(), "Failed to fetch version info: builder error for url (" + endpoint_.manifest_url + ")");
  // Plain HTTP is turned down while the request is being built, so the server sees nothing.
  // Setting allow_http alone then makes the same address work.
  EXPECT_TRUE(plain.requests().empty());
  endpoint_.allow_http = true;
  EXPECT_TRUE(check_app_update(endpoint_).ok());
}

TEST_F(CheckTest, StalledHeadersOrBodyRunIntoTheTimeOut) {
  // One second is far below the 30-second delay, and it also has to end a body that stops after 3
  // bytes. The second case has its headers already, hence the "read" message instead of "fetch".
  endpoint_.check_timeout = 1s;
  serve({{"delay", 30}, {"body", "Vorlux_Setup_2.0.exe"}});
  EXPECT_EQ(check_error(), "Failed to fetch version info: error sending request for url (" +
                               endpoint_.manifest_url + ")");
  serve({{"body", "Vorlux_Setup_2.0.exe"}, {"cut_after", 3}, {"then", "stall"}});
  EXPECT_EQ(check_error(), "Failed to read version info: error decoding response body");
}

TEST_F(CheckTest, TwoChecksAtOnceEachFetch) {
  serve({{"body", "Vorlux_Setup_2.0.exe"}, {"delay", 0.5}});
  // Each thread fills its own optional, and both are read only after the joins, so no lock is
  // needed. The half-second delay makes the two checks overlap.
  std::optional<Result<UpdateInfo>> a, b;
  std::thread t1([&] { a.emplace(check_app_update(endpoint_)); });
  std::thread t2([&] { b.emplace(check_app_update(endpoint_)); });
  t1.join();
  t2.join();
  EXPECT_TRUE(a->ok());
  EXPECT_TRUE(b->ok());
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(CheckTest, AnEndpointNotConfiguredAnswersSoAndAsksNothing) {
  serve({{"body", "Vorlux_Setup_2.0.exe"}});
  endpoint_.configured = false;
  EXPECT_EQ(check_error(), "Update checks are not configured in this build");
  EXPECT_TRUE(server_.requests().empty());
  // Only the flag changes, so the one request that follows shows that the flag alone had held the
  // check back.
  endpoint_.configured = true;
  EXPECT_TRUE(check_app_update(endpoint_).ok());
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST(BuiltInEndpoint, DefaultBuildContactsNoHost) {
  UpdateEndpoint e = built_in_endpoint();
  EXPECT_FALSE(e.configured);
  // The .invalid top-level domain is reserved and never resolves, so even a check that ignored the
  // configured flag would reach no host.
  EXPECT_EQ(e.manifest_url, "https://update.invalid/products/version.json");
  EXPECT_EQ(e.download_base, "https://update.invalid/products/");
  EXPECT_TRUE(e.signing_key_hex.empty());
  EXPECT_FALSE(e.allow_http);
  auto r = check_app_update(e);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Update checks are not configured in this build");
}

TEST(EndpointOverride, OnlyALoopbackOriginIsTaken) {
  UpdateEndpoint base = built_in_endpoint();
  auto o = parse_endpoint_override("http://127.0.0.1:8080;ca=/tmp/ca.pem;key=" + std::string(64, 'a'), base);
  ASSERT_TRUE(o);
  // The override gives only the origin; the paths below it are filled in. It also marks the
  // endpoint as configured, although the base it started from is not.
  EXPECT_EQ(o->manifest_url, "http://127.0.0.1:8080/products/version.json");
  EXPECT_EQ(o->download_base, "http://127.0.0.1:8080/products/");
  EXPECT_EQ(o->ca_file, "/tmp/ca.pem");
  EXPECT_EQ(o->signing_key_hex, std::string(64, 'a'));
  EXPECT_TRUE(o->allow_http);
  EXPECT_TRUE(o->configured);
  // Some of these only look like loopback: in 127.0.0.1.example.com the address is the start of a
  // longer host name, and before an @ it is user information, with "evil" as the host. A path
  // after the port, another scheme, an unknown option and an empty string are refused too.
  for (const char* bad : {"http://example.com", "http://127.0.0.1.example.com", "http://127.0.0.1:80/x",
                          "http://127.0.0.1@evil", "ftp://127.0.0.1", "http://127.0.0.1:8080;what=1", ""}) {
    EXPECT_FALSE(parse_endpoint_override(bad, base)) << bad;
  }
}

}  // namespace
}  // namespace vorlux::update
