/*
 * Runs the settings record through its decoders, writers and path lookups, and compares exact
 * texts, error messages and files on disk. Tests that load or write the settings file share a
 * fixture that points the environment at a temporary folder, so real user settings stay out of
 * reach. The text tests hand strings straight to the decoders instead. Two tests switch the
 * current folder, which belongs to the whole process, and switch it back before they end, so tests
 * must not run side by side in one process.
 */
#include "core/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace vorlux {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// A failed read becomes a marker text, so a missing file shows up as a plain mismatch in the
// comparison.
std::string read_text(const fs::path& p) { return platform::read_file(p).value_or("<missing>"); }

// Replaces the file with exactly these bytes, making its folders first. Binary mode prevents
// newline translation, and the temporary stream closes at the semicolon, so a reader called next
// sees the whole text.
void write_text(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A home of its own: HOME and XDG_CONFIG_HOME under a temporary folder, no
// user-dirs.dirs, so the defaults are <home>/Videos/MirelVorluxConverter.
class SettingsStore : public ::testing::Test {
 protected:
  // Runs before each test of the fixture. The settings folder lies beside the home folder, not in
  // it, and XDG_DATA_HOME is cleared so that a value from the user's session cannot leak in.
  void SetUp() override {
    env_.set("HOME", home().string());
    env_.set("XDG_CONFIG_HOME", (tmp_ / "config").string());
    env_.unset("XDG_DATA_HOME");
  }
  fs::path home() const { return tmp_.path() / "home"; }
  fs::path file() const { return tmp_.path() / "config" / "vorlux" / "vorlux.json"; }
  std::string default_output() const { return (home() / "Videos" / "MirelVorluxConverter").string(); }

  // The bytes expected for untouched defaults: two-space indent, null for unset paths, an empty
  // list on one line and no newline after the last brace. The folder is pasted in unescaped, so
  // the temporary path must hold no quote or backslash.
  std::string default_file_text() const {
    return "{\n"
           "  \"output_dir\": \"" +
           default_output() +
           "\",\n"
           "  \"default_format\": \"mp4\",\n"
           "  \"default_quality\": 80,\n"
           "  \"max_concurrent_jobs\": 1,\n"
           "  \"ffmpeg_path\": null,\n"
           "  \"recent_files\": [],\n"
           "  \"last_import_dir\": null\n"
           "}";
  }

  // Declared before env_, so it is destroyed after it: members go in reverse order.
  test::TempDir tmp_;
  test::ScopedEnv env_;
};

TEST_F(SettingsStore, DefaultsFileTextIsExact) {
  const auto s = AppSettings::make_default();
  EXPECT_EQ(s.output_dir, home() / "Videos" / "MirelVorluxConverter");
  // The config folder does not exist yet, so the write has to create it as well.
  ASSERT_TRUE(write_settings(s).ok());
  EXPECT_EQ(read_text(file()), default_file_text());
}

// One record in both forms: the reply is a single line without padding, while the file text gives
// list entries their own lines. A quote inside a path is escaped in both.
TEST_F(SettingsStore, ReplyFormIsCompactAndListsArePretty) {
  AppSettings s = AppSettings::make_default();
  s.output_dir = "/out";
  s.recent_files = {"/a.swf", "/b \"q\".swf"};
  s.ffmpeg_path = "/usr/bin/ffmpeg";
  EXPECT_EQ(*settings_to_reply(s),
            R"({"output_dir":"/out","default_format":"mp4","default_quality":80,"max_concurrent_jobs":1,)"
            R"("ffmpeg_path":"/usr/bin/ffmpeg","recent_files":["/a.swf","/b \"q\".swf"],"last_import_dir":null})");
  EXPECT_EQ(*settings_to_file_text(s),
            "{\n  \"output_dir\": \"/out\",\n  \"default_format\": \"mp4\",\n  \"default_quality\": 80,\n"
            "  \"max_concurrent_jobs\": 1,\n  \"ffmpeg_path\": \"/usr/bin/ffmpeg\",\n  \"recent_files\": [\n"
            "    \"/a.swf\",\n    \"/b \\\"q\\\".swf\"\n  ],\n  \"last_import_dir\": null\n}");
}

