/*
 * Looks up processes in /proc by their parent. The listing functions share one scan, which parses
 * the stat file of each numbered folder and keeps matching parents; they differ in the parent, the
 * command lines and the states they accept. Nothing is cached, so each call is a new snapshot, and
 * a process that ends during the scan is skipped once its stat cannot be read.
 */
#include "support/processes.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorlux::test {
namespace {

using ProcEntry = ProcessEntry;

bool read_stat(const std::filesystem::path& dir, ProcEntry& e) {
  std::ifstream in(dir / "stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  auto open = line.find('(');
  // The command name may contain spaces and brackets itself, so the last closing bracket ends it.
  // From "42 (a) b) S 7" come the name "a) b", state S and parent 7.
  auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  e.pid = std::atoi(line.c_str());
  e.comm = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  rest >> state >> e.ppid;
  if (!state.empty()) e.state = state[0];
  // False when the state or the parent id is missing; the entry may then be partly filled and must
  // not be used.
  return static_cast<bool>(rest);
}

// Arguments end with a zero byte each, so empty ones are kept. A zombie has an empty cmdline and
// gives an empty list.
std::vector<std::string> read_cmdline(const std::filesystem::path& dir) {
  std::ifstream in(dir / "cmdline", std::ios::binary);
  std::vector<std::string> argv;
  std::string arg;
  while (std::getline(in, arg, '\0')) argv.push_back(arg);
  return argv;
}

std::vector<ProcEntry> children(int parent = static_cast<int>(::getpid()), bool with_argv = false) {
  std::vector<ProcEntry> out;
  const int self = parent;
  std::error_code ec;
  for (const auto& d : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = d.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcEntry e;
    if (!read_stat(d.path(), e) || e.ppid != self) continue;
    if (with_argv) e.argv = read_cmdline(d.path());
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

void adopt_orphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::vector<int> child_processes() {
  std::vector<int> ids;
  for (const auto& e : children()) ids.push_back(e.pid);
  return ids;
}

std::vector<ProcessEntry> processes_of(int parent) { return children(parent, true); }

std::vector<ProcessEntry> live_children_named(const std::string& comm) {
  std::vector<ProcessEntry> out;
  for (auto& e : children(static_cast<int>(::getpid()), true)) {
    // Zombies keep their name until reaped, hence the state check. The kernel cuts names to 15
    // characters, so a longer `comm` matches nothing.
    if (e.comm == comm && e.state != 'Z') out.push_back(std::move(e));
  }
  return out;
}

bool process_alive(int pid) {
  ProcEntry e;
  if (!read_stat("/proc/" + std::to_string(pid), e)) return false;
  return e.state != 'Z' && e.state != 'X';
}

void kill_and_reap(int pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

std::string describe_child_processes() {
  std::string s;
  for (const auto& e : children()) s += std::to_string(e.pid) + " (" + e.comm + ") ";
  return s;
}

}  // namespace vorlux::test

namespace vorlux::test {

std::size_t thread_count() {
  std::error_code ec;
  std::size_t n = 0;
  // The non-throwing increment ends the loop on an error, and the count so far is returned.
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

}  // namespace vorlux::test
