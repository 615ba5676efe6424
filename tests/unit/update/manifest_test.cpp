/*
 * Checks how the body of a version manifest becomes an update record, with no network involved.
 * Each case passes a body to read_manifest through one helper, which compares the resulting fields
 * or expects the not-found error. The bodies come in three shapes: a JSON object with product
 * keys, a JSON array of file names, and plain text with one file name per line. Text that fails to
 * parse as JSON is still read line by line.
 */
#include <gtest/gtest.h>

#include "platform/http/http_client.h"
#include "update/check.h"

namespace vorlux::update {
namespace {

constexpr std::string_view kBase = "https://h/products/";

struct Expect {
  std::string latest;
  std::string installer;
  bool available;
};

// An empty want means that the body must be refused. The download address is not part of Expect
// because it is the base followed by the installer name.
void expect_manifest(const std::string& body, const std::optional<Expect>& want) {
  auto got = read_manifest(body, kBase);
  if (!want) {
    ASSERT_FALSE(got.ok()) << body;
    EXPECT_EQ(got.error().display(), kVersionInfoNotFound);
    return;
  }
  // A failed ASSERT leaves only this helper, so the caller's loop goes on with the next body, and
  // got is not dereferenced when it holds an error.
  ASSERT_TRUE(got.ok()) << body << ": " << got.error().display();
  EXPECT_EQ(got->currentVersion, "1.0.0");
  EXPECT_EQ(got->latestVersion, want->latest) << body;
  EXPECT_EQ(got->installerName, want->installer) << body;
  EXPECT_EQ(got->downloadUrl, std::string(kBase) + want->installer) << body;
  EXPECT_EQ(got->updateAvailable, want->available) << body;
}

TEST(ReadManifest, Table) {
  struct Case {
    std::string body;
    std::optional<Expect> want;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {" \t\r\n\xE3\x80\x80\xC2\xA0", std::nullopt},
      {"2.1.0", std::nullopt},
      {R"({"MirelVorluxConverter":"2.1.0"})", Expect{"2.1.0", "MirelVorluxConverter_Setup_2.1.0.exe", true}},
      {R"({"vorlux":"2.1"})", Expect{"2.1", "MirelVorluxConverter_Setup_2.1.exe", true}},
      {R"({"MirelVorluxConverter":"1.0"})", Expect{"1.0", "MirelVorluxConverter_Setup_1.0.exe", false}},
      {R"({"MirelVorluxConverter":{"version":"3.0.0"},"vorlux":"MirelVorluxConverter_Setup_2.0.0.exe"})",
       Expect{"2.0.0", "MirelVorluxConverter_Setup_2.0.0.exe", true}},
      {R"({"Quostra Vorlux":"3.0.0","MirelTrandel":"2.0.0"})",
       Expect{"2.0.0", "MirelVorluxConverter_Setup_2.0.0.exe", true}},
      {R"({"MirelVorluxConverter":"latest"})", std::nullopt},
      {R"({"VORLUX":"2.0.0"})", std::nullopt},
      {R"({"vorlux":"Vorlux_Setup.exe"})", Expect{"1.0.0", "Vorlux_Setup.exe", false}},
      {R"({"Vorlux":" 2.0.0","vorlux":"3.0"})", Expect{"3.0", "MirelVorluxConverter_Setup_3.0.exe", true}},
      {R"({"Vorlux":null,"vorlux":5,"Mirel SWF Converter":true,"MirelTrandel":["2.0"]})", std::nullopt},
      {R"(["MirelVorluxConverter_Setup_1.9.0.exe",5,null,"MirelVorluxConverter_Setup_1.10.0.exe"])",
       Expect{"1.10.0", "MirelVorluxConverter_Setup_1.10.0.exe", true}},
      {R"(["setup.zip"])", std::nullopt},
      {"{ not json\nMirelVorluxConverter_Setup_2.0.0.exe\n", Expect{"2.0.0", "MirelVorluxConverter_Setup_2.0.0.exe", true}},
      {"Vorlux_Setup_1.5.exe\r\n\r\n   \r\n\t MirelVorluxConverter_Setup_1.6.exe  \r\n",
       Expect{"1.6", "MirelVorluxConverter_Setup_1.6.exe", true}},
      {"MirelVorluxConverter_2.0.0.exe\nVorlux_Setup_2.0.0.exe", Expect{"2.0.0", "Vorlux_Setup_2.0.0.exe", true}},
      {"Vorlux_Setup_2.0.0.exe\nMirelVorluxConverter_2.0.0.exe", Expect{"2.0.0", "Vorlux_Setup_2.0.0.exe", true}},
      {"MirelVorluxConverter_Setup_2.0.exe\nMirelVorluxConverter_2.0.0.exe",
       Expect{"2.0", "MirelVorluxConverter_Setup_2.0.exe", true}},
      {"MirelVorluxConverter_2.0.exe\nVorlux_Setup_2.0.0.exe", Expect{"2.0.0", "Vorlux_Setup_2.0.0.exe", true}},
      {"Vorlux_Setup_2.0.0.exe\nVorlux_Setup_2.0.0.1.exe", Expect{"2.0.0", "Vorlux_Setup_2.0.0.exe", true}},
      {"Vorlux_Setup_2.0.exe\nMirelTrandel_Setup_2.0.exe", Expect{"2.0", "Vorlux_Setup_2.0.exe", true}},
      {"Vorlux_Setup.exe\nMirelVorluxConverter.exe", Expect{"1.0.0", "MirelVorluxConverter.exe", false}},
      {"Vorlux_Setup_2.0.0.rc 1.exe", Expect{"2.0.0.rc 1", "Vorlux_Setup_2.0.0.rc 1.exe", true}},
      {"Vorlux_Setup_1.0.exe", Expect{"1.0", "Vorlux_Setup_1.0.exe", false}},
      {"\xEF\xBB\xBFVorlux_Setup_2.0.exe", std::nullopt},  // a BOM that reached the text is no white space
  };
  for (const Case& c : cases) expect_manifest(c.body, c.want);
}

// What a hostile or broken server may send, after the body's decoding.
TEST(ReadManifest, BadInputGivesAResultOrTheNotFoundError) {
  // More than a million open brackets: a reader that recurses once per level could run out of
  // stack here.
  expect_manifest(std::string(1 << 20, '['), std::nullopt);
  // This one is well formed, so the depth also matters for building and freeing the parsed value.
  // The name is too deeply nested to count.
  expect_manifest(std::string(500'000, '[') + "\"Vorlux_Setup_2.0.exe\"" + std::string(500'000, ']'), std::nullopt);
  expect_manifest(std::string(300'000, '{'), std::nullopt);
  // body_text removes the byte order mark, whereas the last table case passes it straight in and
  // is refused.
  expect_manifest(platform::http::body_text("\xEF\xBB\xBFVorlux_Setup_2.0.exe", ""),
                  Expect{"2.0", "Vorlux_Setup_2.0.exe", true});
  // The broken byte spoils only its own line, so the lower version on the next line is chosen.
  expect_manifest(platform::http::body_text("Vorlux_Setup_2.\xFF.exe\nVorlux_Setup_1.1.exe", "text/plain"),
                  Expect{"1.1", "Vorlux_Setup_1.1.exe", true});
  expect_manifest(platform::http::body_text("{\"vorlux\":\"2.\xFF\"}", ""), std::nullopt);
  // Of two equal keys the last one counts.
  expect_manifest(R"({"vorlux":"1.2","vorlux":"3.4"})", Expect{"3.4", "MirelVorluxConverter_Setup_3.4.exe", true});
  // The trailing word makes this invalid JSON, and read as a line it is no installer name either.
  expect_manifest(R"({"vorlux":"2.0"} trailing)", std::nullopt);
  // Only strings directly in the array count, not those inside nested objects or arrays.
  expect_manifest(R"([{"vorlux":"Vorlux_Setup_2.0.exe"}, ["Vorlux_Setup_3.0.exe"]])", std::nullopt);
}

}  // namespace
}  // namespace vorlux::update
