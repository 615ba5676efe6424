// The open-flash-db samples of the shared corpus: single tags, primitives
// and whole movies, compared with their published expected values for the
// fields this reader parses.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>

#include "support/corpus.h"
#include "swf/parse_util.h"
#include "swf/swf_header.h"
#include "swf/tag_parser.h"
#include "swf_types_json.h"

namespace vorlux::swf {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A stream iterator copies the bytes unchanged: binary mode prevents line-end translation, and
// istreambuf_iterator does not skip whitespace as istream_iterator would. A path that cannot be
// opened gives an empty vector, not an error.
std::vector<std::uint8_t> bytes_of(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The false argument turns off parse exceptions, so a missing or malformed file comes back as a
// discarded value, which has to be asked for with is_discarded().
json json_of(const fs::path& p) {
  std::ifstream f(p);
  return json::parse(f, nullptr, false);
}

// Samples lie two levels down, as root/kind/case, and a case counts only if it holds input.bytes.
// A missing root gives an empty list, which the callers turn into a skipped test. The result is
// sorted because directory_iterator promises no order.
std::vector<fs::path> case_dirs(const fs::path& root) {
  std::vector<fs::path> out;
  if (!fs::is_directory(root)) return out;
  for (const auto& kind : fs::directory_iterator(root))
    if (kind.is_directory())
      for (const auto& c : fs::directory_iterator(kind.path()))
        if (fs::exists(c.path() / "input.bytes")) out.push_back(c.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Samples whose expected value this reader does not match, with the reason.
const std::map<std::string, std::string> kExceptions = {
    // swf-types rejects these bodies as a whole and keeps them raw; this
    // reader keeps the payloads it does not interpret and accepts them.
    {"raw-body/empty-clip-actions-string", "clip actions are kept raw, not parsed"},
    {"raw-body/incomplete-bitmap", "pixel data is inflated by the bitmap decoder, not the parser"},
    {"raw-body/invalid-define-bits-jpeg2-type", "image data is sniffed by the bitmap decoder"},
    {"raw-body/jpeg-soi-only", "image data is decoded by the bitmap decoder"},
    {"raw-body/missing-morph-shape-end-record", "end edges are not checked against the start edges"},
    {"raw-body/unmatched-morph-shape-record-pair", "end edges are not checked against the start edges"},
};

TEST(TagValues, SingleTagSamplesMatchTheirExpectedValues) {
  VX_REQUIRE_CORPUS(corpus);
  const fs::path root = corpus / "parser" / "open-flash-db-tags";
  const auto dirs = case_dirs(root);
  if (dirs.empty()) GTEST_SKIP() << "no open-flash-db-tags samples";
  for (const fs::path& dir : dirs) {
    // The path relative to the root is also the key into kExceptions: kind directory, slash, case
    // directory, as in "raw-body/jpeg-soi-only". Renaming a corpus directory means changing the
    // table too.
    const std::string name = fs::relative(dir, root).string();
    const auto input = bytes_of(dir / "input.bytes");
    const json expected = json_of(dir / "value.json");
    ASSERT_FALSE(expected.is_discarded()) << name;
    auto tags = parse_tag_list(input, 0);
    // The next test relies on its order: tags may be dereferenced only once ok() holds, and
    // front() needs a list that is not empty. Each of the three outcomes agrees with a sample that
    // expects a raw body.
    if (expected.value("type", "") == "RawBody") {
      // Rejected as a whole, or kept raw, or (listed) read leniently.
      if (!tags.ok() || tags->empty() || std::holds_alternative<RawTag>(tags->front().data)) continue;
      EXPECT_TRUE(kExceptions.count(name)) << name << ": parsed although the sample expects a raw body";
      std::cout << "read leniently: " << name << " (" << kExceptions.at(name) << ")\n";
      continue;
    }
    ASSERT_TRUE(tags.ok()) << name << ": " << tags.error().text();
    // This has to be an ASSERT, since front() below needs an element; it also catches a body that
    // is split into more than one tag.
    ASSERT_EQ(tags->size(), 1u) << name;
    const json ours = test::to_json(tags->front());
    // A listed sample that gets here must still parse as one tag and convert to JSON; only the
    // comparison of values is left out.
    if (kExceptions.count(name)) continue;
    EXPECT_EQ(test::subset_mismatch(ours, expected), "") << name;
  }
}

// The name of the directory above the case picks the read function, so one loop covers samples of
// quite different shapes.
TEST(TagValues, PrimitiveSamplesMatchTheirExpectedValues) {
  VX_REQUIRE_CORPUS(corpus);
  const fs::path root = corpus / "parser" / "open-flash-db-various";
  const auto dirs = case_dirs(root);
  if (dirs.empty()) GTEST_SKIP() << "no open-flash-db-various samples";
  for (const fs::path& dir : dirs) {
    const std::string kind = dir.parent_path().filename().string();
    const std::string name = fs::relative(dir, root).string();
    const auto input = bytes_of(dir / "input.bytes");
    const json expected = json_of(dir / "value.json");
    ByteReader r(input);
    json ours;
    if (kind == "rect") ours = test::to_json(detail::read_rect(r));
    else if (kind == "matrix") ours = test::to_json(detail::read_matrix(r));
    else if (kind == "color-transform-with-alpha") ours = test::to_json(detail::read_cxform(r, true));
    else if (kind == "float16-le") ours = r.f16();
    else if (kind == "uint32-leb128") ours = r.encoded_u32();
    else if (kind == "header") {
      // The body's header fields, as decompress_swf reads them after 8 bytes.
      std::vector<std::uint8_t> file = {'F', 'W', 'S', 1, 0, 0, 0, 0};
      // The made-up prefix is 3 signature bytes, 1 version byte and 4 length bytes, so the first
      // sample byte lands at offset 8, where the header fields start.
      file.insert(file.end(), input.begin(), input.end());
      auto buf = decompress_swf(file);
      ASSERT_TRUE(buf.ok()) << name;
      ours = test::header_to_json(*buf);
      // The version is the 1 from the made-up prefix, not part of the sample, so it must not be
      // compared.
      ours.erase("swf_version");
    } else if (kind == "swf-signature") {
      // Elements of a braced list are evaluated from left to right, which keeps the reads in file
      // order: 3 signature bytes, the version byte, then the 32-bit length. Moving these calls
      // into function arguments would lose that guarantee.
      ours = {{"swf_version", r.bytes(3).empty() ? 0 : r.u8()}, {"uncompressed_file_length", r.u32()}};
    } else {
      // An unknown kind fails instead of being passed over, so a new corpus directory needs its
      // own branch here.
      ADD_FAILURE() << "unknown sample kind " << kind;
      continue;
    }
    // The reads above hand back plain values, so whether the reader stayed good is asked once,
    // after the last of them.
    EXPECT_TRUE(r.ok()) << name;
    EXPECT_EQ(test::subset_mismatch(ours, expected), "") << name;
  }
}

TEST(TagValues, WholeMoviesMatchTheirExpectedTrees) {
  VX_REQUIRE_CORPUS(corpus);
  const fs::path root = corpus / "parser" / "open-flash-db-movies";
  if (!fs::is_directory(root)) GTEST_SKIP() << "no open-flash-db-movies samples";
  int movies = 0;
  for (const auto& e : fs::directory_iterator(root)) {
    if (!fs::exists(e.path() / "main.swf")) continue;
    const std::string name = e.path().filename().string();
    const auto file = bytes_of(e.path() / "main.swf");
    const json expected = json_of(e.path() / "ast.json");
    auto swf = read_swf(file);
    ASSERT_TRUE(swf.ok()) << name << ": " << swf.error().text();
    // Header and tags are compared by separate EXPECTs, so a mismatch in the header does not hide
    // one in the tags. An empty string means no mismatch.
    EXPECT_EQ(test::subset_mismatch(test::header_to_json(swf->buffer), expected["header"]), "") << name;
    EXPECT_EQ(test::subset_mismatch(test::tags_to_json(swf->tags), expected["tags"]), "") << name;
    ++movies;
  }
  // A missing directory skips the test, but one that exists without a single main.swf fails here,
  // as the loop would otherwise pass without comparing anything.
  EXPECT_GT(movies, 0);
}

}  // namespace
}  // namespace vorlux::swf
