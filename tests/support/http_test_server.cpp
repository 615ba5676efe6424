/*
 * Runs the Python server script as a child process and exchanges data with it through a temporary
 * folder: routes go in as routes.json, and received requests come back as JSON lines in
 * requests.log. The constructor prepares both files, starts the child and reads the port from its
 * output. HTTPS servers share one set of certificates, made with openssl on first use.
 */
#include "support/http_test_server.h"

#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "support/run_tool.h"

namespace vorlux::test {
namespace {

constexpr const char* kServerScript = VORLUX_TEST_SUPPORT_DIR "/http_server.py";

// Keeps the TempDir together with the paths inside it, so the folder object lives as long as they
// are in use.
struct Certificates {
  TempDir dir;
  std::filesystem::path ca, cert, key;
};

// Three openssl runs build on each other: the curve parameters, a self-signed CA, then a server
// certificate signed by that CA. Each runs only if the one before succeeded, and a failure throws.
std::unique_ptr<Certificates> make_certificates() {
    auto c = std::make_unique<Certificates>();
    const auto d = c->dir.path();
    c->ca = d / "ca.pem";
    c->cert = d / "server.pem";
    c->key = d / "server.key";
    // With "ec:" and a parameter file, openssl makes a new key on that curve, so the CA and the
    // server share the curve but not the key.
    const std::string ec = "ec:" + (d / "p256.pem").string();
    int rc = run_tool({"openssl", "ecparam", "-name", "prime256v1", "-out", (d / "p256.pem").string()});
    if (rc == 0) {
      rc = run_tool({"openssl", "req", "-x509", "-newkey", ec, "-nodes", "-keyout", (d / "ca.key").string(),
                     "-out", c->ca.string(), "-days", "2", "-subj", "/CN=Vorlux Test CA", "-addext",
                     "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    }
    if (rc == 0) {
      // The subjectAltName lists both the address and the name, so the certificate matches what
      // url() and what localhost_url() return.
      rc = run_tool({"openssl", "req", "-x509", "-newkey", ec, "-nodes", "-keyout", c->key.string(), "-out",
                     c->cert.string(), "-days", "2", "-subj", "/CN=127.0.0.1", "-CA", c->ca.string(), "-CAkey",
                     (d / "ca.key").string(), "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-addext",
                     "basicConstraints=critical,CA:FALSE"});
    }
    if (rc != 0) throw std::runtime_error("openssl could not make the test certificates");
    return c;
}

// The CA and the server certificate, made once per test process.
const Certificates& certificates() {
  // If the making throws, the static stays uninitialised and the next call tries again.
  static const std::unique_ptr<Certificates> certs = make_certificates();
  return *certs;
}

}  // namespace

void clear_proxy_variables(ScopedEnv& env) {
  for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) env.unset(v);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open is caught here as well, since writing to a failed stream leaves it failed.
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

HttpTestServer::HttpTestServer(Scheme scheme) : scheme_(scheme) {
  // The routes file and the empty log are in place before the child starts, as it gets their paths
  // on its command line.
  set_routes(nlohmann::json::object());
  write_file(dir_ / "requests.log", "");
  std::vector<std::string> args = {kServerScript, "--routes", (dir_ / "routes.json").string(), "--log",
                                   (dir_ / "requests.log").string()};
  if (scheme == Scheme::Https) {
    const auto& c = certificates();
    args.insert(args.end(), {"--cert", c.cert.string(), "--key", c.key.string()});
  }
  platform::SpawnOptions opts;
  // Kept open until the destructor, which closes it and then waits for the server to exit.
  opts.in = platform::Stdio::Pipe;
  opts.out = platform::Stdio::Pipe;
  opts.err = platform::Stdio::Inherit;
  if (platform::Child::spawn("python3", args, opts, child_) != 0) {
    throw std::runtime_error("cannot start python3");
  }
  platform::UniqueFd out = child_.take_stdout();
  // The first output line is the port. If the stream ends without one, the line is empty, atoi
  // gives 0 and the constructor throws.
  std::string line;
  char ch = 0;
  while (::read(out.get(), &ch, 1) == 1 && ch != '\n') line += ch;
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw std::runtime_error("the test HTTP server did not start");
}

HttpTestServer::~HttpTestServer() {
  child_.close_stdin();
  platform::ExitStatus st;
  // The server has five seconds to end by itself; a nonzero result here leads to the kill.
  if (child_.wait_for(std::chrono::seconds(5), st) != 0) child_.kill();
}

std::string HttpTestServer::url(std::string_view path) const {
  return std::string(scheme_ == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

std::string HttpTestServer::localhost_url(std::string_view path) const {
  return std::string(scheme_ == Scheme::Https ? "https" : "http") + "://localhost:" + std::to_string(port_) +
         std::string(path);
}

void HttpTestServer::set_routes(const nlohmann::json& routes) {
  // Written to a side file and renamed, so the server never reads half.
  write_file(dir_ / "routes.json.new", routes.dump());
  // Both names lie in the same folder, so the rename replaces the old table in one step.
  std::filesystem::rename(dir_ / "routes.json.new", dir_ / "routes.json");
}

std::vector<nlohmann::json> HttpTestServer::requests() const {
  std::ifstream f(dir_ / "requests.log");
  std::vector<nlohmann::json> out;
  std::string line;
  while (std::getline(f, line)) {
    // Parsing without exceptions marks a bad line as discarded, so a line that is only half
    // written is left out instead of ending the test.
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_discarded()) out.push_back(std::move(j));
  }
  return out;
}

// Needs no running server; the first call may run openssl, and so may throw.
std::filesystem::path HttpTestServer::ca_file() { return certificates().ca; }

}  // namespace vorlux::test
