// Program start-up. run() performs the start-up steps in order on the main
// thread and returns the process's exit code.
#pragma once

#include <functional>

#include "core/settings.h"

namespace vorlux {

inline constexpr const char* kLogTargetLib = "vorlux_lib";

// Work of the layers above that start-up sets going; the program's entry
// fills it in (this layer cannot reach them).
struct StartupServices {
  // Called once the settings are loaded, before anything waits on the user:
  // work started here runs in the background (the hardware-encoder
  // detection, so the first conversion finds it done).
  std::function<void(const AppSettings&)> start_background;
  // Called before run() returns: waits for that work.
  std::function<void()> join_background;
};

int run(const StartupServices& services = {});

}  // namespace vorlux
