/*
 * Exercises download_and_install_update from the HTTPS request to the running installer, which
 * here is a shell script that leaves a marker file. A test publishes a body and a signature, calls
 * the function, and then either polls for the marker or compares the error text. The script runs
 * as a separate process, so the marker is the evidence that it started and how. Failure tests also
 * look for folders left in the cache, which XDG_CACHE_HOME places inside the temporary directory.
 */
#include "update/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/http_test_server.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"
#include "support/update_signing.h"

namespace vorlux::update {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::HttpTestServer;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so it shows up as a failed comparison in the
// caller.
std::string read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class InstallTest : public ::testing::Test {
 protected:
  InstallTest() : server_(HttpTestServer::Scheme::Https) {
    test::clear_proxy_variables(env_);
    env_.set("XDG_CACHE_HOME", (dir_ / "cache").string());
    endpoint_.manifest_url = server_.url("/products/version.json");
    endpoint_.download_base = server_.url("/products/");
    // The server speaks HTTPS, so the client is given the test CA to check its certificate
    // against.
    endpoint_.ca_file = HttpTestServer::ca_file().string();
    endpoint_.signing_key_hex = key_.public_hex();
    marker_ = dir_ / "marker";
    // A descriptor of ours without close-on-exec: the installer must not get it.
    canary_ = ::open((dir_ / "canary").c_str(), O_CREAT | O_RDWR, 0600);
  }
  ~InstallTest() override { ::close(canary_); }

  std::string installer_script() const { return test::marker_installer_script(marker_); }

  // Serves `body` under `name` with `signature_hex` (none: no .sig file).
  void publish(const std::string& path_name, const std::string& body, std::optional<std::string> signature_hex) {
    server_.set_routes(test::installer_routes(dir_ / "installer", path_name, body, signature_hex));
  }

  // Polls because the installer is detached and may still be starting when the install call
  // returns. It waits at most 400 times 50 ms, which is 20 seconds, and stops as soon as the file
  // exists.
  bool wait_for_marker() const {
    for (int i = 0; i < 400 && !fs::exists(marker_); ++i) std::this_thread::sleep_for(50ms);
    return fs::exists(marker_);
  }

  // Folders left under the cache folder's "vorlux".
  std::vector<fs::path> install_folders() const {
    std::vector<fs::path> out;
    // With an error code the iterator of a missing folder is simply empty instead of throwing, so
    // "never created" counts as no folders.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_ / "cache" / "vorlux", ec)) out.push_back(e.path());
    return out;
  }

  // An unexpected success is reported with its address and gives an empty string, so the caller's
  // text comparison fails too.
  std::string install_error(const std::string& url) {
    auto r = download_and_install_update(endpoint_, url);
    EXPECT_FALSE(r.ok()) << url;
    return r.ok() ? std::string() : r.error().display();
  }

  void expect_nothing_saved_or_started() {
    EXPECT_TRUE(install_folders().empty());
    // Gives a script that was started by mistake a moment to write its marker before the check
    // that there is none.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(marker_));
  }

  test::ScopedEnv env_;
  test::TempDir dir_;
  HttpTestServer server_;
  test::SigningKey key_;
  UpdateEndpoint endpoint_;
  fs::path marker_;
  int canary_ = -1;
};

mode_t mode_of(const fs::path& p) {
  // The struct starts zeroed, so a failed stat gives mode 0, which does not match the expected
  // 0700.
  struct stat st {};
  ::stat(p.c_str(), &st);
  // The mask keeps the set-user-ID, set-group-ID and sticky bits along with the permissions, so an
  // extra one of those fails the comparison too.
  return st.st_mode & 07777;
}

TEST_F(InstallTest, SignedInstallerStartsDetachedWithTheFourSwitches) {
  const std::string script = installer_script();
  for (const std::string name : {"Vorlux_Setup_2.0.exe", "Vorlux_Setup_2.0.0.rc 1.exe"}) {
    SCOPED_TRACE(name);
    // The marker of the previous round would satisfy wait_for_marker at once and hide an installer
    // that did not start.
    fs::remove(marker_);
    std::string encoded = name;
    // The route needs the encoded path, while the install call below gets the name with its plain
    // blank. This checks that the request is encoded on the way but the saved file keeps the
    // blank.
    if (auto blank = encoded.find(' '); blank != std::string::npos) encoded.replace(blank, 1, "%20");
    publish(encoded, script, key_.sign_hex(script));
    auto r = download_and_install_update(endpoint_, endpoint_.download_base + name);
    ASSERT_TRUE(r.ok()) << r.error().display();
    ASSERT_TRUE(wait_for_marker());

    // The marker is read in order: the script's own path, one line for each switch, the process
    // group and session, the process id, then the open descriptors.
    std::istringstream lines(read_all(marker_));
    std::string path, line;
    std::getline(lines, path);
    EXPECT_EQ(fs::path(path).filename(), name);
    // The installer lies in a folder of its own, as in cache/vorlux/<folder>/<name>, hence two
    // steps up to the shared folder.
    EXPECT_EQ(fs::path(path).parent_path().parent_path(), dir_ / "cache" / "vorlux");
    EXPECT_EQ(mode_of(path), 0700u);
    EXPECT_EQ(mode_of(fs::path(path).parent_path()), 0700u);
    for (std::string_view sw : kInstallerSwitches) {
      std::getline(lines, line);
      EXPECT_EQ(line, sw);
    }
    std::string group_and_session, pid;
    std::getline(lines, group_and_session);
    std::getline(lines, pid);
    // A process that leads its own session has its process id as both group and session id, so the
    // line must hold that number twice.
    EXPECT_EQ(group_and_session, pid + " " + pid) << "a session and process group of its own";
    std::string fds((std::istreambuf_iterator<char>(lines)), {});
    // An inherited canary would appear in this listing under its file name.
    EXPECT_EQ(fds.find("canary"), std::string::npos) << fds;
  }
  auto log = server_.requests();
  // Two installs make two requests each, the signature first, so the odd entries are the
  // installers themselves.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0]["path"], "/products/Vorlux_Setup_2.0.exe.sig");
  EXPECT_EQ(log[1]["path"], "/products/Vorlux_Setup_2.0.exe");
  EXPECT_EQ(log[3]["path"], "/products/Vorlux_Setup_2.0.0.rc%201.exe");
  EXPECT_FALSE(log[1]["headers"].contains("user-agent"));
}

TEST_F(InstallTest, RefusedBeforeAnyRequestWithoutKeyOrOutsideTheBase) {
  const std::string script = installer_script();
  publish("Vorlux_Setup_2.0.exe", script, key_.sign_hex(script));
  const std::string good = endpoint_.download_base + "Vorlux_Setup_2.0.exe";

  UpdateEndpoint keyless = endpoint_;
  keyless.signing_key_hex.clear();
  auto r = download_and_install_update(keyless, good);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Failed to verify update package: no update signing key is configured");
  // The length of 64 is right, but "g" is no hex digit.
  keyless.signing_key_hex = std::string(63, 'a') + "g";
  EXPECT_FALSE(download_and_install_update(keyless, good).ok());

  const std::string base = endpoint_.download_base;
  // The refused addresses include the same server under its localhost name, the bare base, steps
  // to a parent or subfolder with either slash, a query, a wrong extension and control characters.
  // The error repeats the address unchanged.
  for (const std::string& url :
       {std::string(), std::string("https://example.com/products/Vorlux_Setup_2.0.exe"),
        server_.localhost_url("/products/Vorlux_Setup_2.0.exe"), base, base + "../Vorlux_Setup_2.0.exe",
        base + "x/Vorlux_Setup_2.0.exe", base + "..\\Vorlux_Setup_2.0.exe", base + "Vorlux_Setup_2.0.exe\n",
        base + "Vorlux_Setup_2.0.exe?x=1", base + "setup.zip", base + "Vorlux_Setup_2.0.0.\x01.exe"}) {
    EXPECT_EQ(install_error(url), "Failed to download update: not an update address: " + url);
  }
  // The installer was published with a good signature, so an empty request log shows that the
  // refusals came before any network use.
  EXPECT_TRUE(server_.requests().empty());
  expect_nothing_saved_or_started();
}

TEST_F(InstallTest, BadOrMissingSignatureSavesAndStartsNothing) {
  const std::string script = installer_script();
  const std::string url = endpoint_.download_base + "Vorlux_Setup_2.0.exe";
  test::SigningKey other;
  struct Case {
    std::string body;
    std::optional<std::string> signature_hex;
    std::string error;
  };
  // The cases are no signature, one from another key, a body one byte longer than the signed one,
  // a signature cut by two hex digits to 63 bytes, and an empty body.
  const Case cases[] = {
      {script, std::nullopt, "Download failed with HTTP 404 Not Found"},
      {script, other.sign_hex(script), "Failed to verify update package: the signature does not match the update signing key"},
      {script + "\n", key_.sign_hex(script), "Failed to verify update package: the signature does not match the update signing key"},
      {script, key_.sign_hex(script).substr(2), "Failed to verify update package: the signature file is not 64 bytes"},
      {"", key_.sign_hex(script), "Failed to verify update package: the signature does not match the update signing key"},
  };
  for (const Case& c : cases) {
    publish("Vorlux_Setup_2.0.exe", c.body, c.signature_hex);
    EXPECT_EQ(install_error(url), c.error);
  }
  expect_nothing_saved_or_started();
}

TEST_F(InstallTest, FailuresAfterTheDownloadRemoveThePrivateFolder) {
  const std::string url = endpoint_.download_base + "Vorlux_Setup_2.0.exe";
  // The text is signed correctly, so it passes verification and fails only when it is executed. A
  // start through execvp would hand such a file to the shell instead of reporting the error.
  const std::string not_a_program = "no interpreter line, so not a program";
  publish("Vorlux_Setup_2.0.exe", not_a_program, key_.sign_hex(not_a_program));
  EXPECT_EQ(install_error(url), "Failed to start installer: Exec format error (os error 8)");
  EXPECT_TRUE(install_folders().empty());

  const std::string script = installer_script();
  publish("Vorlux_Setup_2.0.exe", script, key_.sign_hex(script));
  // The script is longer than 10 bytes, so reading the body fails although its signature is good.
  endpoint_.max_installer_bytes = 10;
  EXPECT_EQ(install_error(url),
            "Failed to read update package: request or response body error for url (" + url + ")");
  // Raised again to 1 MiB so that the next failure comes from saving and not from the size limit.
  endpoint_.max_installer_bytes = 1 << 20;

  test::write_file(dir_ / "a-file", "");
  // The cache path now names a regular file, so no folder can be created below it.
  env_.set("XDG_CACHE_HOME", (dir_ / "a-file").string());
  EXPECT_EQ(install_error(url), "Failed to save update package: Not a directory (os error 20)");
  env_.set("XDG_CACHE_HOME", (dir_ / "cache").string());
  expect_nothing_saved_or_started();
}

// The README's steps: a key made and the installer signed with openssl.
TEST_F(InstallTest, OpensslMadeKeyAndSignatureAreAccepted) {
  const std::string script = installer_script();
  test::write_file(dir_ / "Vorlux_Setup_2.0.exe", script);
  const std::string d = dir_.path().string();
  // The DER form of an Ed25519 public key ends with the 32 raw key bytes, which tail cuts out. od
  // needs -v, or it would shorten repeated lines to a star, and tr joins the output into 64 hex
  // digits without a final newline.
  const std::string steps =
      "cd '" + d + "' && "
      "openssl genpkey -algorithm ed25519 -out update-signing.pem && "
      "openssl pkey -in update-signing.pem -pubout -outform DER | tail -c 32 | od -An -tx1 -v | tr -d ' \\n' "
      "> update-signing.pub && "
      "openssl pkeyutl -sign -rawin -inkey update-signing.pem -in Vorlux_Setup_2.0.exe "
      "-out Vorlux_Setup_2.0.exe.sig";
  ASSERT_EQ(test::run_tool({"sh", "-c", steps}), 0);
  endpoint_.signing_key_hex = read_all(dir_ / "update-signing.pub");
  ASSERT_EQ(endpoint_.signing_key_hex.size(), 64u);
  // Both files are served as openssl wrote them, so the signature goes out as raw bytes and not
  // through the hex form that publish takes.
  server_.set_routes({{"/products/Vorlux_Setup_2.0.exe", {{"body_file", (dir_ / "Vorlux_Setup_2.0.exe").string()}}},
                      {"/products/Vorlux_Setup_2.0.exe.sig",
                       {{"body_file", (dir_ / "Vorlux_Setup_2.0.exe.sig").string()}}}});
  auto r = download_and_install_update(endpoint_, endpoint_.download_base + "Vorlux_Setup_2.0.exe");
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_TRUE(wait_for_marker());
}

}  // namespace
}  // namespace vorlux::update
