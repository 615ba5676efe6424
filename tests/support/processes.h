// What a test leaves behind in the process table.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorlux::test {

// The ids of every process (zombies included) whose parent is this process,
// read from /proc.
std::vector<int> child_processes();

// Makes this process the reaper of its orphaned descendants, so a grandchild
// left running by a killed child shows up in child_processes() too.
void adopt_orphans();

// Threads of this process, read from /proc/self/task.
std::size_t thread_count();

// Ids and command names of those children, for a failure message.
std::string describe_child_processes();

}  // namespace vorlux::test
