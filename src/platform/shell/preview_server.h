// The preview listener: a small HTTP server on 127.0.0.1 through which the
// page's media elements read files of the preview folder. (The web view's
// media player does not read custom schemes, so these files cannot come
// from the page's own origin.)
//
// It listens on a random free port, and every URL carries a random token as
// its first component. It answers only GET and HEAD with a Host header of
// exactly "127.0.0.1:<port>", and only for regular files that resolve (after
// every symlink and "..") strictly inside the preview folder; single byte
// ranges answer 206 or 416. Everything else answers 404 (other methods 405).
//
// Requests are served on the listener's own thread. `start` and the
// destructor are called from one thread; the other methods from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

struct MHD_Daemon;

namespace vorlux::platform::shell {

class PreviewServer {
 public:
  ~PreviewServer();
  PreviewServer(const PreviewServer&) = delete;
  PreviewServer& operator=(const PreviewServer&) = delete;

  // Starts listening. `root` need not exist yet: it is resolved per request.
  static Result<std::unique_ptr<PreviewServer>> start(std::filesystem::path root);

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // The URL of a local absolute path: origin, token, then each component of
  // the path percent-encoded.
  std::string file_url(std::string_view path) const;

  // How many 206 answers were given (for tests of seeking).
  std::uint64_t partial_answers() const;

  struct Impl;  // the listener's state, shared with its request callback

 private:
  PreviewServer() = default;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  std::string token_;
};

// 32 lower-case hex digits from the system's random source; empty when it
// gives none.
std::string random_url_token();

// Percent-encodes every byte outside A-Z a-z 0-9 - . _ ~ and "/".
std::string encode_path_for_url(std::string_view path);

}  // namespace vorlux::platform::shell
