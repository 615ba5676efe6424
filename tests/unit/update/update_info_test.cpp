/*
 * Compares update_info_json with the exact expected text, because key order, spacing and escapes
 * all matter, and then parses the text back to show that the values survive.
 */
#include "update/update_info.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vorlux::update {
namespace {

TEST(UpdateInfoJson, FiveKeysInOrderCompactAndEscapedOnlyAsNeeded) {
  struct Case {
    UpdateInfo info;
    const char* text;
  };
  // The third case mixes characters that JSON must escape (quote, backslash and control
  // characters) with UTF-8 text that has to come through as the same bytes.
  const Case cases[] = {
      {{"1.0.0", "2.1", true, "https://h/products/a.exe", "a.exe"},
       R"({"currentVersion":"1.0.0","latestVersion":"2.1","updateAvailable":true,)"
       R"("downloadUrl":"https://h/products/a.exe","installerName":"a.exe"})"},
      {{"1.0.0", "1.0.0", false, "", ""},
       R"({"currentVersion":"1.0.0","latestVersion":"1.0.0","updateAvailable":false,)"
       R"("downloadUrl":"","installerName":""})"},
      {{"1.0.0", "2.0.0.\"x\\y\t\n\x01\x1f", true, "https://h/a b/\xC3\xA9.exe", "\xE4\xB8\xAD"},
       "{\"currentVersion\":\"1.0.0\",\"latestVersion\":\"2.0.0.\\\"x\\\\y\\t\\n\\u0001\\u001f\","
       "\"updateAvailable\":true,\"downloadUrl\":\"https://h/a b/\xC3\xA9.exe\",\"installerName\":\"\xE4\xB8\xAD\"}"},
  };
  for (const Case& c : cases) {
    std::string text = update_info_json(c.info);
    EXPECT_EQ(text, c.text);
    // parse throws on malformed text, which also fails the test.
    auto parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed["latestVersion"], c.info.latestVersion);
    EXPECT_EQ(parsed["downloadUrl"], c.info.downloadUrl);
  }
}

}  // namespace
}  // namespace vorlux::update
