/*
 * Finds the user interface language, "zh" or "en", from two marker files in the settings folder,
 * with the system's locale name as the fallback. Both public getters read a marker through
 * marker_at, which turns a missing folder, an unreadable file and invalid content alike into "no
 * value". The pending marker is consumed when it is taken, while the standing one is only read.
 */
#include "core/ui_locale.h"

#include <system_error>

#include "core/settings.h"
#include "core/utf8.h"
#include "platform/files.h"
#include "platform/known_folders.h"

namespace vorlux {
namespace fs = std::filesystem;
namespace {

// Code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the UTF-8 sequence that starts with `lead` (input is valid).
std::size_t seq_len(unsigned char lead) {
  // Continuation bytes are not told apart here, so callers must pass text that is_valid_utf8 has
  // accepted.
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

char32_t decode_at(std::string_view s, std::size_t i, std::size_t n) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  switch (n) {
    case 1: return b(0);
    case 2: return (char32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    // For example E3 80 80 gives 0x3 << 12 with two zero parts, U+3000, which counts as white
    // space.
    case 3: return (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return (char32_t(b(0) & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) | (char32_t(b(2) & 0x3F) << 6) |
             (b(3) & 0x3F);
  }
}

// Valid UTF-8 in, trimmed of White_Space at both ends.
std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t n = seq_len(static_cast<unsigned char>(s[begin]));
    if (!is_white_space(decode_at(s, begin, n))) break;
    begin += n;
  }
  // The scan runs forward because sequences are measured from their lead byte. For " zh " begin is
  // 1 and end stops at 3; a text of white space alone leaves end equal to begin, an empty view.
  std::size_t end = begin;  // one past the last non-space sequence
  for (std::size_t i = begin; i < s.size();) {
    const std::size_t n = seq_len(static_cast<unsigned char>(s[i]));
    if (!is_white_space(decode_at(s, i, n))) end = i + n;
    i += n;
  }
  return s.substr(begin, end - begin);
}

std::optional<std::string> marker_at(const std::optional<fs::path>& path) {
  if (!path) return std::nullopt;
  auto bytes = platform::read_file(*path);
  if (!bytes) return std::nullopt;
  return locale_marker_value(*bytes);
}

}  // namespace

std::optional<fs::path> ui_locale_path() {
  auto dir = settings_dir();
  if (!dir) return std::nullopt;
  return *dir / kUiLocaleFileName;
}

std::optional<fs::path> ui_locale_pending_path() {
  auto dir = settings_dir();
  if (!dir) return std::nullopt;
  return *dir / kUiLocalePendingFileName;
}

std::optional<std::string> locale_marker_value(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  // Validity is checked first because the trimming decodes without bounds checks. "zh" plus a
  // newline yields "zh", while "ZH" yields none, as case counts here.
  const std::string_view v = trim_white_space(bytes);
  if (v == "zh" || v == "en") return std::string(v);
  return std::nullopt;
}

std::string locale_from_user_locale_name(std::string_view name) {
  if (name.size() >= 2 && (name[0] == 'z' || name[0] == 'Z') && (name[1] == 'h' || name[1] == 'H')) return "zh";
  return "en";
}

std::string get_preferred_locale() {
  if (auto v = marker_at(ui_locale_path())) return *v;
  return locale_from_user_locale_name(platform::user_locale_name());
}

std::optional<std::string> take_pending_ui_locale() {
  const auto pending = ui_locale_pending_path();
  if (!pending) return std::nullopt;
  std::error_code ec;
  // The status call reports through ec instead of throwing; a status that could not be obtained
  // counts as not existing.
  if (!fs::exists(fs::status(*pending, ec))) return std::nullopt;
  auto pending_value = marker_at(pending);
  // Both values are read before the removal, and the result does not depend on whether the removal
  // succeeds.
  auto standing_value = marker_at(ui_locale_path());
  fs::remove(*pending, ec);
  if (pending_value) return pending_value;
  return standing_value;
}

}  // namespace vorlux
