/*
 * Sends requests to local test servers with scripted routes and checks the Outcome, which can hold
 * a response, an error or both. A failure before the final headers, a refused redirect included,
 * leaves only an error; one during the body keeps the response beside it; a status such as 404 is
 * a response without an error, yet not ok. Error kinds and exact description texts are compared,
 * and the servers' request logs show which addresses were never asked for. status_text and
 * body_text are tested on their own, without a server.
 */
#include "platform/http/http_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/http_test_server.h"
#include "support/scoped_env.h"

namespace vorlux::platform::http {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::HttpTestServer;

// A server may not be reached through a proxy the machine happens to name.
class HttpClientTest : public ::testing::Test {
 protected:
  // Runs before each test body, so the variables are gone before the first request; env_ is a
  // member so that it lasts as long as the test.
  HttpClientTest() {
    test::clear_proxy_variables(env_);
  }

  // 20 seconds is far more than a local answer takes, but ends a request that hangs. The time-out
  // tests set shorter ones.
  Request request(const std::string& url) {
    Request r;
    r.url = url;
    r.timeout = 20s;
    return r;
  }

  test::ScopedEnv env_;
};

TEST_F(HttpClientTest, ReadsStatusHeadersAndBodyAndSendsNoUserAgentByDefault) {
  HttpTestServer server;
  server.set_routes({{"/a", {{"body", "hello"}, {"headers", {{"Content-Type", "text/plain; charset=utf-8"}}}}}});
  std::string body;
  Outcome out = get_to_memory(request(server.url("/a")), body);
  ASSERT_TRUE(out.ok()) << out.error->description() << " / " << out.error->detail;
  EXPECT_EQ(out.response->status, 200);
  EXPECT_EQ(out.response->content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(out.response->content_length, 5u);
  EXPECT_EQ(out.response->url, server.url("/a"));
  EXPECT_EQ(body, "hello");

  Request with_agent = request(server.url("/a"));
  with_agent.user_agent = "MirelVorluxConverter/1.0";
  ASSERT_TRUE(get_to_memory(with_agent, body).ok());

  auto log = server.requests();
  // The log keeps the order of the requests: the first had no agent set, the second did.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["headers"].value("accept", ""), "*/*");
  EXPECT_FALSE(log[0]["headers"].contains("user-agent"));
  EXPECT_EQ(log[1]["headers"].value("user-agent", ""), "MirelVorluxConverter/1.0");
}

TEST_F(HttpClientTest, StatusOutsideSuccessEndsBeforeTheBody) {
  HttpTestServer server;
  server.set_routes({{"/gone", {{"status", 410}, {"body", "body text"}}}});
  // The server has no route for the second path and answers 404 by itself, so both a scripted and
  // a built-in failure status are covered.
  for (const char* path : {"/gone", "/unlisted"}) {
    bool sink_called = false;
    Outcome out = get(request(server.url(path)), [&](std::string_view) {
      sink_called = true;
      return true;
    });
    ASSERT_TRUE(out.response) << path;
    // The streamed text is evaluated only when the check fails, which is exactly when out.error is
    // set.
    EXPECT_FALSE(out.error) << out.error->description();
    EXPECT_FALSE(out.ok());
    EXPECT_EQ(out.response->status, std::string(path) == "/gone" ? 410 : 404);
    EXPECT_FALSE(sink_called) << path;
  }
}

// A code without a standard phrase keeps its number and gets one fixed text, inside a known range
// (306) as well as past it (599).
TEST(HttpStatusText, StandardPhraseOrUnknown) {
  const std::pair<int, const char*> cases[] = {
      {404, "404 Not Found"},
      {200, "200 OK"},
      {308, "308 Permanent Redirect"},
      {413, "413 Payload Too Large"},
      {418, "418 I'm a teapot"},
      {422, "422 Unprocessable Entity"},
      {425, "425 Too Early"},
      {451, "451 Unavailable For Legal Reasons"},
      {511, "511 Network Authentication Required"},
      {306, "306 <unknown status code>"},
      {419, "419 <unknown status code>"},
      {509, "509 <unknown status code>"},
      {599, "599 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(status_text(code), text);
}

// A chain /r0 -> /r1 -> ... -> /rN, ending in a body.
json redirect_chain(const HttpTestServer& server, int n) {
  // n redirects need n + 1 routes: for n = 2, /r0 leads to /r1, /r1 to /r2, and /r2 gives the
  // body.
  json routes = json::object();
  for (int i = 0; i < n; ++i) {
    routes["/r" + std::to_string(i)] = {{"location", server.url("/r" + std::to_string(i + 1))}};
  }
  routes["/r" + std::to_string(n)] = {{"body", "end"}};
  return routes;
}

TEST_F(HttpClientTest, FollowsTenRedirectsAndRefusesTheEleventh) {
  HttpTestServer server;
  std::string body;
  server.set_routes(redirect_chain(server, 10));
  Outcome ten = get_to_memory(request(server.url("/r0")), body);
  ASSERT_TRUE(ten.ok()) << ten.error->description();
  EXPECT_EQ(body, "end");
  // The response names the address that finally answered, not the one first asked for.
  EXPECT_EQ(ten.response->url, server.url("/r10"));

  server.set_routes(redirect_chain(server, 11));
  Outcome eleven = get_to_memory(request(server.url("/r0")), body);
  ASSERT_TRUE(eleven.error);
  // The last answer was a redirect and did arrive, but a refused redirect leaves no response
  // behind.
  EXPECT_FALSE(eleven.response);
  EXPECT_EQ(eleven.error->kind, ErrorKind::Redirect);
  // The error names the address that sent the refused redirect, /r10, and not its target /r11.
  EXPECT_EQ(eleven.error->description(), "error following redirect for url (" + server.url("/r10") + ")");
  EXPECT_EQ(server.requests().size(), 11u + 11u);  // the eleventh target is never asked for
}

TEST_F(HttpClientTest, RedirectPolicyDecidesOnEveryTarget) {
  HttpTestServer server;
  // The same server under another host name: the port is equal, so only the host makes it a
  // different origin.
  server.set_routes({{"/to-localhost", {{"location", server.localhost_url("/end")}}},
                     {"/relative", {{"status", 307}, {"location", "/end"}}},
                     {"/to-ftp", {{"location", "ftp://127.0.0.1/x"}}},
                     {"/end", {{"body", "end"}}}});
  struct Case {
    const char* path;
    RedirectPolicy policy;
    bool https_only;
    bool followed;
  };
  // The first two cases differ in the policy alone. A relative location is resolved against the
  // address asked for and so stays in the same origin, and a target that is not HTTP is refused
  // even under the widest policy.
  const Case cases[] = {
      {"/to-localhost", RedirectPolicy::AnyHttp, false, true},
      {"/to-localhost", RedirectPolicy::SameOrigin, false, false},
      {"/relative", RedirectPolicy::SameOrigin, false, true},
      {"/to-ftp", RedirectPolicy::AnyHttp, false, false},
  };
  for (const Case& c : cases) {
    Request r = request(server.url(c.path));
    r.redirects = c.policy;
    std::string body;
    Outcome out = get_to_memory(r, body);
    if (c.followed) {
      EXPECT_TRUE(out.ok()) << c.path << ": " << out.error->description();
      EXPECT_EQ(body, "end");
    } else {
      ASSERT_TRUE(out.error) << c.path;
      EXPECT_EQ(out.error->kind, ErrorKind::Redirect) << c.path;
      EXPECT_FALSE(out.response);
    }
  }
}

TEST_F(HttpClientTest, HttpsNeedsTheGivenCaAndHttpsOnlyHoldsOnRedirects) {
  HttpTestServer tls(HttpTestServer::Scheme::Https);
  HttpTestServer plain;
  // /down leads from the TLS server to the plain one, which would answer if it were asked.
  tls.set_routes({{"/a", {{"body", "secret"}}}, {"/down", {{"location", plain.url("/a")}}}});
  plain.set_routes({{"/a", {{"body", "plain"}}}});

  Request r = request(tls.url("/a"));
  r.https_only = true;
  r.ca_file = HttpTestServer::ca_file().string();
  std::string body;
  Outcome ok = get_to_memory(r, body);
  ASSERT_TRUE(ok.ok()) << ok.error->description() << " / " << ok.error->detail;
  EXPECT_EQ(body, "secret");

  // The certificate has to match the host name as well as the numeric address.
  Request by_name = r;
  by_name.url = tls.localhost_url("/a");
  EXPECT_TRUE(get_to_memory(by_name, body).ok());

  // Without the test CA the certificate cannot be verified, so the connection fails before any
  // HTTP answer and the error is of kind Send, with no status to report.
  Request no_ca = r;
  no_ca.ca_file.clear();
  Outcome refused = get_to_memory(no_ca, body);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->kind, ErrorKind::Send);
  EXPECT_EQ(refused.error->description(), "error sending request for url (" + tls.url("/a") + ")");

  Request down = r;
  down.url = tls.url("/down");
  Outcome downgraded = get_to_memory(down, body);
  ASSERT_TRUE(downgraded.error);
  EXPECT_EQ(downgraded.error->kind, ErrorKind::Redirect);

  // Here the first address already breaks the rule, which is a builder error; in the case above it
  // was a redirect's target, and so a redirect error.
  Request http = r;
  http.url = plain.url("/a");
  Outcome not_https = get_to_memory(http, body);
  ASSERT_TRUE(not_https.error);
  EXPECT_EQ(not_https.error->description(), "builder error for url (" + plain.url("/a") + ")");
  // Covers both cases: neither the downgrade nor the direct request got as far as the plain
  // server.
  EXPECT_TRUE(plain.requests().empty());
}

// The https-only rule is the client's own: libcurl's protocol list would
// refuse the same addresses, but only once it is asked. A host under
// ".invalid" is never handed to libcurl, so there the rule alone decides
// between "not https" and "unresolved"; a redirect's target is refused as
// a redirect, where libcurl's list would give a builder error for the
// target instead.
TEST_F(HttpClientTest, HttpsOnlyIsTheClientsOwnRuleOnTheFirstAddressAndOnRedirects) {
  HttpTestServer tls(HttpTestServer::Scheme::Https);
  HttpTestServer plain;
  plain.set_routes({{"/a", {{"body", "plain"}}}});
  tls.set_routes({{"/to-http", {{"location", plain.url("/a")}}},
                  {"/to-invalid", {{"location", "http://moved.invalid/a"}}},
                  {"/to-invalid-https", {{"status", 307}, {"location", "https://moved.invalid/a"}}}});
  struct Case {
    std::string url;
    bool https_only;
    ErrorKind kind;
    std::string description;
  };
  const std::string invalid = "http://update.invalid/products/version.json";
  // The address in the text shows how far a request came. With https_only, /to-invalid is refused
  // at the redirect and the error names the redirecting address; without it the redirect is
  // followed and the error names the target that could not be resolved. /to-invalid-https passes
  // the rule and fails only on its host.
  const Case cases[] = {
      {invalid, true, ErrorKind::Builder, "builder error for url (" + invalid + ")"},
      {invalid, false, ErrorKind::Send, "error sending request for url (" + invalid + ")"},
      {tls.url("/to-http"), true, ErrorKind::Redirect, "error following redirect for url (" + tls.url("/to-http") + ")"},
      {tls.url("/to-invalid"), true, ErrorKind::Redirect,
       "error following redirect for url (" + tls.url("/to-invalid") + ")"},
      {tls.url("/to-invalid"), false, ErrorKind::Send, "error sending request for url (http://moved.invalid/a)"},
      {tls.url("/to-invalid-https"), true, ErrorKind::Send, "error sending request for url (https://moved.invalid/a)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + (c.https_only ? " https only" : ""));
    Request r = request(c.url);
    r.https_only = c.https_only;
    // Set in every case, so that a certificate failure cannot stand in for the expected error; the
    // plain addresses have no use for it.
    r.ca_file = HttpTestServer::ca_file().string();
    std::string body;
    Outcome out = get_to_memory(r, body);
    ASSERT_TRUE(out.error);
    EXPECT_FALSE(out.response);
    EXPECT_EQ(out.error->kind, c.kind);
    EXPECT_EQ(out.error->description(), c.description);
  }
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(HttpClientTest, AddressesThatCannotBeRequested) {
  struct Case {
    std::string url;
    ErrorKind kind;
    std::string description;
  };
  // An address that cannot be parsed gives a bare builder error, while one that parses but has the
  // wrong scheme is named in the text. The last case shows that upper case and a trailing dot
  // still count as the .invalid domain, and that the message keeps the address as it was written.
  const Case cases[] = {
      {"", ErrorKind::Builder, "builder error"},
      {"not a url", ErrorKind::Builder, "builder error"},
      {"http://127.0.0.1/a file", ErrorKind::Builder, "builder error"},
      {"ftp://127.0.0.1/x", ErrorKind::Builder, "builder error for url (ftp://127.0.0.1/x)"},
      {"https://update.invalid/products/version.json", ErrorKind::Send,
       "error sending request for url (https://update.invalid/products/version.json)"},
      {"http://a.b.INVALID./x", ErrorKind::Send, "error sending request for url (http://a.b.INVALID./x)"},
  };
  for (const Case& c : cases) {
    std::string body;
    Outcome out = get_to_memory(request(c.url), body);
    ASSERT_TRUE(out.error) << c.url;
    EXPECT_FALSE(out.response);
    EXPECT_EQ(out.error->kind, c.kind) << c.url;
    EXPECT_EQ(out.error->description(), c.description);
  }
}

TEST_F(HttpClientTest, ClosedPortIsASendError) {
  // Declared outside the block because the server must be gone before the request: its port is
  // then one that was just free and that nobody listens on.
  int port;
  {
    HttpTestServer gone;
    port = gone.port();
  }
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/a";
  std::string body;
  Outcome out = get_to_memory(request(url), body);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->description(), "error sending request for url (" + url + ")");
}

TEST_F(HttpClientTest, BodyCapHoldsOnContentLengthAndWhileReading) {
  HttpTestServer server;
  json big = {{"body_repeat", {{"text", "x"}, {"count", 1000}}}};
  // Three forms of the same 1000-byte body: with its true length, with no length announced, and
  // with a length of 10 that is too small.
  json unannounced = big;
  unannounced["content_length"] = nullptr;
  json lying = big;
  lying["content_length"] = 10;
  server.set_routes({{"/big", big}, {"/unannounced", unannounced}, {"/lying", lying}});
  struct Case {
    const char* path;
    std::uint64_t cap;
    bool ok;
    std::size_t sunk_at_most;
  };
  // The cap is inclusive: 1000 bytes pass a cap of 1000 and fail one of 999. Without an announced
  // length the excess shows only while reading, so up to 999 bytes may already have reached the
  // sink.
  const Case cases[] = {
      {"/big", 1000, true, 1000},
      {"/big", 999, false, 0},           // refused by Content-Length, nothing read
      {"/unannounced", 1000, true, 1000},
      {"/unannounced", 999, false, 999},  // refused while reading
      {"/lying", 999, true, 10},         // the announced length ends the body
  };
  for (const Case& c : cases) {
    Request r = request(server.url(c.path));
    r.max_body_bytes = c.cap;
    std::string body;
    Outcome out = get_to_memory(r, body);
    EXPECT_EQ(out.ok(), c.ok) << c.path << " cap " << c.cap;
    EXPECT_LE(body.size(), c.sunk_at_most) << c.path;
    if (!c.ok) {
      // The headers had come before the cap was exceeded, so the response stays available next to
      // the error.
      ASSERT_TRUE(out.response && out.error);
      EXPECT_EQ(out.error->kind, ErrorKind::Body);
      EXPECT_EQ(out.error->description(), "request or response body error for url (" + server.url(c.path) + ")");
    }
  }
}

TEST_F(HttpClientTest, BrokenBodyAndStoppingSinkFailAfterTheHeaders) {
  HttpTestServer server;
  // /cut announces more than it sends: 4 of the 10 bytes, then the connection closes.
  server.set_routes({{"/cut", {{"body", "0123456789"}, {"cut_after", 4}, {"then", "close"}}},
                     {"/ok", {{"body", "0123456789"}}}});
  std::string body;
  Outcome cut = get_to_memory(request(server.url("/cut")), body);
  ASSERT_TRUE(cut.response && cut.error);
  EXPECT_EQ(cut.error->kind, ErrorKind::Body);
  // What arrived before the break stays in body, so a caller must look at the outcome and not at
  // the text alone.
  EXPECT_EQ(body, "0123");

  // A sink that returns false ends the transfer. The error has a kind of its own, which tells a
  // caller's stop from a broken connection.
  Outcome stopped = get(request(server.url("/ok")), [](std::string_view) { return false; });
  ASSERT_TRUE(stopped.response && stopped.error);
  EXPECT_EQ(stopped.error->kind, ErrorKind::Sink);
}

TEST_F(HttpClientTest, TimeOutsBeforeTheHeadersAndDuringTheBody) {
  HttpTestServer server;
  // The waits are chosen against the 1-second time-outs below: 30 seconds before any header, a
  // stall after 4 bytes, and a 3-second pause after which the body goes on.
  server.set_routes({{"/slow-headers", {{"delay", 30}, {"body", "late"}}},
                     {"/stall", {{"body", "0123456789"}, {"cut_after", 4}, {"then", "stall"}}},
                     {"/pause", {{"body", "0123456789"}, {"cut_after", 4}, {"then", "pause"}, {"pause", 3}}}});
  Request headers = request(server.url("/slow-headers"));
  headers.timeout = 1s;
  std::string body;
  Outcome h = get_to_memory(headers, body);
  ASSERT_TRUE(h.error);
  EXPECT_FALSE(h.response);
  EXPECT_EQ(h.error->description(), "error sending request for url (" + headers.url + ")");

  Request stall = request(server.url("/stall"));
  stall.timeout = 1s;
  Outcome s = get_to_memory(stall, body);
  ASSERT_TRUE(s.response && s.error);
  // The same 1-second limit gives another kind and text once the headers are in: the response is
  // kept, and the description names no address.
  EXPECT_EQ(s.error->kind, ErrorKind::BodyTimeout);
  EXPECT_EQ(s.error->description(), "error decoding response body");
  EXPECT_EQ(body, "0123");

  // A body time-out of its own replaces the first one once the headers came.
  Request pause = request(server.url("/pause"));
  // The 3-second pause is longer than this time-out but shorter than the 20 seconds for the body,
  // so the request succeeds only if the second limit has taken over.
  pause.timeout = 1s;
  pause.body_timeout = 20s;
  Outcome p = get_to_memory(pause, body);
  EXPECT_TRUE(p.ok()) << p.error->description();
  // body still held "0123" from the stalled request, so get_to_memory has to start it afresh
  // instead of appending.
  EXPECT_EQ(body, "0123456789");
  // With no body time-out set, the first one covers the body as well, and the same pause now runs
  // past 1 second.
  pause.body_timeout.reset();
  Outcome q = get_to_memory(pause, body);
  ASSERT_TRUE(q.error);
  EXPECT_EQ(q.error->kind, ErrorKind::BodyTimeout);
}

// A byte order mark decides first and is dropped from the text, even against a charset in the
// header. Next comes the named charset, and UTF-8 when none is named or the name is unknown. Bytes
// that do not decode become U+FFFD, written here as EF BF BD.
TEST(HttpBodyText, CharsetBomAndInvalidBytes) {
  struct Case {
    std::string body;
    const char* content_type;
    std::string text;
  };
  // The latin and ASCII labels are read as windows-1252, which is why 0x80 under us-ascii becomes
  // the euro sign. Literals such as "a\xFF" "b" are split because a hex escape would take the b as
  // another digit, and the UTF-16 case passes its length because it contains a zero byte.
  const Case cases[] = {
      {"caf\xC3\xA9", "", "caf\xC3\xA9"},
      {"caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"caf\xE9", "text/plain;charset=\"windows-1252\"", "caf\xC3\xA9"},
      {"\x80", "text/plain; charset=us-ascii", "\xE2\x82\xAC"},
      {"a\xFF" "b", "text/plain", "a\xEF\xBF\xBD" "b"},
      {"a\xFF" "b", "text/plain; charset=no-such-set", "a\xEF\xBF\xBD" "b"},
      {"\xEF\xBB\xBFx", "text/plain; charset=iso-8859-1", "x"},
      {std::string("\xFF\xFEx\0", 4), "", "x"},
      {std::string("\x82\xA0", 2), "text/plain; charset=Shift_JIS", "\xE3\x81\x82"},
      {std::string("\x82", 1), "text/plain; charset=Shift_JIS", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(body_text(c.body, c.content_type), c.text) << c.content_type;
}

}  // namespace
}  // namespace vorlux::platform::http
