// Where the update checker looks and what it trusts. Built from the build's
// settings (VORLUX_UPDATE_HOST, VORLUX_UPDATE_PUBKEY,
// VORLUX_UPDATE_MAX_INSTALLER); the test-hooks build alone (compiled with
// VORLUX_TEST_HOOKS) also reads the override VORLUX_TEST_UPDATE_ENDPOINT,
// which may name a loopback server. The program itself never reads it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlux::update {

// The build's default host: reserved, it never resolves. A build with it
// names no update site.
inline constexpr std::string_view kUnsetUpdateHost = "update.invalid";

struct UpdateEndpoint {
  // False when the build names no update site (kUnsetUpdateHost): a check
  // then sends no request.
  bool configured = true;
  std::string manifest_url;   // "https://HOST/products/version.json"
  std::string download_base;  // "https://HOST/products/": installers lie directly below
  std::string ca_file;        // PEM of the only CAs to trust; empty: the system store
  // The maker's Ed25519 public key as 64 hexadecimal digits; empty: this
  // build cannot install updates.
  std::string signing_key_hex;
  bool allow_http = false;  // a loopback test endpoint only; otherwise https alone
  std::chrono::milliseconds check_timeout{30'000};
  std::chrono::milliseconds download_timeout{600'000};       // to the headers
  std::chrono::milliseconds download_body_timeout{600'000};  // afresh for the body
  std::uint64_t max_manifest_bytes = 1u << 20;
  std::uint64_t max_installer_bytes = 512u << 20;
};

// The endpoint on the maker's site, from the build's settings.
UpdateEndpoint built_in_endpoint();

// The environment variable of the test-hooks build's override.
inline constexpr const char* kTestEndpointVariable = "VORLUX_TEST_UPDATE_ENDPOINT";

// Reads an override "ORIGIN[;ca=PEM][;key=HEX]" on top of `base`. ORIGIN
// must be http or https to 127.0.0.1 with an optional port and nothing else;
// otherwise none.
std::optional<UpdateEndpoint> parse_endpoint_override(std::string_view text, UpdateEndpoint base);

}  // namespace vorlux::update
