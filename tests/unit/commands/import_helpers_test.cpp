// Folder scans, downloaded-file names and the remembered import folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "command_client.h"
#include "commands/import.h"
#include "core/log.h"
#include "platform/files.h"

namespace vorlux::test {
namespace {

namespace fs = std::filesystem;
using commands::collect_swf_files;
using commands::safe_file_name;
using commands::url_file_name;

// The content is no movie, which is enough here: the scan picks files by name and kind and does
// not read them.
void touch(const fs::path& p, std::string_view text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

struct UrlName {
  std::string segment;
  std::optional<std::string> name;
};

// The segment is cut at its first "?" and what remains must end in .swf, in any case. So
// "a.swf?b.swf?c" gives "a.swf", while "?a.swf" leaves nothing. A "#" does not cut, so
// "clip.swf#frag" has the wrong ending. Percent escapes stay as they are, and a bare ".swf" is
// accepted, unlike in the folder scan.
TEST(UrlFileName, KeepsOnlySwfNamesCutAtTheQuery) {
  const UrlName cases[] = {
      {"clip.swf?x=1", "clip.swf"},
      {"a%20b.SWF", "a%20b.SWF"},
      {"movie.Swf", "movie.Swf"},
      {".swf", ".swf"},
      {"swf", std::nullopt},
      {"", std::nullopt},
      {"?a.swf", std::nullopt},
      {"clip.swf#frag", std::nullopt},
      {"page.html", std::nullopt},
      {"clip.swf?", "clip.swf"},
      {"a.swf?b.swf?c", "a.swf"},
  };
  for (const auto& c : cases) EXPECT_EQ(url_file_name(c.segment), c.name) << c.segment;
}

// Replacement goes by code point, not by byte, so the length of the result does not depend on how
// many bytes a character takes. Bytes that form no valid UTF-8 count one each. The NUL case needs
// its explicit length of 7, or the string would end after "a".
TEST(SafeFileName, MapsEveryOtherCodePointToOneUnderscore) {
  const std::pair<std::string, std::string> cases[] = {
      {"a%20b.SWF", "a_20b.SWF"},
      {"Clip-2.swf", "Clip-2.swf"},
      {"my clip_1.swf", "my_clip_1.swf"},
      {"caf\xC3\xA9.swf", "caf_.swf"},                   // é: two bytes, one "_"
      {"\xE6\x97\xA5\xE6\x9C\xAC.swf", "__.swf"},        // two CJK characters
      {"\xF0\x9F\x98\x80.swf", "_.swf"},                  // one four-byte emoji
      {"a\\b/c:d.swf", "a_b_c_d.swf"},
      {std::string("a\0b.swf", 7), "a_b.swf"},
      {"\xFF\xFE.swf", "__.swf"},                         // invalid bytes, one each
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(safe_file_name(in), out) << in;
}

// Far longer than a scan of a few folders takes.
constexpr std::chrono::seconds kLoopScanDeadline{10};

class FolderScan : public ::testing::Test {
 protected:
  // A failed scan is recorded but does not stop the test, and the files gathered so far are still
  // returned for the checks that follow.
  std::vector<fs::path> scan(const fs::path& dir) {
    std::vector<fs::path> out;
    Status s = collect_swf_files(dir, out);
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().display());
    return out;
  }
  TempDir tmp_;
};

TEST_F(FolderScan, CollectsSwfFilesOfAnyCaseBelowEveryFolder) {
  const fs::path root = tmp_.path();
  touch(root / "a.swf");
  touch(root / "B.SWF");
  touch(root / "c.exe");
  touch(root / "notes.txt");
  touch(root / ".swf");  // a name that starts with its only dot has no extension
  touch(root / "sub" / "z.Swf");
  touch(root / "sub" / "deeper" / "y.swf");
  auto got = scan(root);
  // Directory listings come in no fixed order, so the result is sorted before it is compared.
  // Capitals sort first, hence B.SWF ahead of a.swf.
  std::sort(got.begin(), got.end());
  const std::vector<fs::path> want = {root / "B.SWF", root / "a.swf", root / "sub" / "deeper" / "y.swf",
                                      root / "sub" / "z.Swf"};
  EXPECT_EQ(got, want);
}

// A subfolder's files come at the subfolder's place in the listing.
TEST_F(FolderScan, SubfolderFilesStayTogether) {
  const fs::path root = tmp_.path();
  for (const char* n : {"1.swf", "2.swf", "3.swf"}) touch(root / n);
  for (const char* n : {"x.swf", "y.swf"}) touch(root / "sub" / n);
  const auto got = scan(root);
  ASSERT_EQ(got.size(), 5u);
  // Starting values that any match replaces: first lies past the end and last at 0. Two
  // neighbouring files give a difference of 1, a root file between them gives more, and with no
  // match the unsigned subtraction wraps to a huge number, which fails too.
  std::size_t first = got.size(), last = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i].parent_path() == root / "sub") {
      first = std::min(first, i);
      last = std::max(last, i);
    }
  }
  EXPECT_EQ(last - first, 1u);
}