TEST_F(SettingsStore, NoFileGivesDefaultsAndCreatesNothing) {
  EXPECT_EQ(load_settings(), AppSettings::make_default());
  // Checks the folder, not just the file: a load that finds nothing must not leave even an empty
  // folder behind.
  EXPECT_FALSE(fs::exists(tmp_.path() / "config"));
}

// The file reader's rules, one text each.
TEST(SettingsFileText, ReadRules) {
  // The five members a file must have, kept without braces so that a case can append more.
  const std::string base =
      R"("output_dir":"/o","default_format":"mp4","default_quality":80,"max_concurrent_jobs":1,"recent_files":[])";
  // The comma goes in only when something follows: an empty extra gives {base}, while "x":1 gives
  // {base,"x":1}.
  const auto obj = [&](std::string_view extra) {
    return "{" + base + (extra.empty() ? "" : ",") + std::string(extra) + "}";
  };
  struct Case {
    std::string text;
    bool ok;
  };
  // JSON white space around the object passes; a form feed, a byte order mark or a second value
  // does not. ffmpeg_path and last_import_dir may be left out. An array is read by position and
  // needs all seven values, so five or eight are refused. Names and format words are matched by
  // case, which is why Output_dir and GIF fail.
  const Case cases[] = {
      {obj(""), true},
      {obj(R"("ffmpeg_path":null,"last_import_dir":null)"), true},
      {obj(R"("unknown":{"x":[1,{"y":null}]})"), true},
      {obj("") + "\n", true},
      {" \t\r\n" + obj("") + " \t\r\n", true},
      {obj("") + "x", false},
      {obj("") + "{}", false},
      {obj("") + "\f", false},
      {"\xEF\xBB\xBF" + obj(""), false},
      {obj(R"("recent_files":["a"])"), false},  // given twice
      {obj(R"("default_format":{"gif":null,"gif":null})"), false},
      {obj(R"("unknown":1,"unknown":2)"), false},
      {obj("\"last_import_dir\":\"\xFF\""), false},
      {obj("\"last_import_dir\":\"caf\xC3\xA9\""), true},
      {"", false},
      {"null", false},
      {"[]", false},
      {"\"x\"", false},
      {R"({"output_dir":"/o","default_format":"mp4","default_quality":80,"max_concurrent_jobs":1})", false},
      {R"({"output_dir":"/o","default_format":"mp4","default_quality":80,"recent_files":[]})", false},
      {R"({"output_dir":null,"default_format":"mp4","default_quality":80,"max_concurrent_jobs":1,"recent_files":[]})",
       false},
      {R"({"output_dir":"/o","default_format":"GIF","default_quality":80,"max_concurrent_jobs":1,"recent_files":[]})",
       false},
      {R"({"Output_dir":"/o","default_format":"mp4","default_quality":80,"max_concurrent_jobs":1,"recent_files":[]})",
       false},
      {R"({"output_dir":"/o","default_format":"mp4","default_quality":80,"max_concurrent_jobs":1,"recent_files":[1]})",
       false},
      {R"({"output_dir":"/o","default_format":"mp4","default_quality":80,"max_concurrent_jobs":1,"recent_files":"a"})",
       false},
      {R"(["/o","mp4",80,1,null,[]])", true},
      {R"(["/o","mp4",80,1,"/f",[],"/l"])", true},
      {R"(["/o","mp4",80,1,[]])", false},
      {R"(["/o","mp4",80,1,null,[],null,null])", false},
      {R"([1e400])", false},
  };
  for (const auto& c : cases) {
    auto r = settings_from_file_text(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text << (r.ok() ? "" : ": " + r.error().text());
  }
  // Deep nesting inside an unknown member is skipped; unbalanced is rejected.
  constexpr std::size_t kDepth = 100000;
  // A reader that called itself once per level could run out of stack at this depth, so the test
  // needs a count far beyond any real file.
  const std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
  EXPECT_TRUE(settings_from_file_text(obj("\"deep\":" + deep)).ok());
  EXPECT_FALSE(settings_from_file_text(obj("\"deep\":" + std::string(kDepth, '['))).ok());
}

// Quality must be an integer from 0 to 255 and is not capped at 100, so 150 passes and 256 fails.
// Jobs may go up to 18446744073709551615, which is 2^64 - 1; one more is refused, not wrapped to
// 0. The spelling counts too: 80.0 and 8e1 are refused although their value is whole.
TEST(SettingsFileText, NumberRules) {
  struct Case {
    const char* quality;
    const char* jobs;
    bool ok;
  };
  const Case cases[] = {
      {"80", "1", true},
      {"150", "0", true},
      {"0", "18446744073709551615", true},
      {"255", "3", true},
      {"256", "1", false},
      {"300", "1", false},
      {"-1", "1", false},
      {"80.0", "1", false},
      {"8e1", "1", false},
      {"80", "-1", false},
      {"80", "1.0", false},
      {"80", "1e0", false},
      {"80", "18446744073709551616", false},
      {"80", "99999999999999999999999999", false},
      {"\"80\"", "1", false},
      {"null", "1", false},
      {"true", "1", false},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(R"({"output_dir":"/o","default_format":"wav","default_quality":)") +
                             c.quality + R"(,"max_concurrent_jobs":)" + c.jobs + R"(,"recent_files":[]})";
    auto r = settings_from_file_text(text);
    ASSERT_EQ(r.ok(), c.ok) << text;
    if (r.ok()) {
      // Comparing decimal text covers the largest job count without a second parser. to_string
      // also widens the 8-bit quality, so it prints as a number and not as a character.
      EXPECT_EQ(std::to_string(r->default_quality), c.quality);
      EXPECT_EQ(std::to_string(r->max_concurrent_jobs), c.jobs);
    }
  }
}

// Sends one record through both writers and back through both decoders, with values chosen to be
// easy to lose: zero jobs, a quality above 100, an empty path, a relative path, a backslash and a
// non-ASCII letter.
TEST(SettingsFileText, FullRecordRoundTrips) {
  AppSettings s;
  s.output_dir = "/data/out";
  s.default_format = OutputFormat::TiffSeq;
  s.default_quality = 150;
  s.max_concurrent_jobs = 0;
  // Present but empty, which is a different state from the null of an unset path.
  s.ffmpeg_path = "";
  s.recent_files = {"/a.swf", "rel/b.swf", "/c \\ d.swf"};
  s.last_import_dir = "/imports/\xC3\xA9";
  auto text = settings_to_file_text(s);
  ASSERT_TRUE(text.ok());
  auto back = settings_from_file_text(*text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, s);
  auto reply = settings_to_reply(s);
  ASSERT_TRUE(reply.ok());
  // The reply comes back through an already parsed value, a different entry point from the text
  // reader above.
  auto back2 = settings_from_json(json::parse(*reply));
  ASSERT_TRUE(back2.ok());
  EXPECT_EQ(*back2, s);
}

// This route starts from a parsed JSON value, so it is looser than the file reader: json::parse
// has already merged the repeated default_quality, where the file reader refuses a known key given
// twice. Unknown members such as extra are ignored.
TEST(SettingsCommandArg, DecodesOrAnswersTheShellText) {
  const auto args = json::parse(
      R"({"settings":{"output_dir":"/o","default_format":"gif","default_quality":1,"default_quality":2,)"
      R"("max_concurrent_jobs":4,"recent_files":["/x"],"extra":true}})");
  auto ok = settings_from_command_arg("save_settings", args);
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_EQ(ok->default_quality, 2);  // the last of two equal keys
  EXPECT_EQ(ok->default_format, OutputFormat::Gif);
  EXPECT_EQ(ok->recent_files, std::vector<fs::path>{"/x"});
  EXPECT_FALSE(ok->ffmpeg_path);

  struct Case {
    const char* args;
    const char* message;
  };
  // Messages are compared whole, so a change of one word or quote breaks these cases. In the array
  // case the five values fill output_dir to ffmpeg_path; the sixth, recent_files, is absent, and
  // the message reports the five that were there.
  const Case cases[] = {
      {R"({})", "invalid args `settings` for command `save_settings`: command save_settings missing required key "
                "settings"},
      {R"({"settings":{"output_dir":"/o","default_format":"mp4","default_quality":80,"max_concurrent_jobs":1}})",
       "invalid args `settings` for command `save_settings`: missing field `recent_files`"},
      {R"({"settings":{"output_dir":"/o","default_format":"none","default_quality":80,"max_concurrent_jobs":1,)"
       R"("recent_files":[]}})",
       "invalid args `settings` for command `save_settings`: unknown variant `none`, expected one of `mp4`, `avi`, "
       "`avi_alpha`, `mov`, `flv`, `wmv`, `mkv`, `gif`, `png_seq`, `bmp_seq`, `jpg_seq`, `tiff_seq`, `mp3`, `wav`, "
       "`mpeg`, `3gp`"},
      {R"({"settings":{"output_dir":"/o","default_format":"mp4","default_quality":80,"max_concurrent_jobs":-2,)"
       R"("recent_files":[]}})",
       "invalid args `settings` for command `save_settings`: invalid value: integer `-2`, expected u64"},
      {R"({"settings":["/o","mp4",80,1,null]})",
       "invalid args `settings` for command `save_settings`: invalid length 5, expected struct AppSettings with 7 "
       "elements"},
      {R"({"settings":"x"})",
       "invalid args `settings` for command `save_settings`: invalid type: string \"x\", expected struct "
       "AppSettings"},
  };
  for (const auto& c : cases) {
    auto r = settings_from_command_arg("save_settings", json::parse(c.args));
    ASSERT_FALSE(r.ok()) << c.args;
    EXPECT_EQ(r.error().display(), c.message);
  }
}

// A valid file is read without being rewritten. The text is compact and carries an unknown member,
// so writing the record back in the indented file form would change the bytes and fail the
// comparison.
TEST_F(SettingsStore, ReadsAValidFileAndLeavesItAlone) {
  const std::string text =
      R"({"output_dir":"/o","default_format":"mkv","default_quality":150,"max_concurrent_jobs":0,"recent_files":[],"x":1})";
  write_text(file(), text);
  const AppSettings s = load_settings();
  EXPECT_EQ(s.output_dir, "/o");
  EXPECT_EQ(s.default_format, OutputFormat::Mkv);
  EXPECT_EQ(s.default_quality, 150);
  EXPECT_EQ(s.max_concurrent_jobs, 0u);
  EXPECT_EQ(read_text(file()), text);
  EXPECT_FALSE(fs::exists(file().parent_path() / "vorlux.json.bad"));
}

TEST_F(SettingsStore, RejectedFileGivesWholeDefaultsAndIsKept) {
  // Each text fails for its own reason: a missing recent_files, a leading byte order mark, a byte
  // that is not UTF-8, and text that is no JSON at all.
  const std::string texts[] = {
      // A valid record but for one missing member: nothing of it is used.
      R"({"output_dir":"/o","default_format":"mkv","default_quality":10,"max_concurrent_jobs":3})",
      "\xEF\xBB\xBF{\"output_dir\":\"/o\",\"default_format\":\"mp4\",\"default_quality\":80,"
      "\"max_concurrent_jobs\":1,\"recent_files\":[]}",
      "{\"output_dir\":\"/\xFF\"}",
      "not json",
  };
  for (const auto& text : texts) {
    write_text(file(), text);
    EXPECT_EQ(load_settings(), AppSettings::make_default()) << text;
    EXPECT_EQ(read_text(file()), text);
    // The rejected text is copied, not moved, so it is found under both names. Each round
    // overwrites the copy from the round before.
    EXPECT_EQ(read_text(file().parent_path() / "vorlux.json.bad"), text);
  }
  // The next write of the shared record replaces the rejected file whole.
  AppSettings s = load_settings();
  // The file still holds the last rejected text here, so this load returns defaults, and just one
  // field is changed on top of them.
  s.last_import_dir = "/imports";
  ASSERT_TRUE(write_settings(s).ok());
  auto back = settings_from_file_text(read_text(file()));
  ASSERT_TRUE(back.ok());
  AppSettings expect = AppSettings::make_default();
  expect.last_import_dir = "/imports";
  EXPECT_EQ(*back, expect);
  // A successful write leaves the kept copy alone; it still holds the text of the last round.
  EXPECT_EQ(read_text(file().parent_path() / "vorlux.json.bad"), texts[std::size(texts) - 1]);
}

// The last folder name must match one of two old names exactly, including case; the parent folders
// stay. A trailing slash or /. is looked through, but /.. is not resolved, and an old name further
// up the path does not count. No match gives nullopt, so a caller can tell that there is nothing
// to change.
TEST(SettingsMigration, LastFolderName) {
  struct Case {
    const char* in;
    std::optional<const char*> out;
  };
  const Case cases[] = {
      {"/home/u/Videos/MirelTrandel", "/home/u/Videos/MirelVorluxConverter"},
      {"/home/u/Videos/MirelTrandel_Output", "/home/u/Videos/MirelVorluxConverter"},
      {"/home/u/Videos/MirelTrandel/", "/home/u/Videos/MirelVorluxConverter"},
      {"/home/u/Videos/MirelTrandel/.", "/home/u/Videos/MirelVorluxConverter"},
      {"/x//MirelTrandel", "/x/MirelVorluxConverter"},
      {"MirelTrandel", "MirelVorluxConverter"},
      {"./MirelTrandel", "./MirelVorluxConverter"},
      {"/MirelTrandel", "/MirelVorluxConverter"},
      {"/home/u/Videos/mireltrandel", std::nullopt},
      {"/home/u/Videos/MirelTrandel2", std::nullopt},
      {"/home/u/Videos/MirelTrandel_output", std::nullopt},
      {"/home/u/MirelTrandel/sub", std::nullopt},
      {"/home/u/MirelTrandel/..", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = migrated_output_dir(c.in);
    if (c.out) {
      // Paths compare element by element, so doubled slashes make no difference to this check.
      EXPECT_EQ(r, fs::path(*c.out)) << c.in;
    } else {
      EXPECT_EQ(r, std::nullopt) << c.in;
    }
  }
}

// Loading is not read-only for an old folder name: the new name goes into the returned record and
// also into the file, with the other fields carried over.
TEST_F(SettingsStore, LegacyOutputFolderIsRenamedAndWrittenAtOnce) {
  write_text(file(),
             R"({"output_dir":"/v/MirelTrandel_Output","default_format":"gif","default_quality":80,)"
             R"("max_concurrent_jobs":2,"recent_files":["/r.swf"]})");
  const AppSettings s = load_settings();
  EXPECT_EQ(s.output_dir, "/v/MirelVorluxConverter");
  EXPECT_EQ(s.max_concurrent_jobs, 2u);
  auto stored = settings_from_file_text(read_text(file()));
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(*stored, s);
  // The stored name is now the new one, so a second load finds nothing to rename and returns the
  // same record.
  EXPECT_EQ(load_settings(), s);  // no longer applies
}

TEST_F(SettingsStore, CrashBetweenWriteAndRenameLeavesTheOldFile) {
  AppSettings old_settings = AppSettings::make_default();
  old_settings.default_quality = 42;
  ASSERT_TRUE(write_settings(old_settings).ok());
  const std::string old_text = read_text(file());

  AppSettings new_settings = old_settings;
  new_settings.default_quality = 43;
  const std::string new_text = *settings_to_file_text(new_settings);
  // The callback answers false once the new text is written but before it takes the final name,
  // which stops the write at the point where a crash would hurt most. The caller sees
  // operation_canceled.
  const auto ec = platform::write_file_atomic(file(), new_text, [] { return false; });
  EXPECT_EQ(ec, std::make_error_code(std::errc::operation_canceled));

  // The new text lies complete in a leftover file beside the old one.
  int leftovers = 0;
  for (const auto& e : fs::directory_iterator(file().parent_path())) {
    // Whatever else lies in the folder must be the leftover, whose name the test does not rely on.
    if (e.path() == file()) continue;
    ++leftovers;
    EXPECT_EQ(read_text(e.path()), new_text);
  }
  EXPECT_EQ(leftovers, 1);
  EXPECT_EQ(read_text(file()), old_text);
  EXPECT_EQ(load_settings(), old_settings);

  // The next save goes through.
  ASSERT_TRUE(write_settings(new_settings).ok());
  // The leftover file must not block later saves or be picked up by a load.
  EXPECT_EQ(load_settings(), new_settings);
}

// Eight threads write different records to one path, five times each. Whichever write comes last
// wins, but the file must hold one record complete, never parts of two.
TEST_F(SettingsStore, ConcurrentWritesNeverMix) {
  std::vector<AppSettings> records;
  for (int i = 0; i < 8; ++i) {
    AppSettings s = AppSettings::make_default();
    s.default_quality = static_cast<std::uint8_t>(i);
    // Ties the list length to the quality, so the texts differ widely in size: record 0 has no
    // entries, record 3 has 150 and record 7 has 350. A short text written over a long one would
    // leave a visible tail.
    s.recent_files.assign(static_cast<std::size_t>(50 * i), fs::path("/movie-" + std::to_string(i) + ".swf"));
    records.push_back(s);
  }
  std::vector<std::thread> threads;
  for (const auto& s : records) {
    // The threads refer to elements of records, so the vector must not grow or change until they
    // are joined.
    threads.emplace_back([&s] {
      for (int k = 0; k < 5; ++k) EXPECT_TRUE(write_settings(s).ok());
    });
  }
  for (auto& t : threads) t.join();
  auto stored = settings_from_file_text(read_text(file()));
  ASSERT_TRUE(stored.ok());
  // The stored quality doubles as the index of the record that won. With quality 3, the rest must
  // equal records[3], including its 150 entries.
  EXPECT_EQ(*stored, records[stored->default_quality]);
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file().parent_path())) ++files;
  // Just the settings file is left: no write may leave its temporary file behind.
  EXPECT_EQ(files, 1);
}

