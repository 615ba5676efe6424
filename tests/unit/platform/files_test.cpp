/*
 * Runs rename_no_replace onto a free name and onto names held by a file, a folder and a dangling
 * link, then looks at both ends of the move. Each case has its own pair of names in one temporary
 * folder, so what held a name can still be checked after the loop.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace vorlux::platform {
namespace {

namespace fs = std::filesystem;

// Reads the first line only, and gives an empty string when the file cannot be opened.
std::string text_of(const fs::path& p) {
  std::ifstream in(p);
  std::string text;
  std::getline(in, text);
  return text;
}

TEST(RenameNoReplace, TakesAFreeNameAndNeverReplacesWhatHasIt) {
  test::TempDir tmp;
  struct Case {
    const char* what;
    void (*make_target)(const fs::path&);  // null: the name is free
  };
  const Case cases[] = {
      {"free", nullptr},
      {"a file", [](const fs::path& p) { std::ofstream(p) << "theirs"; }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"a dangling link", [](const fs::path& p) { fs::create_symlink("nowhere", p); }},
  };
  for (const Case& c : cases) {
    const fs::path from = tmp / (std::string(c.what) + ".part");
    const fs::path to = tmp / (std::string(c.what) + ".mp4");
    std::ofstream(from) << "mine";
    if (c.make_target) c.make_target(to);
    const std::error_code ec = rename_no_replace(from, to);
    if (!c.make_target) {
      EXPECT_FALSE(ec) << c.what << ": " << ec.message();
      EXPECT_FALSE(fs::exists(from)) << c.what;
      EXPECT_EQ(text_of(to), "mine") << c.what;
      continue;
    }
    EXPECT_EQ(ec, std::errc::file_exists) << c.what << ": " << ec.message();
    EXPECT_EQ(text_of(from), "mine") << c.what;
    // is_regular_file follows links, so the folder and the dangling link skip this check and are
    // looked at after the loop.
    if (fs::is_regular_file(to)) {
      EXPECT_EQ(text_of(to), "theirs") << c.what;
    }
  }
  EXPECT_TRUE(fs::is_directory(tmp / "a folder.mp4"));
  // is_symlink looks at the link itself; exists would follow it and report false.
  EXPECT_TRUE(fs::is_symlink(tmp / "a dangling link.mp4"));

  // A folder moves the same way; a missing source is the system's error.
  fs::create_directory(tmp / "frames.part");
  EXPECT_FALSE(rename_no_replace(tmp / "frames.part", tmp / "frames"));
  EXPECT_TRUE(fs::is_directory(tmp / "frames"));
  EXPECT_EQ(rename_no_replace(tmp / "absent", tmp / "other"), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace vorlux::platform
