// add_files, add_folder and get_swf_info.
#include <gtest/gtest.h>

#include <fstream>

#include "command_client.h"
#include "core/log.h"
#include "unit/engine/conversion/movie_fixture.h"

namespace vorlux::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ImportCommands : public CommandTest {
 protected:
  // Writes a real movie under whatever name is asked for, so a test can vary extension and content
  // separately. Returns the path for use in the call.
  fs::path movie(const fs::path& p, std::uint16_t frames = 2) {
    write_file_bytes(p, pipeline::test::color_movie(16, 16, 10, frames));
    return p;
  }
  std::optional<fs::path> last_import_dir() { return state().settings->snapshot().last_import_dir; }
  // Names in the order get_jobs lists them, so comparisons check the order of the jobs as well as
  // their presence.
  std::vector<std::string> job_files() {
    std::vector<std::string> names;
    for (const json& row : ok("get_jobs")) names.push_back(row["file_name"]);
    return names;
  }
};

// Extension and content both count. tool.exe holds a movie and is taken, other.exe is probed and
// fails with a log line, and clip.txt is left out although its content is a movie. The missing
// file and the path ending in a NUL are passed over without failing the whole call.
TEST_F(ImportCommands, AddFilesSkipsWhatItCannotTake) {
  const fs::path dir = home_.root() / "in";
  movie(dir / "MOVIE.SWF");
  movie(dir / "tool.exe");
  std::ofstream(dir / "other.exe") << "MZ not a movie";
  movie(dir / "clip.txt");
  log::LogCapture capture;
  // The NUL is built with an explicit length of 1, because a plain "\0" literal would convert to
  // an empty string and turn the last path into a second, valid MOVIE.SWF.
  const json infos = ok("add_files", {{"paths",
                                       {(dir / "missing.swf").string(), (dir / "MOVIE.SWF").string(),
                                        (dir / "tool.exe").string(), (dir / "other.exe").string(),
                                        (dir / "clip.txt").string(), (dir / "MOVIE.SWF").string() + std::string("\0", 1)}}});
  // An ASSERT, since the lines below index the array and must not run when it is shorter.
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0]["file_name"], "MOVIE.SWF");
  EXPECT_EQ(infos[1]["file_name"], "tool.exe");
  EXPECT_EQ(job_files(), (std::vector<std::string>{"MOVIE.SWF", "tool.exe"}));
  EXPECT_TRUE(capture.contains("Failed to probe " + (dir / "other.exe").string() + ": SWF parse error: Invalid SWF signature"));
  // The first path did not exist, but its folder does.
  EXPECT_EQ(last_import_dir(), dir);
  // Reads the file again, so the folder is shown to be saved and not merely held in memory.
  EXPECT_EQ(load_settings().last_import_dir, dir);
}

// The absent file shows that nothing was saved: with no first path there is no folder to remember.
TEST_F(ImportCommands, AnEmptyListTouchesNoSettings) {
  EXPECT_EQ(call("add_files", {{"paths", json::array()}}).payload, "[]");
  EXPECT_FALSE(fs::exists(home_.settings_file()));
}

// The name ends in .swf, so only the kind of the entry can keep it out of the import. Being a
// folder, it is remembered itself and not its parent.
TEST_F(ImportCommands, AFolderAsFirstPathIsRememberedNotImported) {
  const fs::path dir = home_.root() / "folder.swf";
  fs::create_directories(dir);
  EXPECT_EQ(call("add_files", {{"paths", {dir.string()}}}).payload, "[]");
  EXPECT_EQ(last_import_dir(), dir);
}

