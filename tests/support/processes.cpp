#include "support/processes.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorlux::test {
namespace {

struct ProcEntry {
  int pid = 0;
  int ppid = 0;
  std::string comm;
};

bool read_stat(const std::filesystem::path& dir, ProcEntry& e) {
  std::ifstream in(dir / "stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  auto open = line.find('(');
  auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  e.pid = std::atoi(line.c_str());
  e.comm = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  rest >> state >> e.ppid;
  return static_cast<bool>(rest);
}

std::vector<ProcEntry> children() {
  std::vector<ProcEntry> out;
  const int self = static_cast<int>(::getpid());
  std::error_code ec;
  for (const auto& d : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = d.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcEntry e;
    if (read_stat(d.path(), e) && e.ppid == self) out.push_back(e);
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
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

}  // namespace vorlux::test
