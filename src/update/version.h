// Version texts and installer file names as the update manifest gives them.
// Pure functions of their argument; any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlux::update {

// Major, minor, patch; compared in that order.
struct Version {
  std::uint32_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const Version&) const = default;
};

// "MAJOR.MINOR" or "MAJOR.MINOR.PATCH", each part ASCII digits after at most
// one "+", at most 4294967295; anything after a third full stop is ignored.
// The text is taken as it is: no trimming, no "v" prefix, no tags.
std::optional<Version> parse_version(std::string_view text);

// One installer file name recognised in the manifest.
struct InstallerEntry {
  std::string name;                    // exactly as received
  std::optional<std::string> version;  // as written in the name; kinds 2 and 3
  std::uint8_t kind = 0;
  bool operator==(const InstallerEntry&) const = default;
};

// Kinds, by the form of the name (letters compared in either case):
//   0  "vorlux_setup.exe", "mireltrandel_setup.exe", "mirelvorluxconverter_setup.exe"
//   1  "mirelvorluxconverter.exe"
//   2  "mirelvorluxconverter_" VERSION ".exe"
//   3  a setup prefix ("mirelvorluxconverter_setup_", "mireltrandel_setup_",
//      "vorlux_setup_") VERSION ".exe"
// Anything else, a middle beginning with "setup" included, gives none.
std::optional<InstallerEntry> parse_installer_name(std::string_view name);

}  // namespace vorlux::update
