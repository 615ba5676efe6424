// What a test leaves behind in the process table.
#pragma once

#include <string>
#include <vector>

namespace vorlux::test {

// The ids of every process (zombies included) whose parent is this process,
// read from /proc.
std::vector<int> child_processes();

// Ids and command names of those children, for a failure message.
std::string describe_child_processes();

}  // namespace vorlux::test
