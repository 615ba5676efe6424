// Downloads for the URL import against a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "command_client.h"
#include "commands/url_download.h"
#include "platform/files.h"
#include "support/http_test_server.h"
#include "unit/engine/conversion/movie_fixture.h"

namespace vorlux::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using commands::DownloadOptions;
using commands::download_swf_from_url;

// Each byte becomes two lowercase digits, high half first, so "FWS" gives "465753". The loop
// variable must be unsigned: held in a signed char, a byte of 0x80 or more would shift to a
// negative index into d.
std::string hex(std::string_view bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

// Only the frame count varies, so a test can recognise its own movie by it: the command test
// serves 4 frames and expects total_frames to be 4.
std::string movie_bytes(std::uint16_t frames = 3) {
  const auto b = pipeline::test::color_movie(16, 16, 10, frames, Packing::Zlib, false, 11025);
  return std::string(b.begin(), b.end());
}

class UrlImport : public CommandTest {
 protected:
  void SetUp() override {
    for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
      env_.unset(v);
    }
    CommandTest::SetUp();
  }

  // The limits are tied to the routes below: one second is short enough for the stalled replies to
  // hit, and 1 MiB is half the size of the oversize bodies and appears in the expected error text.
  DownloadOptions options() const {
    DownloadOptions o;
    o.timeout = 1s;
    o.max_bytes = 1024 * 1024;
    o.folder = folder_;
    return o;
  }

  // A download that unexpectedly succeeds returns "<saved>" instead of reading an error that is
  // not there, so the caller's comparison fails as well and the path is printed.
  std::string download_error(const std::string& path) {
    auto r = download_swf_from_url(server_.url(path), options());
    EXPECT_FALSE(r.ok()) << path;
    return r.ok() ? "<saved>" : r.error().display();
  }

  // Only finished files: no part file, nothing else.
  std::vector<std::string> saved() const {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code given, a folder that was never created yields an empty list instead of
    // an exception, so "nothing saved" holds either way. Directory order is unspecified, hence the
    // sort.
    for (const auto& e : fs::directory_iterator(folder_, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ScopedEnv env_;
  HttpTestServer server_;
  fs::path folder_ = home_.root() / "downloads";
};

TEST_F(UrlImport, StatusesAndBadBodiesSaveNothing) {
  // Each route isolates one check. The 599 reply has a body that starts with a good signature, so
  // only its status can refuse it; "FW" is one byte short of a signature; the HTML page is long
  // enough but starts with the wrong bytes.
  server_.set_routes({{"/gone", {{"status", 404}}},
                      {"/odd", {{"status", 599}, {"body", "FWS"}}},
                      {"/short", {{"body", "FW"}}},
                      {"/empty", {{"body", ""}}},
                      {"/page.swf", {{"body", "<!doctype html><html></html>"}}}});
  EXPECT_EQ(download_error("/gone"), "Job error: Download failed with HTTP 404 Not Found");
  EXPECT_EQ(download_error("/odd"), "Job error: Download failed with HTTP 599 <unknown status code>");
  EXPECT_EQ(download_error("/short"), "Job error: Downloaded file is too small to be a SWF");
  EXPECT_EQ(download_error("/empty"), "Job error: Downloaded file is too small to be a SWF");
  EXPECT_EQ(download_error("/page.swf"),
            "Job error: Downloaded content is not a valid SWF (expected FWS/CWS/ZWS header)");
  EXPECT_EQ(saved(), std::vector<std::string>{});
}

TEST_F(UrlImport, RedirectsUpToTenAndOnlyToHttp) {
  json routes = json::object();
  // Routes /r0 to /r10 each point to the next and /r11 holds the movie. Starting at /r0 therefore
  // takes eleven redirects, one too many, while starting at /r1 takes ten.
  for (int i = 0; i < 11; ++i) routes["/r" + std::to_string(i)] = {{"location", "/r" + std::to_string(i + 1)}};
  routes["/r11"] = {{"body_hex", hex(movie_bytes())}};
  routes["/file"] = {{"location", "file:///etc/passwd"}};
  routes["/ftp"] = {{"location", "ftp://127.0.0.1/a.swf"}};
  server_.set_routes(routes);
  // Calling rfind with position 0 and expecting 0 is a prefix test: the beginning of the message
  // is fixed, the library's own wording after it is not.
  EXPECT_EQ(download_error("/r0").rfind("Job error: Download failed: error following redirect", 0), 0u);
  EXPECT_EQ(download_error("/file").rfind("Job error: Download failed: ", 0), 0u);
  EXPECT_EQ(download_error("/ftp").rfind("Job error: Download failed: ", 0), 0u);
  EXPECT_EQ(saved(), std::vector<std::string>{});
  auto ten = download_swf_from_url(server_.url("/r1"), options());  // ten redirects
  ASSERT_TRUE(ten.ok()) << ten.error().display();
}

TEST_F(UrlImport, OversizeBodiesAreRefused) {
  // The body starts with a valid signature and is twice the limit, so size is the only ground for
  // refusing it, whether or not its length is announced beforehand.
  const std::string big = "FWS" + std::string(2 * 1024 * 1024, 'x');
  server_.set_routes({{"/announced.swf", {{"body_hex", hex(big)}}},
                      {"/unannounced.swf", {{"body_hex", hex(big)}, {"content_length", nullptr}}},
                      {"/lying.swf", {{"body_hex", hex(big)}, {"content_length", 100}}}});
  const std::string too_large = "Job error: Failed to read download body: file larger than 1 MiB";
  EXPECT_EQ(download_error("/announced.swf"), too_large);
  EXPECT_EQ(download_error("/unannounced.swf"), too_large);
  // A length that undersells the body: only what it announced is read.
  auto lying = download_swf_from_url(server_.url("/lying.swf"), options());
  ASSERT_TRUE(lying.ok()) << lying.error().display();
  EXPECT_EQ(fs::file_size(*lying), 100u);
  // The one file is the 100-byte one; both refused downloads must have cleaned up after
  // themselves.
  EXPECT_EQ(saved().size(), 1u);
}

TEST_F(UrlImport, StalledHeadersAndBodyRunIntoTheTimeout) {
  // The first route holds back its whole answer, the second stops after 10 bytes of a valid movie.
  // The two error prefixes tell which phase the timeout struck, and the partial body must not
  // remain on disk.
  server_.set_routes({{"/slow", {{"delay", 5}, {"body", "FWS"}}},
                      {"/stall.swf", {{"body_hex", hex(movie_bytes())}, {"cut_after", 10}, {"then", "stall"}}}});
  EXPECT_EQ(download_error("/slow").rfind("Job error: Download failed: ", 0), 0u);
  EXPECT_EQ(download_error("/stall.swf").rfind("Job error: Failed to read download body: ", 0), 0u);
  EXPECT_EQ(saved(), std::vector<std::string>{});
}

TEST_F(UrlImport, SavedNamesModeAndRequest) {
  const std::string body = movie_bytes();
  server_.set_routes({{"/clip.swf", {{"body_hex", hex(body)}}},
                      {"/a%20b.SWF", {{"body_hex", hex(body)}}},
                      {"/dir/", {{"body_hex", hex(body)}}},
                      {"/page.html", {{"body_hex", hex(body)}}}});
  const std::regex prefix("[0-9a-f]{8}_");
  // This is the shape of a random version 4 UUID: the third group starts with 4 and the fourth
  // with 8, 9, a or b.
  const std::regex uuid_name("[0-9a-f]{8}_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.swf");
  struct Case {
    std::string path, tail;
  };
  // An empty tail means that a generated name is expected, as for a path ending in a slash or in
  // something other than .swf. The query is not part of the name, the ending is accepted in
  // capitals, and the percent sign of "%20" turns into an underscore.
  for (const Case& c : {Case{"/clip.swf?x=1", "clip.swf"}, Case{"/a%20b.SWF", "a_20b.SWF"}, Case{"/dir/", ""},
                        Case{"/page.html", ""}}) {
    auto r = download_swf_from_url(server_.url(c.path), options());
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error().display();
    const std::string name = r->filename().string();
    if (c.tail.empty()) {
      EXPECT_TRUE(std::regex_match(name, uuid_name)) << name;
    } else {
      // The first nine characters are eight hex digits and the underscore; what follows must be
      // exactly the name taken from the URL.
      EXPECT_TRUE(std::regex_match(name.substr(0, 9), prefix)) << name;
      EXPECT_EQ(name.substr(9), c.tail);
    }
    EXPECT_EQ(r->parent_path(), folder_);
    EXPECT_EQ(platform::read_file(*r), body);
    struct stat st{};
    ASSERT_EQ(::stat(r->c_str(), &st), 0);
    // The mask removes the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(saved().size(), 4u);
  const auto requests = server_.requests();
  // Calling back() on an empty list is undefined, so the test stops here if no request was
  // recorded.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back()["headers"]["user-agent"], "MirelVorluxConverter/1.0");
}

TEST_F(UrlImport, TheCommandTrimsChecksTheSchemeAndAddsTheJob) {
  // The second route holds just the three signature bytes: enough to pass the download's check,
  // too few for the parser that runs after it.
  server_.set_routes({{"/movie.swf", {{"body_hex", hex(movie_bytes(4))}}}, {"/three.swf", {{"body", "FWS"}}}});
  // The bytes E3 80 80 are the ideographic space U+3000, so trimming has to cover Unicode white
  // space and not just ASCII.
  EXPECT_EQ(fails("add_swf_from_url", {{"url", " \t\xE3\x80\x80"}}), "Job error: URL is empty");
  // Replacing the first four characters turns "http" into "HTTP", which shows that the scheme is
  // compared with case.
  for (const std::string& bad : {server_.url("/movie.swf").replace(0, 4, "HTTP"), std::string("ftp://127.0.0.1/a.swf"),
                                 std::string("file:///etc/passwd")}) {
    EXPECT_EQ(fails("add_swf_from_url", {{"url", bad}}), "Job error: URL must start with http:// or https://");
  }
  const json info = ok("add_swf_from_url", {{"url", "  " + server_.url("/movie.swf") + "\n"}});
  EXPECT_EQ(info["total_frames"], 4);
  const fs::path downloads = home_.data() / "mirelvorluxconverter" / "downloads";
  EXPECT_EQ(fs::path(info["file_path"].get<std::string>()).parent_path(), downloads);
  EXPECT_EQ(ok("get_jobs").size(), 1u);
  // An import from a URL must not change the folder remembered for imports from disk.
  EXPECT_FALSE(state().settings->snapshot().last_import_dir.has_value());
  // Saved, then the probe fails: no job is added and the file goes again;
  // only the imported movie stays.
  EXPECT_EQ(fails("add_swf_from_url", {{"url", server_.url("/three.swf")}}),
            "SWF parse error: File too small to be a valid SWF");
  EXPECT_EQ(ok("get_jobs").size(), 1u);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(downloads)) files.push_back(e.path());
  EXPECT_EQ(files, std::vector<fs::path>{fs::path(info["file_path"].get<std::string>())});
}

}  // namespace
}  // namespace vorlux::test
