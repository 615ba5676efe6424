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

std::string read_text(const fs::path& p) { return platform::read_file(p).value_or("<missing>"); }

[[maybe_unused]] void write_text(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A home of its own: HOME and XDG_CONFIG_HOME under a temporary folder, no
// user-dirs.dirs, so the defaults are <home>/Videos/MirelVorluxConverter.
class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", home().string());
    env_.set("XDG_CONFIG_HOME", (tmp_ / "config").string());
    env_.unset("XDG_DATA_HOME");
  }
  fs::path home() const { return tmp_.path() / "home"; }
  fs::path file() const { return tmp_.path() / "config" / "vorlux" / "vorlux.json"; }
  std::string default_output() const { return (home() / "Videos" / "MirelVorluxConverter").string(); }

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

  test::TempDir tmp_;
  test::ScopedEnv env_;
};

TEST_F(SettingsStore, DefaultsFileTextIsExact) {
  const auto s = AppSettings::make_default();
  EXPECT_EQ(s.output_dir, home() / "Videos" / "MirelVorluxConverter");
  ASSERT_TRUE(write_settings(s).ok());
  EXPECT_EQ(read_text(file()), default_file_text());
}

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

}  // namespace
}  // namespace vorlux
