// Names of threads as the system shows them (ps, debuggers, /proc).
#pragma once

#include <string>

namespace vorlux::platform {

// Names the calling thread; the system keeps at most 15 bytes. Failures
// are ignored.
void set_current_thread_name(const std::string& name);
// The calling thread's name; empty when it cannot be read.
std::string current_thread_name();

}  // namespace vorlux::platform
