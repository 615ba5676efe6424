// Shared pieces of the sound tests: a private temporary folder for the
// movie copies, fake FFmpeg scripts, and checks that nothing is left behind.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "support/processes.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace vorlux::test {

// Points the system's temporary folder at a fresh folder for the test, and
// checks at the end that no child process is left.
class SoundTest : public ::testing::Test {
 protected:
  SoundTest() {
    std::filesystem::create_directory(tmp_);
    env_.set("TMPDIR", tmp_.string());
  }
  ~SoundTest() override {
    EXPECT_TRUE(child_processes().empty()) << describe_child_processes();
  }

  // Settings whose FFmpeg is the script `body` (see fake_ffmpeg), logging its
  // arguments to "calls.log".
  AppSettings fake_ffmpeg_settings(const std::string& body) {
    const auto path = dir_ / "ffmpeg";
    std::ofstream out(path);
    out << "#!/bin/sh\necho \"$*\" >> '" << (dir_ / "calls.log").string() << "'\n" << body << "\n";
    out.close();
    ::chmod(path.c_str(), 0755);
    AppSettings s = AppSettings::make_default();
    s.ffmpeg_path = path;
    return s;
  }
  std::vector<std::string> fake_calls() const {
    std::ifstream in(dir_ / "calls.log");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // The temporary folder's entries.
  std::vector<std::string> temp_entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tmp_)) names.push_back(e.path().filename().string());
    return names;
  }

  TempDir dir_;
  std::filesystem::path tmp_ = dir_ / "tmp";
  ScopedEnv env_;
};

}  // namespace vorlux::test
