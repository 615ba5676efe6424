// Blocking HTTP GET over libcurl: the program's one HTTP client (update
// manifest, installer download, URL import).
//
// `get` makes one request on the calling thread, follows redirects itself
// (by the request's policy) and returns when the exchange is over; the body
// streams into the caller's sink. Nothing is shared between calls, so any
// thread may call at any time, several at once.
//
// Only http and https are spoken, also on redirects (https alone with
// `https_only`). TLS peers are checked against the system CA store, or only
// against `ca_file` when one is given. The proxy variables (http_proxy,
// https_proxy, all_proxy, no_proxy) apply as libcurl reads them. The request
// sends "Accept: */*" and, unless one is given, no User-Agent. A host under
// the reserved ".invalid" domain fails at once, unresolved.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorlux::platform::http {

enum class RedirectPolicy : std::uint8_t {
  AnyHttp,     // any http or https address
  SameOrigin,  // only the scheme, host and port of the address asked for
};

struct Request {
  std::string url;
  // From the start until the final response's headers (resolving,
  // connecting, TLS, every redirect); and on to the end of the body unless
  // `body_timeout` is set.
  std::chrono::milliseconds timeout{30'000};
  // When set: the body's own time-out, counted afresh from the final headers.
  std::optional<std::chrono::milliseconds> body_timeout;
  RedirectPolicy redirects = RedirectPolicy::AnyHttp;
  int max_redirects = 10;  // in a row; one more is a Redirect error
  bool https_only = false;
  std::string ca_file;     // PEM file of the only CAs to trust; empty: system store
  std::string user_agent;  // empty: no User-Agent header
  // A longer body is refused: by its Content-Length before any byte is
  // read, or once the bytes read pass it.
  std::optional<std::uint64_t> max_body_bytes;
};

// The final response's status line and headers (redirects already followed).
struct Response {
  int status = 0;
  std::string content_type;  // as sent; empty when absent
  std::optional<std::uint64_t> content_length;
  std::string url;  // the address that answered
  bool success() const { return status >= 200 && status <= 299; }
};

enum class ErrorKind : std::uint8_t {
  Client,       // the client itself could not be made (libcurl refused)
  Builder,      // the address is no http(s) URL that can be requested
  Send,         // no final response: resolving, connecting, TLS, time-out
  Redirect,     // too many redirects, or one the policy refuses
  Body,         // the body broke off, or is longer than the cap
  BodyTimeout,  // the time-out ran out while the body was read
  Sink,         // the caller's sink stopped the read (its own error says why)
};

struct Error {
  ErrorKind kind = ErrorKind::Send;
  // The address of the request that failed; empty for an unparsable one.
  std::string url;
  // libcurl's own words, for a log line; never shown to the user as is.
  std::string detail;

  // The client's description: "builder error" (Client and Builder),
  // "error sending request",
  // "error following redirect", "request or response body error" or
  // "error decoding response body", then " for url (URL)" when a request
  // was sent (not for a body time-out).
  std::string description() const;
};

// One exchange. `response` is set once the final headers came, so a failure
// with a response is a failure to read the body, and one without is a
// failure to fetch. A final status outside 200 to 299 ends the exchange
// without reading the body: response set, no error.
struct Outcome {
  std::optional<Response> response;
  std::optional<Error> error;
  bool ok() const { return response && response->success() && !error; }
};

// Receives the body of a 2xx response piece by piece, in order; returns
// false to stop the read (the outcome's error is then ErrorKind::Sink).
using BodySink = std::function<bool(std::string_view bytes)>;

Outcome get(const Request& request, const BodySink& sink);

// The same with the body collected into `body` (emptied first).
Outcome get_to_memory(const Request& request, std::string& body);

// A status as written into messages: "404 Not Found", by the phrase the
// HTTP standards give the code (not the server's); "599 <unknown status
// code>" for a code without one.
std::string status_text(int status);

// A body as UTF-8 text: decoded by the charset that `content_type` names
// (UTF-8 when it names none or one unknown here), a leading byte-order mark
// deciding over the label and dropped; each invalid sequence gives U+FFFD.
std::string body_text(std::string_view body, std::string_view content_type);

}  // namespace vorlux::platform::http
