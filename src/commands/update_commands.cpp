/*
 * Hands the page's update check and install requests to the update module, both with the endpoint
 * kept in AppState.
 */
#include <string>

#include "commands/app_state.h"
#include "commands/command_bodies.h"
#include "update/update_commands.h"

namespace vorlux::commands {

Result<std::string> check_app_update_cmd(AppState& state, CommandArgs&) {
  return update::check_command_reply(state.update_endpoint);
}

Result<std::string> install_app_update(AppState& state, CommandArgs& args) {
  const std::string url = std::move(args.text(0));
  // Used when no exit hook is set, so the installer still receives something callable.
  static const update::ExitRequest kNoExit = [](int) {};
  return update::install_command_reply(state.update_endpoint, url, state.request_exit ? state.request_exit : kNoExit);
}

}  // namespace vorlux::commands
