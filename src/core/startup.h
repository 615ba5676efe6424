// The first start-up steps, beneath the program's `run` (src/app/): the log
// and its first line, and the output folder. Main thread, once.
#pragma once

#include <filesystem>

namespace vorlux {

inline constexpr const char* kLogTargetLib = "vorlux_lib";

// Ignores SIGPIPE, opens the log (a log that cannot be opened ends the
// process with exit code 101) and logs "Mirel SWF to Video Converter
// starting...".
void start_logging();

// Creates the output folder with its missing parents; any failure is
// ignored and not logged.
void create_output_folder(const std::filesystem::path& output_dir);

}  // namespace vorlux
