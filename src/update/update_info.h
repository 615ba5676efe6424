// The result of a successful update check, and its JSON text for the page.
#pragma once

#include <string>

namespace vorlux::update {

struct UpdateInfo {
  std::string currentVersion;
  std::string latestVersion;
  bool updateAvailable = false;
  std::string downloadUrl;
  std::string installerName;
  bool operator==(const UpdateInfo&) const = default;
};

// Compact JSON with the five keys in field order, written by hand: strings
// escape only '"', '\\' and control characters; UTF-8 passes unchanged.
std::string update_info_json(const UpdateInfo& info);

}  // namespace vorlux::update
