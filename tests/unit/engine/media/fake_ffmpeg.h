// Stand-ins for FFmpeg: small shell scripts written into a test's TempDir,
// each appending its arguments to "calls.log" beside it before acting.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace vorlux::test {

// Writes an executable script whose body runs after the call is logged.
// In the body, `has ARG` tells whether ARG is one of the arguments.
inline std::filesystem::path write_fake_ffmpeg(const TempDir& dir, const std::string& body,
                                               const std::string& name = "ffmpeg") {
  const auto path = dir / name;
  const auto log = dir / "calls.log";
  std::ofstream out(path);
  out << "#!/bin/sh\n"
      << "echo \"$*\" >> '" << log.string() << "'\n"
      << "has() { case \" $ARGS \" in *\" $1 \"*) return 0;; esac; return 1; }\n"
      << "ARGS=\"$*\"\n"
      << body << "\n";
  out.close();
  ::chmod(path.c_str(), 0755);
  return path;
}

// The argument lines the fake was called with, oldest first.
inline std::vector<std::string> fake_calls(const TempDir& dir) {
  std::ifstream in(dir / "calls.log");
  std::vector<std::string> lines;
  std::string l;
  while (std::getline(in, l)) lines.push_back(l);
  return lines;
}

// Waits until process `pid` (a child of ours) has exited and is a zombie, so
// a write to its pipe fails for certain. False after a few seconds.
inline bool wait_until_exited(std::uint32_t pid) {
  const auto stat = "/proc/" + std::to_string(pid) + "/stat";
  for (int i = 0; i < 5000; ++i) {
    std::ifstream in(stat);
    std::string line;
    std::getline(in, line);
    auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Waits until process `pid` runs the program named `comm` (a fake script
// that has exec'ed it). False after a few seconds.
inline bool wait_until_running(std::uint32_t pid, const std::string& comm) {
  const auto path = "/proc/" + std::to_string(pid) + "/comm";
  for (int i = 0; i < 5000; ++i) {
    std::ifstream in(path);
    std::string name;
    in >> name;
    if (name == comm) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace vorlux::test
