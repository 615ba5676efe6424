/*
 * Builds the endpoint that checks and installs work from, either out of the build's macros or out
 * of an override text laid over a given base. Both ways set the addresses through one helper, so
 * the manifest and the installers share an origin. An override is taken whole or not at all: a
 * foreign origin or an unknown item yields none.
 */
#include "update/endpoint.h"

#ifndef VORLUX_UPDATE_HOST
// Must stay equal to kUnsetUpdateHost, which built_in_endpoint compares it with to set
// `configured`.
#define VORLUX_UPDATE_HOST "update.invalid"
#endif
#ifndef VORLUX_UPDATE_PUBKEY
#define VORLUX_UPDATE_PUBKEY ""
#endif
#ifndef VORLUX_UPDATE_MAX_INSTALLER
#define VORLUX_UPDATE_MAX_INSTALLER (512ull << 20)
#endif

namespace vorlux::update {
namespace {

constexpr std::string_view kManifestPath = "/products/version.json";
constexpr std::string_view kDownloadPath = "/products/";

void set_origin(UpdateEndpoint& e, std::string_view origin) {
  e.manifest_url = std::string(origin) + std::string(kManifestPath);
  e.download_base = std::string(origin) + std::string(kDownloadPath);
}

// "http://127.0.0.1" or "https://127.0.0.1", then optionally ":" and digits.
bool loopback_origin(std::string_view origin) {
  for (std::string_view scheme : {"http://127.0.0.1", "https://127.0.0.1"}) {
    if (!origin.starts_with(scheme)) continue;
    std::string_view rest = origin.substr(scheme.size());
    if (rest.empty()) return true;
    // A colon and one to five digits: ":8080" passes, ":" and ":123456" do not.
    if (rest.front() != ':' || rest.size() == 1 || rest.size() > 6) return false;
    for (char c : rest.substr(1)) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  }
  return false;
}

}  // namespace

UpdateEndpoint built_in_endpoint() {
  UpdateEndpoint e;
  e.configured = std::string_view(VORLUX_UPDATE_HOST) != kUnsetUpdateHost;
  set_origin(e, std::string("https://") + VORLUX_UPDATE_HOST);
  e.signing_key_hex = VORLUX_UPDATE_PUBKEY;
  e.max_installer_bytes = VORLUX_UPDATE_MAX_INSTALLER;
  return e;
}

std::optional<UpdateEndpoint> parse_endpoint_override(std::string_view text, UpdateEndpoint base) {
  std::size_t semi = text.find(';');
  std::string_view origin = text.substr(0, semi);
  if (!loopback_origin(origin)) return std::nullopt;
  set_origin(base, origin);
  base.configured = true;
  base.allow_http = true;
  while (semi != std::string_view::npos) {
    std::string_view rest = text.substr(semi + 1);
    semi = rest.find(';');
    std::string_view item = rest.substr(0, semi);
    if (semi != std::string_view::npos) semi += static_cast<std::size_t>(rest.data() - text.data());
    if (item.starts_with("ca=")) {
      base.ca_file = std::string(item.substr(3));
    } else if (item.starts_with("key=")) {
      base.signing_key_hex = std::string(item.substr(4));
    } else {
      // An empty item lands here too, so a trailing ";" refuses the override.
      return std::nullopt;
    }
  }
  return base;
}

}  // namespace vorlux::update