TEST_F(FolderScan, LinkLoopsEndAndLinkedFoldersAreFollowed) {
  const fs::path root = tmp_.path() / "root";
  touch(root / "a.swf");
  touch(tmp_.path() / "elsewhere" / "far.swf");
  fs::create_directory_symlink(root, root / "loop");
  // A relative target is resolved from the folder that holds the link, so "up" leads to the
  // temporary folder, which contains both root and "elsewhere". The loop thus closes one level
  // higher than with "loop".
  fs::create_directory_symlink("..", root / "up");
  fs::create_directory_symlink(tmp_.path() / "elsewhere", root / "link");
  // A scan that does not see the loop never ends: it runs on a thread of its
  // own, and past the deadline the loop's links go, which ends it.
  std::promise<std::vector<fs::path>> result;
  std::future<std::vector<fs::path>> done = result.get_future();
  // The thread uses locals by reference, so it must be joined before this function can return.
  std::thread scanner([&] { result.set_value(scan(root)); });
  const bool in_time = done.wait_for(kLoopScanDeadline) == std::future_status::ready;
  if (!in_time) {
    fs::remove(root / "loop");
    fs::remove(root / "up");
  }
  // Joined before the ASSERT: a failing ASSERT returns at once, and destroying a thread that is
  // still joinable ends the whole test program.
  scanner.join();
  ASSERT_TRUE(in_time) << "the scan went round the link loop";
  const auto got = done.get();
  // root is not entered again through "loop" or "up"; the folder "elsewhere"
  // is entered once, through "link" or through "up", whichever is listed first.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(std::count(got.begin(), got.end(), root / "a.swf"), 1);
  const auto far = std::find_if(got.begin(), got.end(), [](const fs::path& p) { return p.filename() == "far.swf"; });
  ASSERT_NE(far, got.end());
  EXPECT_TRUE(*far == root / "link" / "far.swf" || *far == root / "up" / "elsewhere" / "far.swf") << *far;
}

// The loop makes kMaxScanDepth + 2 nested folders with one file in each. With a limit of 3 that
// would be five files, of which the scan returns the upper three. Reaching the limit is not an
// error, as scan() also expects a good status.
TEST_F(FolderScan, DepthIsBounded) {
  fs::path p = tmp_.path();
  for (std::size_t i = 0; i <= commands::kMaxScanDepth + 1; ++i) {
    p /= "d";
    touch(p / "f.swf");
  }
  const auto got = scan(tmp_.path());
  EXPECT_EQ(got.size(), commands::kMaxScanDepth);
}

// Each entry but the last has the right extension and the wrong kind: a pipe, a link whose target
// does not exist, and a folder. Deciding by name alone would let all of them through, and opening
// the pipe for reading could block.
TEST_F(FolderScan, OnlyRegularFilesAreCollected) {
  const fs::path root = tmp_.path();
  ASSERT_EQ(::mkfifo((root / "pipe.swf").c_str(), 0600), 0);
  fs::create_symlink(root / "missing.swf", root / "dangling.swf");
  fs::create_directory(root / "folder.swf");
  touch(root / "real.swf");
  EXPECT_EQ(scan(root), std::vector<fs::path>{root / "real.swf"});
}

TEST_F(FolderScan, AnUnreadableSubfolderEndsTheScan) {
  // Root may list a folder whatever its mode, so the expected error would not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  touch(tmp_.path() / "locked" / "a.swf");
  ::chmod((tmp_.path() / "locked").c_str(), 0);
  std::vector<fs::path> out;
  // The status is only stored here and checked after the mode is restored, because a failing
  // ASSERT returns early and would leave the folder locked.
  Status s = collect_swf_files(tmp_.path(), out);
  ::chmod((tmp_.path() / "locked").c_str(), 0700);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().display(), "IO error: Permission denied (os error 13)");
}

TEST_F(FolderScan, AMissingFolderIsAnIoError) {
  std::vector<fs::path> out;
  Status s = collect_swf_files(tmp_.path() / "none", out);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind(), ErrorKind::Io);
  // System calls take a path up to its first NUL, so this one would name the temporary folder
  // itself, which exists. The scan has to refuse it instead of listing the wrong folder.
  Status nul = collect_swf_files(fs::path(tmp_.path().string() + std::string("\0x", 2)), out);
  EXPECT_FALSE(nul.ok());
}

