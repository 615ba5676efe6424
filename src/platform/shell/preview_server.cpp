/*
 * Serves files of one folder over loopback HTTP so that the page's media elements can load and
 * seek in them. start picks a token, lets the system choose a port and hands libmicrohttpd a
 * pointer to Impl, which every request then reads. on_request waits until a request is complete
 * and calls answer, which checks method, host, token and path in that order before it opens the
 * file and sends all of it or one byte range. file_url builds the matching addresses, so its
 * layout and the prefix test in answer must change together.
 */
#include "platform/shell/preview_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "platform/shell/page_rules.h"

namespace vorlux::platform::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTokenBytes = 16;

}  // namespace

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
// continues from what it has. Each byte then gives two digits, high half first: 0xA7 becomes "a7".
// Callers must treat an empty result as failure.
std::string random_url_token() {
  unsigned char bytes[kTokenBytes];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

namespace {

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

enum class RangeKind { None, Satisfiable, Unsatisfiable };

// The whole text has to be a number: the end pointer check refuses "12x", which from_chars alone
// would read as 12. A sign, an empty string or a value beyond 64 bits also gives none.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range. Several ranges, or a
// header that is not a byte range, are ignored (the whole file is sent).
RangeKind parse_range(std::string_view header, std::uint64_t size, ByteRange& out) {
  constexpr std::string_view kUnit = "bytes=";
  if (header.substr(0, kUnit.size()) != kUnit) return RangeKind::None;
  const std::string_view spec = header.substr(kUnit.size());
  if (spec.find(',') != std::string_view::npos) return RangeKind::None;
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return RangeKind::None;
  const std::string_view a = spec.substr(0, dash);
  const std::string_view b = spec.substr(dash + 1);
  if (a.empty()) {
    const auto n = parse_u64(b);
    if (!n) return RangeKind::None;
    if (*n == 0 || size == 0) return RangeKind::Unsatisfiable;
    // A suffix range counts from the end: with size 1000, "-200" gives 800 to 999. A suffix longer
    // than the file means the whole file, and testing for it first keeps the subtraction from
    // wrapping below zero.
    out.first = *n >= size ? 0 : size - *n;
    out.last = size - 1;
    return RangeKind::Satisfiable;
  }
  const auto first = parse_u64(a);
  if (!first) return RangeKind::None;
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!b.empty()) {
    const auto l = parse_u64(b);
    // The ends are compared before the clipping below. With size 1000, "2000-3000" therefore
    // passes here and ends as unsatisfiable, while the reversed "5-2" is ignored; "900-4999" is
    // clipped to 900-999.
    if (!l || *l < *first) return RangeKind::None;
    last = std::min(*l, last);
  }
  // Also catches an empty file, where no first byte exists. `out` is left untouched unless the
  // range is satisfiable.
  if (*first >= size) return RangeKind::Unsatisfiable;
  out.first = *first;
  out.last = last;
  return RangeKind::Satisfiable;
}

MHD_Result queue_status(MHD_Connection* c, unsigned status) {
  MHD_Response* r = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
  if (!r) return MHD_NO;
  const MHD_Result q = MHD_queue_response(c, status, r);
  // Drops this function's own reference; a queued response is kept alive by the library until it
  // is sent.
  MHD_destroy_response(r);
  return q;
}

}  // namespace

struct PreviewServer::Impl {
  fs::path root;
  std::string token;
  std::string host;  // "127.0.0.1:<port>"
  MHD_Daemon* daemon = nullptr;
  // Atomic because each connection has its own thread, while partial_answers may read the count
  // from another.
  std::atomic<std::uint64_t> partial{0};

  MHD_Result answer(MHD_Connection* c, const char* url, const char* method);
};

