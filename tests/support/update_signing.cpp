/*
 * Makes throw-away keys and signatures, and the routes and script that stand for a published
 * installer. A signature travels as hexadecimal text from sign_hex to installer_routes, which
 * lists it beside the installer. Each SigningKey holds its own key pair for its lifetime.
 */
#include "support/update_signing.h"

#include <stdexcept>

#include "support/http_test_server.h"

namespace vorlux::test {

std::string to_hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0xF]);
  }
  return out;
}

SigningKey::SigningKey() {
  // sodium_init returns 1 when the library is already running, so only a negative result is a
  // failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
  crypto_sign_keypair(public_, secret_);
}

std::string SigningKey::public_hex() const { return to_hex(public_, sizeof public_); }

std::string SigningKey::sign_hex(std::string_view data) const {
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), secret_);
  return to_hex(sig, sizeof sig);
}

nlohmann::json installer_routes(const std::filesystem::path& file, const std::string& name, std::string_view body,
                                const std::optional<std::string>& signature_hex) {
  write_file(file, body);
  nlohmann::json routes = {{"/products/" + name, {{"body_file", file.string()}}}};
  if (signature_hex) routes["/products/" + name + ".sig"] = {{"body_hex", *signature_hex}};
  return routes;
}

std::string marker_installer_script(const std::filesystem::path& marker) {
  // The path is put between single quotes in the script, so it must not contain one. The script
  // also records where its open file descriptors point.
  const std::string m = marker.string();
  return "#!/bin/sh\n"
         "{ printf '%s\\n' \"$0\" \"$@\"; cut -d' ' -f5,6 /proc/$$/stat; echo $$;"
         "  for f in /proc/$$/fd/*; do readlink \"$f\"; done; } > '" + m + ".tmp'\n"
         "mv '" + m + ".tmp' '" + m + "'\n";
}

}  // namespace vorlux::test
