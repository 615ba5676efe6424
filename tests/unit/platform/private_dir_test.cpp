/*
 * Runs make_private_dir and write_new_file on a real temporary folder and checks the returned
 * error number, then what is on disk.
 */
#include "platform/private_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "support/temp_dir.h"

namespace vorlux::platform {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link would report its own mode. The mask drops the file type but keeps the
// set-id and sticky bits.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(PrivateDir, FreshFolderOfModeSevenHundredUnderMadeParents) {
  test::TempDir tmp;
  fs::path a, b;
  ASSERT_EQ(make_private_dir(tmp / "x" / "y", "update-", a), 0);
  // The parents exist by now, which must not count as a failure.
  ASSERT_EQ(make_private_dir(tmp / "x" / "y", "update-", b), 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), tmp / "x" / "y");
  EXPECT_TRUE(a.filename().string().starts_with("update-"));
  EXPECT_EQ(mode_of(a), 0700u);
  EXPECT_EQ(mode_of(tmp / "x"), 0700u);
}

TEST(PrivateDir, NewFileNeverReplacesAFileOrFollowsALink) {
  test::TempDir tmp;
  const fs::path file = tmp / "installer";
  ASSERT_EQ(write_new_file(file, "abc", 0700), 0);
  EXPECT_EQ(mode_of(file), 0700u);
  EXPECT_EQ(write_new_file(file, "other", 0700), EEXIST);
  std::ifstream in(file);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "abc");

  const fs::path target = tmp / "target";
  const fs::path link = tmp / "link";
  // The link dangles: a create that followed it would make the target.
  fs::create_symlink(target, link);
  EXPECT_EQ(write_new_file(link, "x", 0700), EEXIST);
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace vorlux::platform
