/*
 * Checks how the interface language is chosen from two small marker files and the user's locale
 * variables. The first two tests feed strings straight to the parsers; the rest go through the
 * environment and a temporary configuration folder. A one-time pending marker is consumed by the
 * first read, while the standing marker outlives it and outranks the locale variables.
 */
#include "core/ui_locale.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace vorlux {
namespace {
namespace fs = std::filesystem;

TEST(UiLocale, MarkerValues) {
  struct Case {
    std::string bytes;
    std::optional<std::string> value;
  };
  // Surrounding whitespace is trimmed, Unicode spaces included, and what is left must equal zh or
  // en exactly. A byte-order mark is not whitespace, so it spoils the match.
  const Case cases[] = {
      {"zh", "zh"},
      {"en", "en"},
      {"zh\n", "zh"},
      {"\r\n\t en \r\n", "en"},
      {"\xC2\xA0zh\xE3\x80\x80", "zh"},  // no-break space, ideographic space
      {"\xE2\x80\xA8" "en\xC2\x85", "en"},
      {"ZH", std::nullopt},
      {"Zh", std::nullopt},
      {"zh-CN", std::nullopt},
      {"chinese", std::nullopt},
      {"z h", std::nullopt},
      {"", std::nullopt},
      {"\xEF\xBB\xBFzh", std::nullopt},          // byte-order mark
      {std::string("z\0h\0", 4), std::nullopt},  // UTF-16
      {"zh\xFF", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(locale_marker_value(c.bytes), c.value) << c.bytes;
}

TEST(UiLocale, FromUserLocaleName) {
  struct Case {
    const char* name;
    const char* locale;
  };
  // Unlike the marker, a locale name is matched without regard to case and only by its language
  // part; anything not Chinese, even an empty name, becomes en.
  const Case cases[] = {
      {"zh_CN.UTF-8", "zh"}, {"zh_TW", "zh"}, {"zh-Hans-HK", "zh"}, {"ZH_cn", "zh"}, {"zh", "zh"},
      {"en_GB.UTF-8", "en"}, {"fr_FR", "en"}, {"ja_JP", "en"},      {"C", "en"},     {"z", "en"},
      {"", "en"},
  };
  for (const auto& c : cases) EXPECT_EQ(locale_from_user_locale_name(c.name), c.locale) << c.name;
}

class UiLocaleFiles : public ::testing::Test {
 protected:
  // LC_ALL and LC_MESSAGES take precedence over LANG, so values inherited from the machine must go
  // before LANG can decide.
  void SetUp() override {
    env_.set("XDG_CONFIG_HOME", tmp_.path().string());
    env_.set("LANG", "fr_FR.UTF-8");
    env_.unset("LC_ALL");
    env_.unset("LC_MESSAGES");
    fs::create_directories(tmp_ / "vorlux");
  }
  void put(std::string_view name, std::string_view text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call reads it.
    std::ofstream(tmp_.path() / "vorlux" / name, std::ios::binary) << text;
  }
  bool pending_exists() const { return fs::exists(tmp_.path() / "vorlux" / "ui_locale_pending"); }

  test::TempDir tmp_;
  test::ScopedEnv env_;
};

TEST_F(UiLocaleFiles, PreferredFromMarkerElseUserLocale) {
  EXPECT_EQ(get_preferred_locale(), "en");
  env_.set("LANG", "zh_TW.UTF-8");
  EXPECT_EQ(get_preferred_locale(), "zh");
  env_.set("LC_ALL", "en_GB.UTF-8");
  EXPECT_EQ(get_preferred_locale(), "en");
  put("ui_locale", "zh\n");
  EXPECT_EQ(get_preferred_locale(), "zh");
  // An unusable marker is passed over, and LC_ALL, still en_GB, decides again.
  put("ui_locale", "ZH");
  EXPECT_EQ(get_preferred_locale(), "en");
}

TEST_F(UiLocaleFiles, PendingIsAnsweredOnceAndDeleted) {
  put("ui_locale_pending", "en");
  put("ui_locale", "zh");
  EXPECT_EQ(take_pending_ui_locale(), "en");
  EXPECT_FALSE(pending_exists());
  // The standing marker still says zh, yet it is not returned here: it stands in only when a
  // pending file was there to take.
  EXPECT_EQ(take_pending_ui_locale(), std::nullopt);
  // The standing choice reaches the interface only through the preferred locale.
  EXPECT_EQ(get_preferred_locale(), "zh");
}

TEST_F(UiLocaleFiles, PendingWithoutValueFallsBackToStandingChoice) {
  put("ui_locale_pending", "zh-CN");
  put("ui_locale", "zh");
  EXPECT_EQ(take_pending_ui_locale(), "zh");
  EXPECT_FALSE(pending_exists());

  put("ui_locale_pending", "");
  put("ui_locale", "de");
  // With neither file usable the result is empty; the locale variables are not consulted by this
  // call.
  EXPECT_EQ(take_pending_ui_locale(), std::nullopt);
  EXPECT_FALSE(pending_exists());
}

TEST(UiLocaleNoFolder, NoRoamingFolder) {
  test::ScopedEnv env;
  env.unset("XDG_CONFIG_HOME");
  env.unset("HOME");
  env.set("LC_ALL", "zh_CN");
  EXPECT_EQ(ui_locale_path(), std::nullopt);
  EXPECT_EQ(take_pending_ui_locale(), std::nullopt);
  EXPECT_EQ(get_preferred_locale(), "zh");
}

}  // namespace
}  // namespace vorlux