TEST_F(SettingsStore, WriteFailures) {
  AppSettings s = AppSettings::make_default();
  // The second path holds a byte that is not valid UTF-8, so the record cannot be expressed as
  // JSON text.
  s.recent_files = {"/ok", "/bad\xFF"};
  auto st = write_settings(s);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().display(), "Config error: path contains invalid UTF-8 characters");
  // The text is built before the disk is touched, so a record that cannot be encoded leaves no
  // file, not even an empty one.
  EXPECT_FALSE(fs::exists(file()));

  auto reply = settings_to_reply(s);
  ASSERT_FALSE(reply.ok());
  // The same cause as in the write above, but without the "Config error: " prefix.
  EXPECT_EQ(reply.error().display(), "path contains invalid UTF-8 characters");

  // The settings folder cannot be created under a regular file.
  write_text(tmp_.path() / "blocker", "x");
  // The configuration home is now a regular file, so making the vorlux folder under it must fail.
  env_.set("XDG_CONFIG_HOME", (tmp_.path() / "blocker").string());
  st = write_settings(AppSettings::make_default());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind(), ErrorKind::Io);
  // Just the prefix is checked, as the rest may vary with the system.
  EXPECT_TRUE(st.error().display().starts_with("IO error: ")) << st.error().display();
}

