#include "core/startup.h"

#include <csignal>

#include "core/log.h"

namespace vorlux {

int run() {
  // A write to a pipe whose reader died is an error result, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  log::init_logging();
  VX_LOG_INFO(kLogTargetLib, "Mirel SWF to Video Converter starting...");
  return 0;
}

}  // namespace vorlux
