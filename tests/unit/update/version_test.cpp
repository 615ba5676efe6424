/*
 * Pins down which texts count as versions, how versions compare, and which file names count as
 * installers. The tables pair an input with the expected value or with nothing where it must be
 * refused. The two parsers are linked by the version inside a file name: it is kept as text, but a
 * name whose version part does not parse as a version is refused.
 */
#include "update/version.h"

#include <gtest/gtest.h>

namespace vorlux::update {
namespace {

TEST(ParseVersion, Table) {
  struct Case {
    std::string text;
    std::optional<Version> want;
  };
  // The largest value a 32-bit part can hold. One more must be refused and not wrap round:
  // 4294967300 would otherwise become 4.
  constexpr std::uint32_t kMax = 4294967295u;
  // Two parts are required and a third defaults to 0. Whatever follows a third dot is ignored, so
  // "1.2.3.x" is 1.2.3, but "1.2.3 .4" fails because the blank belongs to the third part. Each
  // part may have one plus sign and any number of leading zeros, as in 22 zeros and a 7, which
  // reads as 7.
  const Case cases[] = {
      {"1.2", Version{1, 2, 0}},
      {"1.2.3", Version{1, 2, 3}},
      {"2.10.1", Version{2, 10, 1}},
      {"1.2.3.4", Version{1, 2, 3}},
      {"1.2.3.4.5.6", Version{1, 2, 3}},
      {"1.2.3.x", Version{1, 2, 3}},
      {"1.2.3.4-beta", Version{1, 2, 3}},
      {"1.2.3.-1", Version{1, 2, 3}},
      {"1.2.3.", Version{1, 2, 3}},
      {"1.2.3..4", Version{1, 2, 3}},
      {"1.2.3.99999999999", Version{1, 2, 3}},
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"1", std::nullopt},
      {"1.", std::nullopt},
      {"1.2.", std::nullopt},
      {"1.2..3", std::nullopt},
      {"1..2", std::nullopt},
      {".1.2", std::nullopt},
      {"+1.2", Version{1, 2, 0}},
      {"+1.+2.+3", Version{1, 2, 3}},
      {"+0.+0", Version{0, 0, 0}},
      {"++1.2", std::nullopt},
      {"+.1", std::nullopt},
      {"1.+", std::nullopt},
      {"1.2.+", std::nullopt},
      {"-1.2", std::nullopt},
      {"1.-2", std::nullopt},
      {"1.2.-0", std::nullopt},
      {" 1.2", std::nullopt},
      {"1.2 ", std::nullopt},
      {"1.2\r", std::nullopt},
      {"1 .2", std::nullopt},
      {"1. 2", std::nullopt},
      {"1.2.3 .4", std::nullopt},
      {"v1.2", std::nullopt},
      {"V1.2", std::nullopt},
      {"1.2-beta", std::nullopt},
      {"1.2.3-beta", std::nullopt},
      {"1.2.3+build", std::nullopt},
      {"1,2", std::nullopt},
      {"\xEF\xBC\x91.\xEF\xBC\x92", std::nullopt},  // full-width digits
      {"01.002.3", Version{1, 2, 3}},
      {std::string(22, '0') + "7.1", Version{7, 1, 0}},
      {"4294967295.4294967295.4294967295", Version{kMax, kMax, kMax}},
      {"4294967296.0", std::nullopt},
      {"4294967300.0", std::nullopt},
      {"99999999999.0", std::nullopt},
      {"1.4294967296", std::nullopt},
      {"1.2.4294967296", std::nullopt},
  };
  // The quotes make blanks and empty texts visible in a failure message.
  for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.want) << '"' << c.text << '"';
}

// The results are dereferenced unchecked, so each text used here must be one that parses. Parts
// compare as numbers, which puts 1.10.0 above 1.9.0 although it sorts lower as text.
TEST(ParseVersion, ComparesMajorThenMinorThenPatch) {
  EXPECT_GT(*parse_version("1.10.0"), *parse_version("1.9.0"));
  EXPECT_EQ(*parse_version("1.2"), *parse_version("1.2.0"));
  EXPECT_LT(*parse_version("1.2.9"), *parse_version("1.3"));
  EXPECT_GT(*parse_version("2.0"), *parse_version("1.99.99"));
}

TEST(ParseInstallerName, Table) {
  struct Case {
    const char* name;
    // 3 is a setup name with a version, 2 the plain product name with a version, 1 the plain name
    // alone and 0 a setup name without a version. Empty means that the name is refused.
    std::optional<std::uint8_t> kind;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"MirelVorluxConverter_Setup_1.4.2.exe", 3, "1.4.2"},
      {"mireltrandel_setup_2.0.exe", 3, "2.0"},
      {"VORLUX_SETUP_1.0.1.EXE", 3, "1.0.1"},
      {"MirelVorluxConverter_SETUP_3.0.exe", 3, "3.0"},
      {"MirelVorluxConverter_1.4.2.exe", 2, "1.4.2"},
      {"MirelVorluxConverter_Setup.exe", 0, std::nullopt},
      {"Vorlux_Setup.EXE", 0, std::nullopt},
      {"MIRELTRANDEL_SETUP.exe", 0, std::nullopt},
      {"MirelVorluxConverter.exe", 1, std::nullopt},
      {"Vorlux_Setup_2.0.0.rc 1.exe", 3, "2.0.0.rc 1"},
      {"MirelVorluxConverter_Setup_Setup_1.4.2.exe", std::nullopt, std::nullopt},
      {"MirelVorluxConverter_SetupFull_1.4.2.exe", std::nullopt, std::nullopt},
      {"MirelVorluxConverter_Setup_v1.4.2.exe", std::nullopt, std::nullopt},
      {"MirelVorluxConverter_Setup_1.4.2-beta.exe", std::nullopt, std::nullopt},
      {"MirelVorluxConverter_1.exe", std::nullopt, std::nullopt},
      {"MirelVorluxConverter-1.4.2.exe", std::nullopt, std::nullopt},
      {"MirelVorluxConverter1.4.2.exe", std::nullopt, std::nullopt},
      {"MirelVorluxConverter_.exe", std::nullopt, std::nullopt},
      {"vorlux_setup_.exe", std::nullopt, std::nullopt},
      {"vorlux_1.4.2.exe", std::nullopt, std::nullopt},
      {"mireltrandel_1.4.2.exe", std::nullopt, std::nullopt},
      {"MirelVorluxConverter_Setup_1.4.2.msi", std::nullopt, std::nullopt},
      {" MirelVorluxConverter.exe", std::nullopt, std::nullopt},
      {".exe", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"M\xC4\xB0relVorluxConverter.exe", std::nullopt, std::nullopt},  // capital I with dot
  };
  for (const Case& c : cases) {
    auto e = parse_installer_name(c.name);
    // ASSERT ends the test on a mismatch, so the lines below can read both optionals.
    ASSERT_EQ(e.has_value(), c.kind.has_value()) << c.name;
    if (!e) continue;
    // The name keeps the spelling it came with, even though matching ignores case.
    EXPECT_EQ(e->name, c.name);
    EXPECT_EQ(e->kind, *c.kind) << c.name;
    EXPECT_EQ(e->version, c.version) << c.name;
  }
}

}  // namespace
}  // namespace vorlux::update