// Paths are ordered component by component: "B.swf" precedes "a" because capitals have lower byte
// values, and "a" precedes "a.swf" as its prefix, which puts a/z.swf before a.swf. Comparing whole
// strings would swap those two, since '.' sorts before '/'. skip.exe holds a movie too, but a
// folder import does not take that extension.
TEST_F(ImportCommands, AddFolderSortsByComponentAndRemembersTheFolder) {
  const fs::path dir = home_.root() / "lib";
  movie(dir / "a.swf");
  movie(dir / "B.swf");
  movie(dir / "a" / "z.swf");
  movie(dir / "skip.exe");
  const json infos = ok("add_folder", {{"path", dir.string()}});
  std::vector<std::string> paths;
  for (const json& i : infos) paths.push_back(i["file_path"]);
  EXPECT_EQ(paths, (std::vector<std::string>{(dir / "B.swf").string(), (dir / "a" / "z.swf").string(),
                                             (dir / "a.swf").string()}));
  EXPECT_EQ(job_files(), (std::vector<std::string>{"B.swf", "z.swf", "a.swf"}));
  EXPECT_EQ(last_import_dir(), dir);
}

TEST_F(ImportCommands, AddFolderLeavesOutNamesThatAreNotUtf8AndSaysSoOnce) {
  // Real names of bytes that are not UTF-8: a file, and a file below a
  // folder of such a name. The rest is imported and the answer is normal.
  const fs::path dir = home_.root() / "mixed";
  movie(dir / "good.swf");
  movie(dir / "bad\xff.swf");
  movie(dir / "sub\xfe" / "deep.swf");
  std::vector<std::string> shown;
  state().show_message = [&shown](std::string text) { shown.push_back(std::move(text)); };
  log::LogCapture capture;
  const json infos = ok("add_folder", {{"path", dir.string()}});
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0]["file_path"], (dir / "good.swf").string());
  EXPECT_EQ(job_files(), (std::vector<std::string>{"good.swf"}));
  // Each invalid byte is shown as U+FFFD, whether it is in the file's name or in a folder above
  // it. Both paths share one message, joined by a line break, so the user sees a single box and
  // the log gets the same text.
  const std::string message = "Cannot use " + (dir / "bad\uFFFD.swf").string() +
                              ": its name is not valid UTF-8\nCannot use " +
                              (dir / "sub\uFFFD" / "deep.swf").string() + ": its name is not valid UTF-8";
  EXPECT_EQ(shown, std::vector<std::string>{message});
  EXPECT_TRUE(capture.contains(message));
  EXPECT_EQ(last_import_dir(), dir);
}

// A file and a missing path get the same error text. An empty folder is no failure: it answers an
// empty list, adds no job and is still remembered.
TEST_F(ImportCommands, AddFolderFailures) {
  const fs::path file = movie(home_.root() / "one.swf");
  EXPECT_EQ(fails("add_folder", {{"path", file.string()}}), "Job error: Not a directory: " + file.string());
  const std::string missing = (home_.root() / "none").string();
  EXPECT_EQ(fails("add_folder", {{"path", missing}}), "Job error: Not a directory: " + missing);
  const fs::path empty = home_.root() / "empty";
  fs::create_directories(empty);
  EXPECT_EQ(call("add_folder", {{"path", empty.string()}}).payload, "[]");
  EXPECT_EQ(last_import_dir(), empty);
  EXPECT_EQ(call("get_jobs").payload, "[]");
}

// The query must leave no trace: no job is listed afterwards and no import folder is remembered,
// neither by the successful call nor by the failing one.
TEST_F(ImportCommands, GetSwfInfoAddsNoJob) {
  const fs::path file = movie(home_.root() / "info.swf", 5);
  const Answer a = call("get_swf_info", {{"path", file.string()}});
  ASSERT_TRUE(a.ok);
  // Checks the raw text, because parsing would lose the order of the keys: "id" has to come first.
  EXPECT_EQ(a.payload.rfind("{\"id\":\"", 0), 0u);
  EXPECT_EQ(a.value()["total_frames"], 5);
  EXPECT_EQ(call("get_jobs").payload, "[]");
  EXPECT_EQ(fails("get_swf_info", {{"path", (home_.root() / "none.swf").string()}}),
            "SWF parse error: Failed to read file: No such file or directory (os error 2)");
  EXPECT_FALSE(last_import_dir().has_value());
}

}  // namespace
}  // namespace vorlux::test
