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

// One process seen in /proc.
struct ProcessEntry {
  int pid = 0;
  int ppid = 0;
  char state = '?';  // 'Z' for a zombie, 'T' when stopped
  std::string comm;
  std::vector<std::string> argv;
};

// Every process whose parent is `parent`, with its command line.
std::vector<ProcessEntry> processes_of(int parent);
// Those of this process that are still alive (no zombies), named `comm`.
std::vector<ProcessEntry> live_children_named(const std::string& comm);
// Whether process `pid` (anyone's) still runs: it exists and is neither a
// zombie nor dead.
bool process_alive(int pid);
// Kills a process of ours and waits for it; for a test's clean-up.
void kill_and_reap(int pid);

// Threads of this process, read from /proc/self/task.
std::size_t thread_count();

// Ids and command names of those children, for a failure message.
std::string describe_child_processes();

}  // namespace vorlux::test
