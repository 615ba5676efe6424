/*
 * Decides what the page may reach: which links can be opened, which URIs belong to its own origin
 * and which files lie under a given root. It also supplies the content security policy and the
 * MIME types. The functions are independent and keep no state; file_in_scope alone consults the
 * file system, and any error there counts as a refusal.
 */
#include "platform/shell/page_rules.h"

#include <array>
#include <cctype>
#include <system_error>
#include <utility>

namespace vorlux::platform::shell {

namespace fs = std::filesystem;

namespace {

// Only `s` is lowered, so the prefix must already be in lower case.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

bool is_word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

}  // namespace

bool is_openable_link(std::string_view url) {
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return false;
  }
  static constexpr std::array<std::string_view, 4> kPrefixes = {"http://", "https://", "mailto:",
                                                                "tel:"};
  for (std::string_view prefix : kPrefixes) {
    if (!starts_with_ci(url, prefix)) continue;
    const std::string_view rest = url.substr(prefix.size());
    return rest.size() >= 2 && is_word_char(rest[0]);
  }
  return false;
}

bool is_page_origin(std::string_view uri) {
  // The added slash stops a longer host name that merely begins with the origin from matching; the
  // bare origin without a slash is refused too.
  const std::string prefix = std::string(kPageOrigin) + "/";
  return uri.substr(0, prefix.size()) == prefix;
}

std::optional<fs::path> file_in_scope(const fs::path& root, const fs::path& requested) {
  std::error_code ec;
  // Canonical paths have symlinks and ".." resolved, so a link inside the root that leads outside
  // it is compared by its real target.
  const fs::path real_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  const fs::path real = fs::canonical(requested, ec);
  if (ec) return std::nullopt;
  if (!fs::is_regular_file(real, ec) || ec) return std::nullopt;
  auto r = real_root.begin();
  auto p = real.begin();
  // Compares whole components, so root "/a/b" does not take in "/a/bc/x" as a plain text prefix
  // would.
  for (; r != real_root.end(); ++r, ++p) {
    if (p == real.end() || *p != *r) return std::nullopt;
  }
  // Reached when the root is itself the requested file; only something below the root is accepted.
  if (p == real.end()) return std::nullopt;
  return real;
}

std::string content_security_policy(std::string_view media_origin) {
  std::string csp =
      "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; media-src ";
  csp += media_origin;
  csp += " blob:; frame-src 'none'; child-src 'none'; worker-src 'none'; object-src 'none'; "
         "form-action 'none'; base-uri 'none'";
  return csp;
}

std::string_view mime_type_for(std::string_view file_name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".ico", "image/x-icon"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  const auto dot = file_name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view ext = file_name.substr(dot);
    for (const auto& [e, type] : kTypes) {
      // Without the size test, ".json" would match the earlier ".js" entry.
      if (e.size() == ext.size() && starts_with_ci(ext, e)) return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace vorlux::platform::shell
