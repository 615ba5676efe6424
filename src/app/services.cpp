#include "app/services.h"

#include "core/log.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/ui_locale.h"
#include "engine/media/hardware_encoders.h"
#include "platform/process.h"

namespace vorlux::app {

namespace {

// Until the command layer is part of the program: the two locale commands,
// answered on the event loop; every other name is not found.
bool answer_locale_commands(CommandCall& call) {
  if (call.name == "get_preferred_locale") {
    call.reply.ok_json(nlohmann::json(get_preferred_locale()).dump());
    return true;
  }
  if (call.name == "take_pending_ui_locale") {
    const auto pending = take_pending_ui_locale();
    call.reply.ok_json(pending ? nlohmann::json(*pending).dump() : "null");
    return true;
  }
  return false;
}

}  // namespace

Services start_services() {
  const AppSettings settings = load_settings();
  // The hardware-encoder detection runs while the window comes up, so the
  // first conversion finds it done.
  media::start_background_detection(settings);
  create_output_folder(settings.output_dir);
  Services s;
  s.dispatcher = [](CommandCall call) { return answer_locale_commands(call); };
  s.close_requested = [] {
    VX_LOG_INFO(kLogTargetLib, "Window closing, cancelling all running jobs...");
    // Every child still running (FFmpeg above all) ends with the program.
    platform::kill_all_children();
  };
  return s;
}

}  // namespace vorlux::app
