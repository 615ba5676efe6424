// Settings and UI-locale commands.
#include <mutex>

#include "commands/app_state.h"
#include "commands/command_bodies.h"
#include "commands/import.h"
#include "core/json_text.h"
#include "core/ui_locale.h"
#include "core/utf8.h"

namespace vorlux::commands {

Result<std::string> get_settings(AppState& state, CommandArgs&) {
  return settings_to_reply(state.settings->snapshot());
}

Result<std::string> get_swf_import_dir(AppState& state, CommandArgs&) {
  auto settings = state.settings->lock();
  return json_string(utf8_lossy(default_import_dir(*settings).native()));
}

// The file is written first; memory follows only a successful write. The
// save lock keeps an import's update of last_import_dir from landing
// between the two.
Result<std::string> save_settings(AppState& state, CommandArgs& args) {
  AppSettings& incoming = args.app_settings(0);
  std::lock_guard save(state.settings_save);
  VX_TRY_STATUS(write_settings(incoming));
  state.settings->replace(std::move(incoming));
  return null_reply();
}

Result<std::string> get_preferred_locale(AppState&, CommandArgs&) { return json_string(::vorlux::get_preferred_locale()); }

Result<std::string> take_pending_ui_locale(AppState&, CommandArgs&) {
  const auto value = ::vorlux::take_pending_ui_locale();
  return value ? json_string(*value) : std::string("null");
}

}  // namespace vorlux::commands
