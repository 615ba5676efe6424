// Program start-up. run() performs the start-up steps in order on the main
// thread and returns the process's exit code.
#pragma once

namespace vorlux {

inline constexpr const char* kLogTargetLib = "vorlux_lib";

int run();

}  // namespace vorlux
