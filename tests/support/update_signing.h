// Signed installers for the update tests: a throw-away Ed25519 key made
// with libsodium, and the routes that publish an installer and its ".sig"
// below "/products/" on a loopback server, as the maker publishes them.
#pragma once

#include <sodium.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorlux::test {

std::string to_hex(const unsigned char* bytes, std::size_t size);

class SigningKey {
 public:
  SigningKey();
  // The 64 hexadecimal digits of the public key.
  std::string public_hex() const;
  // The signature of `data`, 64 bytes as hexadecimal.
  std::string sign_hex(std::string_view data) const;

 private:
  unsigned char public_[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_[crypto_sign_SECRETKEYBYTES];
};

// Routes serving `body` (written to `file`) as "/products/NAME" and, when
// given, `signature_hex` as "/products/NAME.sig"; NAME as in the request
// line (percent-escapes as sent).
nlohmann::json installer_routes(const std::filesystem::path& file, const std::string& name, std::string_view body,
                                const std::optional<std::string>& signature_hex);

// A shell script that records its arguments ($0 first, one a line), then
// the session and process group of its process and its id, into `marker`,
// which appears whole (written beside it and renamed).
std::string marker_installer_script(const std::filesystem::path& marker);

}  // namespace vorlux::test
