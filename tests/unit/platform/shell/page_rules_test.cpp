/*
 * Pins the rules by which the shell decides which links may be opened, which address counts as its
 * own page, which files may be served, what content policy goes out and which MIME type a name
 * gets. The tests are independent and mostly compare fixed strings with expected answers. The file
 * scope test is the one that needs real files, since its answer depends on links and folders on
 * disk.
 */
#include "platform/shell/page_rules.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace vorlux::platform::shell {
namespace {

namespace fs = std::filesystem;

TEST(LinkRule, OpensOnlyWebMailAndPhoneLinks) {
  struct Case {
    const char* url;
    bool open;
  };
  const Case cases[] = {
      {"https://example.org/", true},  {"http://example.org", true},
      {"mailto:someone@example.org", true}, {"tel:12345", true},
      {"HTTPS://Example.org", true},   {"https://a", false},
      {"https://", false},             {"https:///x", false},
      {"file:///etc/passwd", false},   {"javascript:alert(1)", false},
      {"data:text/html,hi", false},    {"ftp://example.org", false},
      {"", false},                     {"https://exa mple.org", false},
      {"https://example.org/\n", false}, {"vorlux://localhost/x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_openable_link(c.url), c.open) << c.url;
}

TEST(PageOrigin, IsOnlyTheEmbeddedOrigin) {
  EXPECT_TRUE(is_page_origin("vorlux://localhost/index.html"));
  EXPECT_TRUE(is_page_origin("vorlux://localhost/"));
  EXPECT_FALSE(is_page_origin("vorlux://localhost.evil/"));
  EXPECT_FALSE(is_page_origin("vorlux://other/index.html"));
  EXPECT_FALSE(is_page_origin("https://localhost/"));
  EXPECT_FALSE(is_page_origin("about:blank"));
}

TEST(FileScope, ServesOnlyRegularFilesStrictlyInsideTheRoot) {
  test::TempDir tmp;
  const fs::path root = tmp / "vorlux" / "preview";
  fs::create_directories(root / "sub");
  fs::create_directories(tmp / "vorlux" / "preview2");
  auto touch = [](const fs::path& p) { std::ofstream(p) << "x"; };
  touch(root / "preview_audio.wav");
  touch(root / "sub" / "deep.wav");
  touch(tmp / "vorlux" / "secret.txt");
  touch(tmp / "vorlux" / "preview2" / "x.wav");
  // The two links differ in where they lead, not in what they are, so the answer must depend on
  // the resolved target.
  fs::create_symlink(tmp / "vorlux" / "secret.txt", root / "link_out");
  fs::create_symlink(root / "preview_audio.wav", root / "link_in");

  struct Case {
    fs::path path;
    bool served;
  };
  const Case cases[] = {
      {root / "preview_audio.wav", true},
      {root / "sub" / "deep.wav", true},
      {root / "link_in", true},
      {root / "sub" / ".." / "preview_audio.wav", true},
      {tmp / "vorlux" / "secret.txt", false},            // the parent
      {tmp / "vorlux" / "preview2" / "x.wav", false},     // a sibling sharing the prefix
      {root / ".." / "secret.txt", false},
      {root / "link_out", false},                         // a symlink out
      {root / "sub", false},                              // a folder
      {root, false},
      {root / "missing.wav", false},
  };
  for (const Case& c : cases) EXPECT_EQ(file_in_scope(root, c.path).has_value(), c.served) << c.path;
  // A root that does not exist gives no value, even for a file that does.
  EXPECT_FALSE(file_in_scope(tmp / "absent", root / "preview_audio.wav"));
}

TEST(ContentSecurityPolicy, AllowsNothingRemote) {
  const std::string csp = content_security_policy("http://127.0.0.1:4321");
  // The semicolon after script-src 'self' is part of the match, so a further script source added
  // behind it fails the test.
  for (const char* part : {"default-src 'none'", "script-src 'self';",
                           "style-src 'self' 'unsafe-inline'", "media-src http://127.0.0.1:4321",
                           "frame-src 'none'", "object-src 'none'", "form-action 'none'",
                           "base-uri 'none'", "connect-src 'self'"}) {
    EXPECT_NE(csp.find(part), std::string::npos) << part;
  }
  // Both searches would also agree if neither found anything, so this relies on the media-src
  // check in the loop. With that origin present, equality means no other http: source stands
  // before it.
  EXPECT_EQ(csp.find("http:"), csp.find("http://127.0.0.1:4321"));
  EXPECT_EQ(csp.find('*'), std::string::npos);
}

TEST(MimeTypes, ByExtensionInAnyCase) {
  EXPECT_EQ(mime_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(mime_type_for("/app.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type_for("/styles.css"), "text/css; charset=utf-8");
  EXPECT_EQ(mime_type_for("/icon.ico"), "image/x-icon");
  EXPECT_EQ(mime_type_for("preview_audio.WAV"), "audio/wav");
  EXPECT_EQ(mime_type_for("noext"), "application/octet-stream");
}

}  // namespace
}  // namespace vorlux::platform::shell
