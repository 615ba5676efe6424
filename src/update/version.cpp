/*
 * Parses dotted version texts into three 32-bit numbers and sorts installer file names into four
 * kinds by comparing them with lower-case literals. Full names are tried first, then prefixes,
 * where the text between prefix and ".exe" must itself parse as a version. Both parsers answer
 * nullopt on a mismatch and keep no state.
 */
#include "update/version.h"

#include <algorithm>
#include <array>

namespace vorlux::update {
namespace {

constexpr std::uint64_t kPartMax = 0xFFFF'FFFFu;

// One part: an optional "+", then one or more ASCII digits, at most kPartMax.
std::optional<std::uint32_t> parse_part(std::string_view s) {
  // Only one sign is dropped: "+5" gives 5, "++5" fails on the second plus, and "+" alone becomes
  // empty and fails.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is;
    // "4294967296" is refused at its last digit.
    if (v > kPartMax) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `s` begins with the lower-case ASCII literal `lit`, letters in
// either case. For these literals this decides as the full Unicode
// lower-case mapping of `s` would: no other character folds to one of
// their letters alone.
bool starts_with_ci(std::string_view s, std::string_view lit) {
  // The size test must come first, because std::equal reads lit.size() characters from s.
  return s.size() >= lit.size() &&
         std::equal(lit.begin(), lit.end(), s.begin(), [](char l, char c) { return ascii_lower(c) == l; });
}

bool equals_ci(std::string_view s, std::string_view lit) { return s.size() == lit.size() && starts_with_ci(s, lit); }

bool ends_with_ci(std::string_view s, std::string_view lit) {
  // Without the size test the subtraction would wrap for a short name and substr would throw.
  return s.size() >= lit.size() && starts_with_ci(s.substr(s.size() - lit.size()), lit);
}

constexpr std::string_view kExe = ".exe";
constexpr std::string_view kProductPrefix = "mirelvorluxconverter_";
constexpr std::array<std::string_view, 3> kSetupNames = {"vorlux_setup.exe", "mireltrandel_setup.exe",
                                                         "mirelvorluxconverter_setup.exe"};
constexpr std::string_view kProgramName = "mirelvorluxconverter.exe";
constexpr std::array<std::string_view, 3> kSetupPrefixes = {"mirelvorluxconverter_setup_", "mireltrandel_setup_",
                                                            "vorlux_setup_"};

InstallerEntry entry(std::string_view name, std::uint8_t kind, std::optional<std::string_view> version = {}) {
  InstallerEntry e;
  e.name = std::string(name);
  if (version) e.version = std::string(*version);
  e.kind = kind;
  return e;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  std::array<std::string_view, 3> pieces;
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    pieces[count++] = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (dot == std::string_view::npos || count == pieces.size()) break;
    start = dot + 1;
  }
  if (count < 2) return std::nullopt;
  auto major = parse_part(pieces[0]);
  auto minor = parse_part(pieces[1]);
  if (!major || !minor) return std::nullopt;
  // A missing patch counts as zero, so "1.2" equals "1.2.0".
  std::uint32_t patch = 0;
  if (count == 3) {
    auto p = parse_part(pieces[2]);
    if (!p) return std::nullopt;
    patch = *p;
  }
  return Version{*major, *minor, patch};
}

std::optional<InstallerEntry> parse_installer_name(std::string_view name) {
  if (!ends_with_ci(name, kExe)) return std::nullopt;
  for (std::string_view exact : kSetupNames) {
    if (equals_ci(name, exact)) return entry(name, 0);
  }
  if (equals_ci(name, kProgramName)) return entry(name, 1);

  auto versioned = [&](std::string_view prefix, std::uint8_t kind) -> std::optional<InstallerEntry> {
    // For "vorlux_setup_1.2.exe" the prefix has 13 characters and the name 20, so the middle is 20
    // - 13 - 4 = 3 characters: "1.2".
    std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - kExe.size());
    if (starts_with_ci(middle, "setup") || !parse_version(middle)) return std::nullopt;
    return entry(name, kind, middle);
  };
  // The name must hold the prefix and the ".exe" apart from each other.
  auto fits = [&](std::string_view prefix) {
    return name.size() >= prefix.size() + kExe.size() && starts_with_ci(name, prefix);
  };
  // These go before kProductPrefix, because "mirelvorluxconverter_setup_1.2.exe" begins with that
  // one too and would be refused there for its middle "setup_1.2". The first prefix that fits
  // decides alone: a bad version gives nullopt, with no further prefix tried.
  for (std::string_view prefix : kSetupPrefixes) {
    if (fits(prefix)) return versioned(prefix, 3);
  }
  if (fits(kProductPrefix)) return versioned(kProductPrefix, 2);
  return std::nullopt;
}

}  // namespace vorlux::update