MHD_Result PreviewServer::Impl::answer(MHD_Connection* c, const char* url, const char* method) {
  const bool head = std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
  if (!head && std::strcmp(method, MHD_HTTP_METHOD_GET) != 0) {
    return queue_status(c, MHD_HTTP_METHOD_NOT_ALLOWED);
  }
  const char* host_header = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
  // The comparison is exact, so a request that reaches the port under another name, such as
  // "localhost:<port>", gets 404 even with the right token.
  if (!host_header || host != host_header) return queue_status(c, MHD_HTTP_NOT_FOUND);

  // The URL arrives percent-decoded: "/<token>/<absolute path>".
  const std::string_view u(url);
  const std::string prefix = "/" + token + "/";
  if (u.size() <= prefix.size() || u.substr(0, prefix.size()) != prefix) {
    return queue_status(c, MHD_HTTP_NOT_FOUND);
  }
  // The slash that ends the prefix is also the root of the path, so it is put back:
  // "/<token>/srv/a.mp4" leaves "srv/a.mp4" and becomes "/srv/a.mp4".
  const fs::path requested = fs::path("/") / fs::path(std::string(u.substr(prefix.size())));
  const auto real = file_in_scope(root, requested);
  if (!real) return queue_status(c, MHD_HTTP_NOT_FOUND);

  // O_CLOEXEC keeps the descriptor out of programs the process starts meanwhile, such as the link
  // opener.
  const int fd = ::open(real->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return queue_status(c, MHD_HTTP_NOT_FOUND);
  struct stat st {};
  // Type and size are read from the open descriptor, not from the path, so they describe the very
  // file that is sent even if the path is replaced in between.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return queue_status(c, MHD_HTTP_NOT_FOUND);
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);

  ByteRange range;
  RangeKind kind = RangeKind::None;
  if (const char* h = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_RANGE)) {
    kind = parse_range(h, size, range);
  }
  if (kind == RangeKind::Unsatisfiable) {
    ::close(fd);
    MHD_Response* r = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    if (!r) return MHD_NO;
    const std::string cr = "bytes */" + std::to_string(size);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_RANGE, cr.c_str());
    const MHD_Result q = MHD_queue_response(c, MHD_HTTP_RANGE_NOT_SATISFIABLE, r);
    MHD_destroy_response(r);
    return q;
  }
  std::uint64_t first = 0, length = size;
  if (kind == RangeKind::Satisfiable) {
    first = range.first;
    // Both ends are inclusive, hence the one: 800 to 999 is 200 bytes.
    length = range.last - range.first + 1;
  }
  // The response owns the descriptor from here on.
  MHD_Response* r = MHD_create_response_from_fd_at_offset64(length, fd, first);
  // Without a response nothing has taken over the descriptor, so it must be closed here; after
  // this point closing it would break the transfer.
  if (!r) {
    ::close(fd);
    return MHD_NO;
  }
  MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE,
                          std::string(mime_type_for(real->filename().string())).c_str());
  MHD_add_response_header(r, MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
  MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  unsigned status = MHD_HTTP_OK;
  if (kind == RangeKind::Satisfiable) {
    const std::string cr = "bytes " + std::to_string(range.first) + "-" +
                           std::to_string(range.last) + "/" + std::to_string(size);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_RANGE, cr.c_str());
    status = MHD_HTTP_PARTIAL_CONTENT;
    partial.fetch_add(1);
  }
  (void)head;  // the library leaves out the body of a HEAD answer itself
  const MHD_Result q = MHD_queue_response(c, status, r);
  MHD_destroy_response(r);
  return q;
}

namespace {

MHD_Result on_request(void* cls, MHD_Connection* c, const char* url, const char* method,
                      const char* /*version*/, const char* /*upload*/, size_t* upload_size,
                      void** con_cls) {
  // First call per request: headers only. Answer on the second, after any
  // (ignored) body.
  if (*con_cls == nullptr) {
    *con_cls = c;
    // The stored pointer is just a non-null mark for this request. It owns nothing, so no
    // completion callback is needed to free it.
    return MHD_YES;
  }
  if (*upload_size != 0) {
    *upload_size = 0;
    // Setting the size to zero tells the library that the data was consumed; it then calls again
    // for the rest or for the end of the body.
    return MHD_YES;
  }
  return static_cast<PreviewServer::Impl*>(cls)->answer(c, url, method);
}

}  // namespace

Result<std::unique_ptr<PreviewServer>> PreviewServer::start(fs::path root) {
  std::unique_ptr<PreviewServer> server(new PreviewServer());
  server->impl_ = std::make_unique<Impl>();
  // The daemon keeps this address for its callback. Impl lives on the heap, so the address stays
  // valid when the returned pointer is moved.
  Impl& impl = *server->impl_;
  impl.root = std::move(root);
  impl.token = random_url_token();
  if (impl.token.empty()) return AppError::system("no random bytes for the preview token");

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the kernel choose a free port, which is read back from the daemon below and then
  // used for both the URLs and the Host check.
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  impl.daemon = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION, 0, nullptr, nullptr,
      &on_request, &impl, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&addr),
      MHD_OPTION_CONNECTION_TIMEOUT, 60u, MHD_OPTION_END);
  if (!impl.daemon) return AppError::system("cannot start the preview listener");
  const MHD_DaemonInfo* info = MHD_get_daemon_info(impl.daemon, MHD_DAEMON_INFO_BIND_PORT);
  // Returning early destroys `server`, whose destructor stops the daemon that is already running.
  if (!info || info->port == 0) return AppError::system("preview listener has no port");
  server->port_ = info->port;
  server->token_ = impl.token;
  impl.host = "127.0.0.1:" + std::to_string(server->port_);
  return server;
}

PreviewServer::~PreviewServer() {
  // Stopping waits for the library's threads to end, and it happens before the members are
  // destroyed, so no request can still be using Impl when it is freed.
  if (impl_ && impl_->daemon) MHD_stop_daemon(impl_->daemon);
}

std::string PreviewServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string PreviewServer::file_url(std::string_view path) const {
  std::string url = origin() + "/" + token_;
  if (path.empty() || path.front() != '/') url += '/';
  url += encode_path_for_url(path);
  return url;
}

std::uint64_t PreviewServer::partial_answers() const { return impl_->partial.load(); }

std::string encode_path_for_url(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    // char may be signed; without the cast a byte above 127 would shift to a negative index into
    // kHex. The UTF-8 bytes C3 A9 become "%C3%A9".
    const auto c = static_cast<unsigned char>(ch);
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alnum || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace vorlux::platform::shell
