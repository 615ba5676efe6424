/*
 * Builds the JSON object by appending to one string, with a small lambda that places the commas
 * between members.
 */
#include "update/update_info.h"

#include "core/json_text.h"

namespace vorlux::update {

std::string update_info_json(const UpdateInfo& info) {
  std::string out;
  auto key = [&out](const char* name) {
    // At the first key the text is just "{", size 1, so no comma is written; each later key finds
    // a longer text.
    if (out.size() > 1) out.push_back(',');
    append_json_string(out, name);
    out.push_back(':');
  };
  out.push_back('{');
  key("currentVersion");
  append_json_string(out, info.currentVersion);
  key("latestVersion");
  append_json_string(out, info.latestVersion);
  key("updateAvailable");
  out += info.updateAvailable ? "true" : "false";
  key("downloadUrl");
  append_json_string(out, info.downloadUrl);
  key("installerName");
  append_json_string(out, info.installerName);
  out.push_back('}');
  return out;
}

}  // namespace vorlux::update
