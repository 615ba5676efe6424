// Runs an external program (FFmpeg in tests) with its arguments as separate
// list elements, standard streams to /dev/null, and waits for it.
#pragma once

#include <string>
#include <vector>

namespace vorlux::test {

// The exit code, or -1 when the program could not be started or did not
// exit normally. argv[0] is looked up on PATH.
int run_tool(const std::vector<std::string>& argv);

}  // namespace vorlux::test
