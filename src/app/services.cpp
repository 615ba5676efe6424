#include "app/services.h"

#include <chrono>
#include <filesystem>
#include <utility>

#include "commands/app_state.h"
#include "commands/dispatch.h"
#include "core/settings.h"
#include "core/startup.h"
#include "engine/media/hardware_encoders.h"
#include "platform/process.h"

namespace vorlux::app {

namespace {

// How long the close waits for cancelled runs to clean up after themselves
// (their temporary sound files, a partial output) before the process ends.
constexpr std::chrono::milliseconds kCloseGrace{3000};

}  // namespace

Services start_services() {
  AppSettings settings = load_settings();
  // The hardware-encoder detection runs while the window comes up, so the
  // first conversion finds it done.
  media::start_background_detection(settings);
  const std::filesystem::path output_dir = settings.output_dir;
  // Lives until the process ends; never torn down.
  AppState* state = build_app_state(std::move(settings)).release();
  create_output_folder(output_dir);

  Services s;
  s.state = state;
  s.dispatcher = [state](CommandCall call) { return invoke_handler(*state, std::move(call)); };
  s.close_requested = [state] {
    // The active jobs are cancelled and their encoders ended; then every
    // other FFmpeg child (sound extraction, MP3 export, probes, checks), so
    // none goes on writing after the program; then the runs get a moment to
    // delete their temporary files.
    close_app_state(*state);
    platform::kill_all_children();
    state->jobs.wait_for_runs(kCloseGrace);
  };
  return s;
}

}  // namespace vorlux::app
