/*
 * Starts a real preview server on a temporary folder for each test and talks to it over HTTP. The
 * fixture lays out files inside the folder, beside it and above it, then turns file paths into
 * request targets with the server's own file_url. The tests check whole and partial answers, the
 * refusals for paths, tokens, hosts and methods, and that an encoded name finds its file again.
 */
#include "platform/shell/preview_server.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/http_client.h"
#include "support/temp_dir.h"

namespace vorlux::platform::shell {
namespace {

namespace fs = std::filesystem;
using test::http_request;
using test::HttpRequest;

class PreviewServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_ / "vorlux" / "preview";
    fs::create_directories(root_ / "sub");
    fs::create_directories(tmp_ / "vorlux" / "preview2");
    // Ten bytes whose value equals their offset, so a range's expected body can be read off its
    // numbers. The temporary stream closes at the end of the statement, before the server starts.
    std::ofstream(root_ / "preview_audio.wav", std::ios::binary) << "0123456789";
    std::ofstream(tmp_ / "vorlux" / "secret.txt") << "secret";
    std::ofstream(tmp_ / "vorlux" / "preview2" / "x.wav") << "sibling";
    fs::create_symlink(tmp_ / "vorlux" / "secret.txt", root_ / "out.wav");
    auto s = PreviewServer::start(root_);
    // A fatal failure here keeps the test body from running with a null server_.
    ASSERT_TRUE(s.ok()) << s.error().display();
    server_ = std::move(s).value();
  }
  // The path part of a file URL.
  std::string target(const fs::path& p) const {
    // file_url gives origin, slash, token and encoded path; cutting the origin leaves a target
    // that starts with the slash before the token.
    const std::string url = server_->file_url(p.string());
    return url.substr(server_->origin().size());
  }
  test::HttpAnswer get(const std::string& t, std::vector<std::string> headers = {}) const {
    HttpRequest r;
    r.target = t;
    r.extra_headers = std::move(headers);
    return http_request(server_->port(), r);
  }

  test::TempDir tmp_;
  fs::path root_;
  // Declared last, so it is destroyed before the folder it serves.
  std::unique_ptr<PreviewServer> server_;
};

TEST_F(PreviewServerTest, ServesAFileOfThePreviewFolder) {
  const auto a = get(target(root_ / "preview_audio.wav"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "0123456789");
  EXPECT_EQ(a.headers.at("content-type"), "audio/wav");
  EXPECT_EQ(a.headers.at("accept-ranges"), "bytes");
  EXPECT_EQ(server_->partial_answers(), 0u);

  HttpRequest head;
  head.method = "HEAD";
  head.target = target(root_ / "preview_audio.wav");
  const auto h = http_request(server_->port(), head);
  EXPECT_EQ(h.status, 200);
  EXPECT_EQ(h.headers.at("content-length"), "10");
  EXPECT_EQ(h.body, "");
}

TEST_F(PreviewServerTest, AnswersByteRanges) {
  struct Case {
    const char* range;
    int status;
    const char* body;
    const char* content_range;
  };
  // An end past the file is cut to the last byte, so 5-100 becomes 5-9. A start at the size, or a
  // suffix of zero bytes, gives 416. Several ranges or an unknown unit are ignored and the whole
  // file comes back; nullptr skips the header check there.
  const Case cases[] = {
      {"bytes=2-4", 206, "234", "bytes 2-4/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-2", 206, "89", "bytes 8-9/10"},
      {"bytes=5-100", 206, "56789", "bytes 5-9/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=-0", 416, "", "bytes */10"},
      {"bytes=0-1,4-5", 200, "0123456789", nullptr},
      {"items=0-1", 200, "0123456789", nullptr},
  };
  const std::string t = target(root_ / "preview_audio.wav");
  for (const Case& c : cases) {
    const auto a = get(t, {std::string("Range: ") + c.range});
    EXPECT_EQ(a.status, c.status) << c.range;
    EXPECT_EQ(a.body, c.body) << c.range;
    if (c.content_range) {
      // at() throws on a missing header, so an absent one is compared as an empty string and fails
      // normally.
      EXPECT_EQ(a.headers.count("content-range") ? a.headers.at("content-range") : "", c.content_range)
          << c.range;
    }
  }
  // One for each 206 row; the 416 and 200 answers do not count.
  EXPECT_EQ(server_->partial_answers(), 4u);
}

TEST_F(PreviewServerTest, RefusesEverythingOutsideTheFolder) {
  const std::string tok = "/" + server_->token();
  const std::string root = root_.string();
  const std::string parent = (tmp_ / "vorlux").string();
  struct Case {
    std::string target;
    const char* what;
  };
  // These targets are joined by hand because file_url would encode the dots and percent signs
  // under test. The wrong token has the right length, so its content must be what is compared.
  const Case cases[] = {
      {tok + parent + "/secret.txt", "the parent folder"},
      {tok + parent + "/preview2/x.wav", "a sibling preview2"},
      {tok + root + "/../secret.txt", "a .. component"},
      {tok + root + "/%2e%2e/secret.txt", "an encoded .. component"},
      {tok + root + "/%2E%2E%2Fsecret.txt", "an encoded .. and slash"},
      {tok + root + "/out.wav", "a symlink out"},
      {tok + root + "/sub", "a folder"},
      {tok + root + "/missing.wav", "a missing file"},
      {root + "/preview_audio.wav", "no token"},
      {"/" + std::string(server_->token().size(), '0') + root + "/preview_audio.wav", "a wrong token"},
      {tok, "the token alone"},
  };
  for (const Case& c : cases) {
    const auto a = get(c.target);
    EXPECT_EQ(a.status, 404) << c.what;
    EXPECT_EQ(a.body.find("secret"), std::string::npos) << c.what;
  }

  HttpRequest wrong_host;
  wrong_host.target = target(root_ / "preview_audio.wav");
  // Even the right address is refused without its port.
  for (const char* host : {"localhost", "evil.example", "127.0.0.1"}) {
    wrong_host.host = host;
    EXPECT_EQ(http_request(server_->port(), wrong_host).status, 404) << host;
  }
  HttpRequest post;
  post.method = "POST";
  post.target = target(root_ / "preview_audio.wav");
  post.body = "x";
  EXPECT_EQ(http_request(server_->port(), post).status, 405);
}

TEST_F(PreviewServerTest, EncodesEveryComponentOfAFileUrl) {
  EXPECT_EQ(encode_path_for_url("/a b/\"c\"/中.wav"), "/a%20b/%22c%22/%E4%B8%AD.wav");
  const std::string url = server_->file_url("/tmp/x y.wav");
  EXPECT_EQ(url, server_->origin() + "/" + server_->token() + "/tmp/x%20y.wav");
  EXPECT_EQ(server_->token().size(), 32u);
  // The name holds a literal %2e. Its percent sign must itself be encoded, or the server would
  // decode it to a dot and miss the file.
  fs::path odd = root_ / "odd \"name\" %2e 中.wav";
  std::ofstream(odd) << "odd";
  EXPECT_EQ(get(target(odd)).body, "odd");
}

}  // namespace
}  // namespace vorlux::platform::shell
