// get_settings, save_settings, get_swf_import_dir and the locale commands.
#include <gtest/gtest.h>

#include <fstream>

#include "command_client.h"
#include "platform/files.h"

namespace vorlux::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Checks the settings and locale commands against files under a temporary home. Settings exist
// twice, as a shared record in memory and as a file on disk, and the tests check that a save
// changes both or neither. Some tests change the shared record directly under its lock to reach
// states that are awkward to set up through a command. The locale commands read small files in the
// configuration folder and answer on the calling thread.
class SettingsCommands : public CommandTest {
 protected:
  // Goes through the writer of the settings reply, so a test gets a complete valid record and can
  // spoil a single field of it.
  json saved_form(const AppSettings& s) { return json::parse(settings_to_reply(s).value()); }
};

TEST_F(SettingsCommands, GetSettingsAnswersAllSevenFieldsInOrder) {
  const Answer a = call("get_settings");
  ASSERT_TRUE(a.ok);
  const std::string out = (home_.root() / "out").string();
  // The raw text fixes the order of the fields and shows that absent optional paths are written as
  // null and not left out.
  EXPECT_EQ(a.payload, "{\"output_dir\":\"" + out +
                           "\",\"default_format\":\"mp4\",\"default_quality\":80,\"max_concurrent_jobs\":1,"
                           "\"ffmpeg_path\":null,\"recent_files\":[],\"last_import_dir\":null}");
}

TEST_F(SettingsCommands, SaveReplacesEveryFieldAndWritesTheFile) {
  // Each listed setting gets a new value, and the extra key "unknown" must be ignored.
  json s = {{"output_dir", "/tmp/o"},       {"default_format", "gif"}, {"default_quality", 55},
            {"max_concurrent_jobs", 3},     {"recent_files", {"/a.swf"}}, {"last_import_dir", "/tmp"},
            {"ffmpeg_path", "/usr/bin/ffmpeg"}, {"unknown", true}};
  EXPECT_TRUE(ok("save_settings", {{"settings", s}}).is_null());
  const json got = ok("get_settings");
  EXPECT_EQ(got["default_format"], "gif");
  EXPECT_EQ(got["max_concurrent_jobs"], 3);
  EXPECT_EQ(got["recent_files"], json({"/a.swf"}));
  EXPECT_EQ(got["last_import_dir"], "/tmp");
  // Loads the settings afresh, to show that the save reached the disk as well as the shared
  // record.
  EXPECT_EQ(load_settings().default_quality, 55);
  // Optional fields left out are stored as absent.
  s.erase("ffmpeg_path");
  s.erase("last_import_dir");
  // A save replaces the record and does not merge into it: the two paths saved earlier must not
  // survive.
  ok("save_settings", {{"settings", s}});
  const json again = ok("get_settings");
  EXPECT_TRUE(again["ffmpeg_path"].is_null());
  EXPECT_TRUE(again["last_import_dir"].is_null());
}

TEST_F(SettingsCommands, AFailedSaveKeepsTheEarlierValues) {
  fs::create_directories(home_.config());
  std::ofstream(home_.config() / "vorlux") << "in the way";  // a file where the folder goes
  json s = saved_form(home_.settings());
  s["default_format"] = "wav";
  const std::string err = fails("save_settings", {{"settings", s}});
  EXPECT_EQ(err.rfind("IO error: ", 0), 0u) << err;
  // The shared record may change only once the file has been written; otherwise the program would
  // go on with settings that are lost at the next start.
  EXPECT_EQ(ok("get_settings")["default_format"], "mp4");
}

TEST_F(SettingsCommands, BadRecordsAreArgumentErrorsAndWriteNothing) {
  json s = saved_form(home_.settings());
  s["default_format"] = "MP4";
  EXPECT_EQ(fails("save_settings", {{"settings", s}}).rfind("invalid args `settings` for command `save_settings`: ", 0),
            0u);
  // Made valid again, so that the second failure can come only from the -1.
  s["default_format"] = "mp4";
  s["max_concurrent_jobs"] = -1;
  EXPECT_NE(fails("save_settings", {{"settings", s}}).find("invalid value: integer `-1`"), std::string::npos);
  // Both records were refused while the arguments were read, before the settings file was touched.
  EXPECT_FALSE(fs::exists(home_.settings_file()));
}

TEST_F(SettingsCommands, ImportDirFallsBackToVideos) {
  EXPECT_EQ(ok("get_swf_import_dir"), (home_.home() / "Videos").string());
  {
    // The braces end the lock before the command runs, since the command needs the same settings.
    auto settings = state().settings->lock();
    settings->last_import_dir = home_.root();
  }
  EXPECT_EQ(ok("get_swf_import_dir"), home_.root().string());
}

TEST_F(SettingsCommands, AnUnwritablePathInTheRecordAnswersTheWritersText) {
  {
    auto settings = state().settings->lock();
    // The byte FF cannot occur in UTF-8, so this path has no JSON form.
    settings->recent_files = {fs::path("bad\xFF.swf")};
  }
  // The writer's text is answered as it is, with no category in front.
  EXPECT_EQ(fails("get_settings"), "path contains invalid UTF-8 characters");
}

TEST_F(SettingsCommands, LocaleCommandsAnswerInline) {
  fs::create_directories(home_.config() / "vorlux");
  // The space and the newline must be trimmed, as the reply is exactly "zh".
  std::ofstream(home_.config() / "vorlux" / "ui_locale") << " zh\n";
  std::ofstream(home_.config() / "vorlux" / "ui_locale_pending") << "en";
  // Inline: answered before invoke_handler returns.
  PendingAnswer pending = start("get_preferred_locale");
  // Checked without waiting; an answer that came from a pool thread might not be there yet.
  EXPECT_TRUE(pending.answered());
  EXPECT_EQ(pending.wait().payload, "\"zh\"");
  // Taking the pending locale also deletes its file, so the second call finds nothing and answers
  // null.
  EXPECT_EQ(call("take_pending_ui_locale").payload, "\"en\"");
  EXPECT_FALSE(fs::exists(home_.config() / "vorlux" / "ui_locale_pending"));
  EXPECT_EQ(call("take_pending_ui_locale").payload, "null");
}

}  // namespace
}  // namespace vorlux::test