// Without both variables there is no settings path. Loading then gives defaults based on the
// current folder and ignores a vorlux.json lying there, yet writing does go to that very file and
// replaces it.
TEST_F(SettingsStore, WithoutRoamingFolderWritesIntoCurrentFolder) {
  env_.unset("XDG_CONFIG_HOME");
  env_.unset("HOME");
  EXPECT_EQ(settings_path(), std::nullopt);
  const fs::path old_cwd = fs::current_path();
  // Moves the process into the temporary folder, so that the relative write lands there and not in
  // the folder the tests were started from.
  fs::current_path(tmp_.path());
  write_text(tmp_.path() / "vorlux.json", "garbage");
  const AppSettings s = load_settings();  // never reads a file
  EXPECT_EQ(s.output_dir, fs::path(".") / "MirelVorluxConverter");
  EXPECT_EQ(read_text(tmp_.path() / "vorlux.json"), "garbage");
  EXPECT_TRUE(write_settings(s).ok());
  // Goes back before the ASSERT below, which would leave the test early on failure, and before the
  // temporary folder is removed.
  fs::current_path(old_cwd);
  auto back = settings_from_file_text(read_text(tmp_.path() / "vorlux.json"));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, s);
}

TEST_F(SettingsStore, DefaultsFollowTheUserDirs) {
  // The file is looked up in the configuration home, and $HOME in its value must expand to the
  // fixture's home folder.
  write_text(tmp_.path() / "config" / "user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
  EXPECT_EQ(AppSettings::make_default().output_dir, home() / "Filme" / "MirelVorluxConverter");
}

// The order is the path from the settings if it exists, then 3rd/ffmpeg/ffmpeg in the program's
// own folder, then the bare name. A missing or empty path in the settings is passed over without
// an error.
TEST(LocateFfmpeg, FirstMatchWins) {
  test::TempDir tmp;
  // The program file is never created; its path just tells where to look, here under bin.
  const fs::path program = tmp / "bin" / "mirelvorlux";
  AppSettings s;
  // Nothing anywhere: the bare name.
  EXPECT_EQ(locate_ffmpeg_for(s, program), "ffmpeg");
  EXPECT_EQ(locate_ffmpeg_for(s, std::nullopt), "ffmpeg");
  s.ffmpeg_path = tmp / "missing";
  EXPECT_EQ(locate_ffmpeg_for(s, program), "ffmpeg");
  s.ffmpeg_path = "";
  EXPECT_EQ(locate_ffmpeg_for(s, program), "ffmpeg");

  // Beside the program.
  const fs::path beside = tmp / "bin" / "3rd" / "ffmpeg" / "ffmpeg";
  // An empty file without execute permission is enough to match, so the lookup tests for presence
  // and not for whether it can run.
  write_text(beside, "");
  s.ffmpeg_path = tmp / "missing";
  EXPECT_EQ(locate_ffmpeg_for(s, program), beside);

  // The settings' path, even a folder, comes first, unchanged.
  s.ffmpeg_path = tmp.path();
  EXPECT_EQ(locate_ffmpeg_for(s, program), tmp.path());
  const fs::path old_cwd = fs::current_path();
  fs::current_path(tmp.path());
  // A relative path is checked against the current folder, hence the switch above, but is returned
  // as given and not made absolute.
  s.ffmpeg_path = "bin";
  EXPECT_EQ(locate_ffmpeg_for(s, program), "bin");
  fs::current_path(old_cwd);

  // The running test program has no FFmpeg beside it.
  EXPECT_EQ(locate_ffmpeg(AppSettings{}), "ffmpeg");
}

}  // namespace
}  // namespace vorlux
