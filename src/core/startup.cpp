#include "core/startup.h"

#include <csignal>

#include "core/log.h"

namespace vorlux {

void start_logging() {
  // A write to a pipe whose reader died is an error result, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  log::init_logging();
  VX_LOG_INFO(kLogTargetLib, "Mirel SWF to Video Converter starting...");
}

void create_output_folder(const std::filesystem::path& output_dir) {
  std::error_code ec;
  std::filesystem::create_directories(output_dir, ec);
}

}  // namespace vorlux
