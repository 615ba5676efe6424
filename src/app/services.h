// The back end behind the window, built once at start-up and never torn
// down: the settings, the services and the command dispatcher. Main thread.
#pragma once

#include <functional>

#include "platform/shell/shell.h"

namespace vorlux {
struct AppState;
}

namespace vorlux::app {

struct Services {
  // The commands' shared state; lives until the process ends.
  AppState* state = nullptr;
  // The shell's dispatcher; call it from one thread (the event loop).
  platform::shell::Dispatcher dispatcher;
  // The close request of the window: logged, then the running jobs end.
  std::function<void()> close_requested;
};

// Loads the settings, builds the services and creates the output folder.
Services start_services();

}  // namespace vorlux::app
