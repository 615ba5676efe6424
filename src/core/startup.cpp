#include "core/startup.h"

#include <csignal>
#include <filesystem>

#include "core/log.h"
#include "core/settings.h"

namespace vorlux {

int run(const StartupServices& services) {
  // A write to a pipe whose reader died is an error result, not a signal.
  std::signal(SIGPIPE, SIG_IGN);

  log::init_logging();
  VX_LOG_INFO(kLogTargetLib, "Mirel SWF to Video Converter starting...");

  const AppSettings settings = load_settings();
  if (services.start_background) services.start_background(settings);

  // The output folder; a failure (no rights, a file in the way) is ignored.
  std::error_code ec;
  std::filesystem::create_directories(settings.output_dir, ec);

  // The window and the services it drives are not part of this build yet.
  if (services.join_background) services.join_background();
  return 0;
}

}  // namespace vorlux