class RememberImportDir : public CommandTest {
 protected:
  std::optional<fs::path> remembered() {
    // The lock object must live until the field has been copied into the return value; it is
    // released when the function ends.
    auto settings = state().settings->lock();
    return settings->last_import_dir;
  }
  std::optional<fs::path> on_disk() {
    auto loaded = load_settings();
    return loaded.last_import_dir;
  }
};

TEST_F(RememberImportDir, FolderItselfOrTheParentOfAFile) {
  const fs::path dir = home_.root() / "movies";
  touch(dir / "a.swf");
  commands::remember_import_dir(state(), (dir / "a.swf").string());
  EXPECT_EQ(remembered(), dir);
  EXPECT_EQ(on_disk(), dir);
  // The file need not exist, only its parent folder: the path of a vanished file still leads to
  // the folder it was in.
  commands::remember_import_dir(state(), (dir / "missing.swf").string());
  EXPECT_EQ(remembered(), dir);
  fs::create_directories(dir / "sub");
  commands::remember_import_dir(state(), (dir / "sub").string());
  EXPECT_EQ(remembered(), dir / "sub");
}

// Four paths give nothing to remember: a file whose folder is missing, a bare name without any
// folder, a path with a NUL inside, and a folder that does exist but whose name is not UTF-8.
// After all of them memory is still unset and no settings file has been written.
TEST_F(RememberImportDir, NothingForAMissingFolderANulOrInvalidUtf8) {
  commands::remember_import_dir(state(), (home_.root() / "nowhere" / "a.swf").string());
  commands::remember_import_dir(state(), "a.swf");
  commands::remember_import_dir(state(), home_.root().string() + std::string("\0/x", 3));
  const fs::path odd = home_.root() / "bad\xFF";
  fs::create_directories(odd);
  commands::remember_import_dir(state(), odd.string());
  EXPECT_EQ(remembered(), std::nullopt);
  EXPECT_FALSE(fs::exists(home_.settings_file()));
}

// A regular file named like the settings folder makes the save fail for any user, root included.
// The failure goes to the log and does not undo the change in memory, so the folder stays known
// for this run.
TEST_F(RememberImportDir, AFailedWriteIsLoggedAndMemoryKeepsTheFolder) {
  touch(home_.config() / "vorlux");  // a file where the settings folder goes
  log::LogCapture capture;
  commands::remember_import_dir(state(), home_.root().string());
  EXPECT_EQ(remembered(), home_.root());
  EXPECT_TRUE(capture.contains("[Settings] Failed to save last_import_dir: IO error: "));
}

// The remembered folder is used only while it is an existing folder; a deleted one and a plain
// file both lead to Videos under the home. The test creates no Videos folder, so the fallback is
// returned without having to exist.
TEST_F(RememberImportDir, DefaultImportDirFollowsTheRules) {
  AppSettings s = home_.settings();
  s.last_import_dir = home_.root();
  EXPECT_EQ(commands::default_import_dir(s), home_.root());
  s.last_import_dir = home_.root() / "deleted";
  EXPECT_EQ(commands::default_import_dir(s), home_.home() / "Videos");
  touch(home_.root() / "file");
  s.last_import_dir = home_.root() / "file";
  EXPECT_EQ(commands::default_import_dir(s), home_.home() / "Videos");
}

// Saves and imports racing: whatever order they take, the file ends as
// memory is.
TEST_F(RememberImportDir, SavesAndImportsLeaveFileAndMemoryEqual) {
  std::vector<fs::path> dirs;
  for (int i = 0; i < 4; ++i) {
    dirs.push_back(home_.root() / ("d" + std::to_string(i)));
    fs::create_directories(dirs.back());
  }
  for (int round = 0; round < 20; ++round) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      // The index is captured by value because the loop variable changes while the threads run.
      // The references are fine, as each thread is joined before its round ends.
      threads.emplace_back([&, i] { commands::remember_import_dir(state(), dirs[i].string()); });
    }
    threads.emplace_back([&] {
      AppSettings s = home_.settings();
      // The save asks for no folder while each import sets its own, so the writers disagree on
      // this field and a file written out of step with memory shows up as a difference.
      s.last_import_dir = std::nullopt;
      ok("save_settings", {{"settings", nlohmann::json::parse(settings_to_reply(s).value())}});
    });
    for (auto& t : threads) t.join();
    AppSettings memory;
    {
      auto settings = state().settings->lock();
      // Copied under the lock, which is released before the file is read. The threads are already
      // joined, so nothing changes between the copy and the comparison, which covers the whole
      // settings and not just the folder.
      memory = *settings;
    }
    ASSERT_EQ(load_settings(), memory) << "round " << round;
  }
}

}  // namespace
}  // namespace vorlux::test
