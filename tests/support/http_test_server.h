// A real HTTP or HTTPS server on 127.0.0.1 for tests (tests/support/
// http_server.py run by python3), scripted by a routes table that it reads
// afresh for every request, and logging every request it receives.
//
// HTTPS servers present a certificate for 127.0.0.1 and localhost signed by
// a throw-away CA made with openssl for this test process; `ca_file` names
// it. The server ends when the object is destroyed. One owner thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace vorlux::test {

class HttpTestServer {
 public:
  enum class Scheme { Http, Https };
  // Starts the server and waits for its port; throws when it does not start.
  explicit HttpTestServer(Scheme scheme = Scheme::Http);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by `path` (which starts with "/").
  std::string url(std::string_view path) const;
  // "https://localhost:PORT" followed by `path`: the same server by name.
  std::string localhost_url(std::string_view path) const;
  // The routes table (see http_server.py): path -> what to answer.
  void set_routes(const nlohmann::json& routes);
  // The requests received so far, oldest first: {"path", "headers"}.
  std::vector<nlohmann::json> requests() const;
  // PEM of the CA behind the HTTPS certificate (the same for every server).
  static std::filesystem::path ca_file();

 private:
  Scheme scheme_;
  TempDir dir_;
  platform::Child child_;
  int port_ = 0;
};

// Unsets the proxy variables for the life of `env`: a loopback server is
// never to be reached through a proxy that the machine happens to name.
void clear_proxy_variables(ScopedEnv& env);

// Writes `bytes` to a new file at `path`.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vorlux::test
