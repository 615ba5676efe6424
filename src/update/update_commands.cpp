/*
 * Turns the results of the update check and of the installation into reply texts; a failed step
 * returns its error at once, so nothing after it runs.
 */
#include "update/update_commands.h"

#include "update/check.h"
#include "update/install.h"

namespace vorlux::update {

Result<std::string> check_command_reply(const UpdateEndpoint& endpoint) {
  auto info = check_app_update(endpoint);
  if (!info) return info.error();
  return update_info_json(*info);
}

Result<std::string> install_command_reply(const UpdateEndpoint& endpoint, std::string_view download_url,
                                          const ExitRequest& request_exit) {
  auto installed = download_and_install_update(endpoint, download_url);
  if (!installed) return installed.error();
  request_exit(0);
  // "null" is the JSON text for a reply that carries no value.
  return std::string("null");
}

}  // namespace vorlux::update
