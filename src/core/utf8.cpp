/*
 * Checks byte strings for valid UTF-8 and makes printable text of those that are not. Both the
 * check and the lossy decoder step through the input with valid_len, so they agree on what is
 * valid.
 */
#include "core/utf8.h"

#include <cstdint>

namespace vorlux {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at s[i], or 0 with `bad` set to the
// number of bytes forming the maximal invalid subpart.
std::size_t valid_len(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t need;
  // Only the second byte has a narrower range: after E0 and F0 it shuts out overlong forms, after
  // ED the surrogates, and after F4 anything above U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    const std::uint8_t l = (k == 1) ? lo : 0x80;
    const std::uint8_t h = (k == 1) ? hi : 0xBF;
    if (b < l || b > h) {
      // The k bytes before the offending one form a single bad unit. E2 82 41 gives bad = 2, so
      // utf8_lossy writes one U+FFFD and then reads 41 as "A".
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t bad = 0;
    const std::size_t n = valid_len(s, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t bad = 0;
    const std::size_t n = valid_len(s, i, bad);
    if (n == 0) {
      out += kReplacement;
      // bad is at least 1 on failure, so the loop always advances.
      i += bad;
    } else {
      out.append(s.data() + i, n);
      i += n;
    }
  }
  return out;
}

std::string not_utf8_names_message(std::span<const std::string> paths) {
  std::string out;
  for (const std::string& p : paths) {
    if (!out.empty()) out += '\n';
    out += "Cannot use " + utf8_lossy(p) + ": its name is not valid UTF-8";
  }
  return out;
}

}  // namespace vorlux
