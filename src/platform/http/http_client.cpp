// The GET exchange over one libcurl easy handle. Redirects are followed
// here, not by libcurl, so that every target passes the scheme and origin
// checks before it is asked for, and so that the end of the final headers
// (the point between a fetch failure and a read failure) is known exactly.
#include "platform/http/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>

namespace vorlux::platform::http {
namespace {

using Clock = std::chrono::steady_clock;

// Slack given to libcurl's own time-out, which only backs up the deadline
// that the progress callback enforces.
constexpr std::chrono::milliseconds kBackstopSlack{2'000};

void global_init() {
  // The first exchange initialises libcurl for the whole process; threads that arrive meanwhile
  // wait in call_once, so no handle is made before that is done.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using EasyPtr = std::unique_ptr<CURL, CurlDeleter>;
using UrlPtr = std::unique_ptr<CURLU, CurlDeleter>;

// ASCII only and independent of the locale, which is enough for header names and host names.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Header lines arrive with their CR LF. Stripping it here turns the blank line "\r\n" into an
  // empty view, which header_line takes as the end of the headers.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Scheme, host and port of an address, as libcurl reads it.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::string url_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, flags) != CURLUE_OK || !text) return {};
  std::string s(text);
  // libcurl allocated the text, so it is copied and then released with curl_free.
  curl_free(text);
  return s;
}

// Nullopt when libcurl cannot parse the address, which includes one without a scheme, or when the
// host is empty. The default port is filled in, so an https address without a port equals the same
// one with :443.
std::optional<Origin> parse_origin(const std::string& url) {
  UrlPtr u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  Origin o{url_part(u.get(), CURLUPART_SCHEME), url_part(u.get(), CURLUPART_HOST),
           url_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  std::transform(o.host.begin(), o.host.end(), o.host.begin(), lower);
  if (o.host.empty()) return std::nullopt;
  return o;
}

bool scheme_allowed(const Origin& o, bool https_only) {
  return o.scheme == "https" || (o.scheme == "http" && !https_only);
}

// Names under the reserved top-level domain "invalid" never resolve.
bool reserved_invalid(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  constexpr std::string_view tld = "invalid";
  // The dot test keeps whole labels apart: "a.invalid" matches, while "notinvalid" has a 't'
  // before the suffix and does not. The host must already be lower-case, as parse_origin leaves
  // it.
  return host == tld || (host.size() > tld.size() && host.ends_with(tld) &&
                         host[host.size() - tld.size() - 1] == '.');
}

bool is_redirect_status(long code) {
  // Other 3xx codes, such as 304, are not followed and count as final responses.
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// One exchange's state, seen by the libcurl callbacks.
class Exchange {
 public:
  Exchange(const Request& req, const BodySink& sink) : req_(req), sink_(sink) {
    // The clock starts here and is not restarted per hop, so one timeout covers all redirects up
    // to the final headers. Request and sink are held by reference and must outlive the exchange.
    deadline_ = Clock::now() + req.timeout;
  }

  Outcome run();

 private:
  static size_t on_header(char* data, size_t size, size_t n, void* self);
  static size_t on_body(char* data, size_t size, size_t n, void* self);
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  bool header_line(std::string_view line);
  bool body_bytes(std::string_view bytes);
  void fail(ErrorKind kind) {
    // The first error wins and carries the address being asked for at that moment. Callbacks
    // record their reason here before they stop the transfer, so libcurl's generic code does not
    // replace it.
    if (!error_) error_ = Error{kind, url_, {}};
  }
  std::optional<Error> perform_error(CURLcode rc);
  bool set_options(CURL* c);
  Outcome finish() {
    // Moves the results out, so run() serves once per object.
    Outcome out;
    out.response = std::move(response_);
    out.error = std::move(error_);
    return out;
  }

  const Request& req_;
  const BodySink& sink_;
  std::string url_;  // the address now being asked for
  Clock::time_point deadline_;

  // Borrowed from the owner inside run(), and used by header_line while a transfer is running.
  CURL* curl_ = nullptr;
  // The response whose headers are arriving.
  std::string content_type_;
  std::optional<std::uint64_t> content_length_;
  bool has_location_ = false;
  bool redirecting_ = false;  // the current response is a redirect to follow
  bool stopped_ = false;      // the read was ended here on purpose, no fault
  bool timed_out_ = false;
  std::uint64_t body_read_ = 0;

  // Set at the blank line that ends the final response's headers. Its presence is what separates
  // Send failures from Body failures in perform_error.
  std::optional<Response> response_;
  std::optional<Error> error_;
};

size_t Exchange::on_header(char* data, size_t size, size_t n, void* self) {
  auto* ex = static_cast<Exchange*>(self);
  // Returning a count other than the one delivered makes libcurl abort the transfer with a write
  // error; perform_error then sorts out why.
  return ex->header_line(std::string_view(data, size * n)) ? size * n : 0;
}

size_t Exchange::on_body(char* data, size_t size, size_t n, void* self) {
  auto* ex = static_cast<Exchange*>(self);
  return ex->body_bytes(std::string_view(data, size * n)) ? size * n : 0;
}

int Exchange::on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(self);
  if (Clock::now() < ex->deadline_) return 0;
  // Stopping from here yields libcurl's "aborted by callback" code, not its time-out code, so the
  // flag tells perform_error what happened.
  ex->timed_out_ = true;
  return 1;
}

bool Exchange::header_line(std::string_view line) {
  std::string_view t = trim(line);
  if (t.starts_with("HTTP/")) {  // a new response begins
    // Interim and redirect responses pass through the same callback; without this reset their
    // fields would carry over into the final response.
    content_type_.clear();
    content_length_.reset();
    has_location_ = false;
    return true;
  }
  if (!t.empty()) {
    auto colon = t.find(':');
    if (colon == std::string_view::npos) return true;
    std::string_view name = trim(t.substr(0, colon)), value = trim(t.substr(colon + 1));
    if (iequals(name, "content-type")) {
      content_type_ = std::string(value);
    } else if (iequals(name, "content-length")) {
      std::uint64_t v = 0;
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      // A value with trailing characters or one too large for 64 bits is ignored, leaving the
      // length as it was.
      if (ec == std::errc() && p == value.data() + value.size()) content_length_ = v;
    } else if (iequals(name, "location")) {
      has_location_ = !value.empty();
    }
    return true;
  }
  // The blank line: this response's headers are complete.
  long code = 0;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
  // An interim response such as 100 is followed by another status line, so nothing is settled yet.
  if (code >= 100 && code < 200) return true;
  if (is_redirect_status(code) && has_location_) {
    redirecting_ = true;
    return true;
  }
  response_ = Response{static_cast<int>(code), content_type_, content_length_, url_};
  // From here the body has its own time limit, replacing what was left of the first one. Without
  // body_timeout the original deadline goes on through the body.
  if (req_.body_timeout) deadline_ = Clock::now() + *req_.body_timeout;
  if (!response_->success()) {
    // The body of an unsuccessful response is not read. Returning false makes curl_easy_perform
    // fail, and stopped_ keeps that from being reported as an error.
    stopped_ = true;
    return false;
  }
  // Refuses a declared oversize before any byte reaches the sink; a length equal to the limit
  // passes. response_ stays set, so the outcome holds both a response and an error.
  if (req_.max_body_bytes && content_length_ && *content_length_ > *req_.max_body_bytes) {
    fail(ErrorKind::Body);
    return false;
  }
  return true;
}

bool Exchange::body_bytes(std::string_view bytes) {
  if (redirecting_) return true;  // a redirect's own body is dropped
  if (!response_) return true;
  body_read_ += bytes.size();
  // Checked before the sink is called, and needed even when no length was declared. With a limit
  // of 100 and 80 bytes delivered, a chunk of 30 makes 110 and is dropped whole.
  if (req_.max_body_bytes && body_read_ > *req_.max_body_bytes) {
    fail(ErrorKind::Body);
    return false;
  }
  if (!sink_(bytes)) {
    fail(ErrorKind::Sink);
    return false;
  }
  return true;
}

bool Exchange::set_options(CURL* c) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
  // The cast truncates, so less than one millisecond counts as none. A connect time-out of 0 would
  // mean libcurl's default, not "at once".
  if (left.count() <= 0) return false;
  // Covers both phases, so that the progress callback normally acts first: 10,000 ms left plus a
  // 5,000 ms body limit plus 2,000 ms slack gives 17,000 ms.
  auto backstop = left + req_.body_timeout.value_or(std::chrono::milliseconds{0}) + kBackstopSlack;
  bool ok = curl_easy_setopt(c, CURLOPT_URL, url_.c_str()) == CURLE_OK;
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, req_.https_only ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Also required for CURLINFO_REDIRECT_URL, from which run() takes the next address.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // A proxy's reply to CONNECT would otherwise reach header_line as if it were a response of the
  // server.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(backstop.count()));
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Exchange::on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Exchange::on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  // libcurl calls the progress function only when this is 0; without it the deadline would not be
  // enforced.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Exchange::on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
  if (!req_.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, req_.user_agent.c_str());
  if (!req_.ca_file.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, req_.ca_file.c_str());
    // Drops libcurl's default certificate directory, so that ca_file replaces it instead of adding
    // to it.
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  return ok;
}

std::optional<Error> Exchange::perform_error(CURLcode rc) {
  // The order matters: a recorded reason comes first, then a deliberate stop, and only then
  // libcurl's own code.
  if (error_) return error_;
  if (rc == CURLE_OK || stopped_) return std::nullopt;
  std::string detail = curl_easy_strerror(rc);
  ErrorKind kind;
  if (timed_out_ || rc == CURLE_OPERATION_TIMEDOUT) {
    kind = response_ ? ErrorKind::BodyTimeout : ErrorKind::Send;
  } else if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL) {
    kind = ErrorKind::Builder;
  } else {
    kind = response_ ? ErrorKind::Body : ErrorKind::Send;
  }
  return Error{kind, url_, detail};
}

Outcome Exchange::run() {
  global_init();
  url_ = req_.url;
  auto origin = parse_origin(url_);
  if (!origin) {
    fail(ErrorKind::Builder);
    error_->url.clear();
    return finish();
  }
  // Kept for the whole chain: under a policy other than AnyHttp each target is compared with this
  // origin, not with the previous hop.
  const Origin first = *origin;
  if (!scheme_allowed(first, req_.https_only)) {
    fail(ErrorKind::Builder);
    return finish();
  }
  EasyPtr easy(curl_easy_init());
  if (!easy) {
    fail(ErrorKind::Client);
    error_->url.clear();
    return finish();
  }
  curl_ = easy.get();
  for (int redirects = 0;; ++redirects) {
    if (reserved_invalid(origin->host)) {
      fail(ErrorKind::Send);
      return finish();
    }
    redirecting_ = false;
    // The handle is reused, but the address and the time left change with each hop, so the options
    // are set again.
    if (!set_options(curl_)) {
      timed_out_ = true;
      error_ = perform_error(CURLE_OPERATION_TIMEDOUT);
      return finish();
    }
    CURLcode rc = curl_easy_perform(curl_);
    if (auto err = perform_error(rc)) {
      error_ = std::move(err);
      return finish();
    }
    if (!redirecting_) {
      // The transfer ended without an error, yet no final headers were seen.
      if (!response_) fail(ErrorKind::Send);
      return finish();
    }
    char* target = nullptr;
    curl_easy_getinfo(curl_, CURLINFO_REDIRECT_URL, &target);
    // libcurl owns the target text and may free it at the next transfer, hence the copy. It is
    // already absolute, even when the Location header was relative.
    std::string next = target ? target : "";
    origin = next.empty() ? std::nullopt : parse_origin(next);
    bool allowed = origin && scheme_allowed(*origin, req_.https_only) &&
                   (req_.redirects == RedirectPolicy::AnyHttp || *origin == first);
    // With max_redirects 2, the checks at counts 0 and 1 pass and the third redirect fails; 0
    // refuses the first one. The error names the redirecting address, since url_ changes only
    // afterwards.
    if (!allowed || redirects >= req_.max_redirects) {
      fail(ErrorKind::Redirect);
      return finish();
    }
    url_ = std::move(next);
  }
}

}  // namespace

std::string Error::description() const {
  std::string text;
  switch (kind) {
    case ErrorKind::Client:
    case ErrorKind::Builder: text = "builder error"; break;
    case ErrorKind::Send: text = "error sending request"; break;
    case ErrorKind::Redirect: text = "error following redirect"; break;
    case ErrorKind::Body:
    case ErrorKind::Sink: text = "request or response body error"; break;
    // Returns at once, so this text goes without the address.
    case ErrorKind::BodyTimeout: return "error decoding response body";
  }
  if (!url.empty()) text += " for url (" + url + ")";
  return text;
}

Outcome get(const Request& request, const BodySink& sink) {
  Exchange ex(request, sink);
  return ex.run();
}

Outcome get_to_memory(const Request& request, std::string& body) {
  // Old contents go first, even if the request then fails. After an error part-way, the bytes
  // received so far remain in body.
  body.clear();
  return get(request, [&body](std::string_view bytes) {
    body.append(bytes);
    return true;
  });
}

}  // namespace vorlux::platform::http
