/*
 * Fetches an installer and its detached signature into memory, verifies the one against the other,
 * and then saves and starts the installer. The key and the address are checked before any request,
 * and nothing is written to disk until the signature has matched. The bytes verified are the very
 * buffer that is written out, with no second download or reread in between. Once the private
 * folder exists, a guard object removes it on each error return, and it is released only after the
 * installer has started.
 */
#include "update/install.h"

#include <fmt/format.h>
#include <sodium.h>

#include <filesystem>
#include <vector>

#include "platform/http/http_client.h"
#include "platform/known_folders.h"
#include "platform/private_dir.h"
#include "platform/process.h"
#include "update/version.h"

namespace vorlux::update {
namespace {

namespace http = platform::http;

constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;
// A signature file longer than this is not read to its end.
constexpr std::uint64_t kMaxSignatureFileBytes = 4096;
constexpr std::string_view kSignatureSuffix = ".sig";
constexpr std::string_view kCacheSubfolder = "vorlux";
constexpr std::string_view kInstallFolderPrefix = "update-";
// The owner's execute bit is needed, since the saved file is started as a program.
constexpr mode_t kInstallerMode = 0700;

AppError fail(std::string text) { return AppError::message(std::move(text)); }

AppError verify_error(std::string_view reason) {
  return fail(fmt::format("Failed to verify update package: {}", reason));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::array<unsigned char, crypto_sign_PUBLICKEYBYTES>> signing_key(std::string_view hex) {
  if (hex.empty()) return verify_error("no update signing key is configured");
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
  // The exact length lets the loop below read two digits for each key byte without a bounds check.
  if (hex.size() != key.size() * 2) return verify_error("the update signing key is not 64 hexadecimal digits");
  for (std::size_t i = 0; i < key.size(); ++i) {
    int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return verify_error("the update signing key is not 64 hexadecimal digits");
    // The first digit is the high half: "a3" gives 10 * 16 + 3 = 163.
    key[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return key;
}

// The installer's file name when `url` is the download base and one
// installer file name; none otherwise.
std::optional<std::string> installer_name(std::string_view url, std::string_view base) {
  if (!url.starts_with(base)) return std::nullopt;
  std::string_view name = url.substr(base.size());
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    // The name later becomes a file name inside the private folder, so a separator in it could
    // lead to another place, both there and in the address.
    if (c == '/' || c == '\\' || b < 0x20 || b == 0x7F) return std::nullopt;
  }
  if (!parse_installer_name(name)) return std::nullopt;
  return std::string(name);
}

// Every byte but the unreserved ones as %XX, so the name is one path
// segment whatever it holds.
std::string percent_encode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    // Unsigned, so that a byte above 0x7F does not give a negative index into kHex below.
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(c);
    } else {
      // A "%" in the name is itself encoded, as "%25", so a name that looks encoded already still
      // reaches the server as written.
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

// One download into memory, with the install's error texts.
Status fetch(const UpdateEndpoint& endpoint, const std::string& url, std::uint64_t cap, std::string& body) {
  http::Request req;
  req.url = url;
  req.timeout = endpoint.download_timeout;
  req.body_timeout = endpoint.download_body_timeout;
  req.redirects = http::RedirectPolicy::SameOrigin;
  req.https_only = !endpoint.allow_http;
  req.ca_file = endpoint.ca_file;
  req.max_body_bytes = cap;
  http::Outcome out = http::get_to_memory(req, body);
  if (!out.response) {
    if (out.error->kind == http::ErrorKind::Client) {
      return fail(fmt::format("Failed to create HTTP client: {}", out.error->description()));
    }
    return fail(fmt::format("Failed to download update: {}", out.error->description()));
  }
  if (!out.response->success()) {
    return fail(fmt::format("Download failed with HTTP {}", http::status_text(out.response->status)));
  }
  // Checked even after a good status, because `body` may then hold just a part of the file.
  if (out.error) return fail(fmt::format("Failed to read update package: {}", out.error->description()));
  return {};
}

// Removes the private folder unless the install got through.
class FolderGuard {
 public:
  explicit FolderGuard(std::filesystem::path dir) : dir_(std::move(dir)) {}
  ~FolderGuard() {
    // An empty path is the mark left by keep(): there is nothing to remove.
    if (dir_.empty()) return;
    std::error_code ec;
    // The error_code form reports failure without throwing a filesystem error out of the
    // destructor; a failed removal is ignored.
    std::filesystem::remove_all(dir_, ec);
  }
  // A copy would remove the folder at the end of its own life, while the first guard still counts
  // on it.
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;
  void keep() { dir_.clear(); }

 private:
  std::filesystem::path dir_;
};

}  // namespace

Status download_and_install_update(const UpdateEndpoint& endpoint, std::string_view url) {
  auto key = signing_key(endpoint.signing_key_hex);
  if (!key) return key.error();
  auto name = installer_name(url, endpoint.download_base);
  if (!name) return fail(fmt::format("Failed to download update: not an update address: {}", url));
  // The encoded name is for requests alone; the file on disk gets the plain `*name`.
  const std::string request_url = endpoint.download_base + percent_encode(*name);

  std::string signature;
  VX_TRY_STATUS(fetch(endpoint, request_url + std::string(kSignatureSuffix), kMaxSignatureFileBytes, signature));
  // The verify call takes no signature length and reads crypto_sign_BYTES from the pointer, so a
  // shorter text would be read past its end. Testing it here also spares the large download when
  // the signature is unusable.
  if (signature.size() != kSignatureBytes) return verify_error("the signature file is not 64 bytes");
  std::string installer;
  VX_TRY_STATUS(fetch(endpoint, request_url, endpoint.max_installer_bytes, installer));

  // sodium_init gives 1 when the library was already started, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return verify_error("the signature library could not start");
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                  reinterpret_cast<const unsigned char*>(installer.data()), installer.size(),
                                  key->data()) != 0) {
    return verify_error("the signature does not match the update signing key");
  }

  auto cache = platform::cache_dir();
  if (!cache) return fail("Failed to save update package: no cache folder (HOME is not set)");
  std::filesystem::path dir;
  if (int err = platform::make_private_dir(*cache / kCacheSubfolder, std::string(kInstallFolderPrefix), dir)) {
    return fail(fmt::format("Failed to save update package: {}", os_error_text(err)));
  }
  // Placed right after the folder is made, so that the failed write and the failed start below
  // both clean up.
  FolderGuard guard(dir);
  const std::filesystem::path path = dir / *name;
  if (int err = platform::write_new_file(path, installer, kInstallerMode)) {
    return fail(fmt::format("Failed to save update package: {}", os_error_text(err)));
  }
  // The installer can be as large as the endpoint's cap, and the copy in memory has no use once
  // the file is written.
  installer.clear();
  installer.shrink_to_fit();

  std::vector<std::string> args(kInstallerSwitches.begin(), kInstallerSwitches.end());
  if (int err = platform::start_detached(path.string(), args)) {
    return fail(fmt::format("Failed to start installer: {}", os_error_text(err)));
  }
  // Must come after the start succeeded, and before returning: the running installer's file lies
  // in this folder.
  guard.keep();
  return {};
}

}  // namespace vorlux::update
