// Every movie of the shared corpus reads; stage size and frame rate match
// the corpus index where it lists them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "support/corpus.h"
#include "swf/swf_info.h"

namespace vorlux::swf {
namespace {

namespace fs = std::filesystem;

// Looks at the whole path, so files in deeper folders below the malformed one count too.
bool in_malformed(const fs::path& p) { return p.string().find("ruffle-swf-malformed") != std::string::npos; }

// Splits one CSV line, honouring double-quoted fields.
std::vector<std::string> csv_fields(const std::string& line) {
  // Starts with one empty field so that out.back() is valid from the first character. An empty
  // line therefore gives one empty field.
  std::vector<std::string> out(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // A doubled quote inside quotes stands for one quote, and the extra step skips its second
      // half: a,"b,""c""" gives the fields a and b,"c".
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') out.back() += '"', ++i;
      else if (c == '"') quoted = false;
      else out.back() += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

struct Expected {
  std::uint32_t width = 0, height = 0;
  double fps = 0;
};

// Test folder (relative to the corpus) -> stage and rate, from every index.csv
// that has "stage" and "fps" columns.
std::map<std::string, Expected> index_rows(const fs::path& corpus) {
  std::map<std::string, Expected> rows;
  for (const auto& e : fs::recursive_directory_iterator(corpus)) {
    if (e.path().filename() != "index.csv") continue;
    std::ifstream f(e.path());
    std::string line;
    if (!std::getline(f, line)) continue;
    const auto head = csv_fields(line);
    // -1 marks a column the heading line lacks. An index without a "path" column is passed over as
    // well, since its rows could not be keyed.
    int path_col = -1, stage_col = -1, fps_col = -1;
    for (int i = 0; i < static_cast<int>(head.size()); ++i) {
      if (head[i] == "path") path_col = i;
      if (head[i] == "stage") stage_col = i;
      if (head[i] == "fps") fps_col = i;
    }
    if (path_col < 0 || stage_col < 0 || fps_col < 0) continue;
    while (std::getline(f, line)) {
      const auto v = csv_fields(line);
      // A row must reach the rightmost of the three columns, or the lookups below would run past
      // its end.
      if (static_cast<int>(v.size()) <= std::max({path_col, stage_col, fps_col})) continue;
      Expected x;
      // "550x400" fills both numbers. A row whose stage has another form is left out instead of
      // being compared as zero.
      if (std::sscanf(v[stage_col].c_str(), "%ux%u", &x.width, &x.height) != 2) continue;
      x.fps = std::atof(v[fps_col].c_str());
      // If a folder is listed twice, the row read last wins.
      rows[v[path_col]] = x;
    }
  }
  return rows;
}

TEST(SwfCorpus, EveryMovieReadsWithTheIndexedStageAndRate) {
  VX_REQUIRE_CORPUS(corpus);
  const auto rows = index_rows(corpus);
  int checked = 0;
  for (const auto& e : fs::recursive_directory_iterator(corpus)) {
    if (e.path().extension() != ".swf" || in_malformed(e.path())) continue;
    auto info = load_swf_info(e.path());
    ASSERT_TRUE(info.ok()) << e.path() << ": " << info.error().display();
    // The key is the movie's folder, not its file name: <corpus>/a/b/test.swf looks up "a/b".
    // Movies in the same folder share one row.
    const auto it = rows.find(fs::relative(e.path().parent_path(), corpus).string());
    // A movie without a row has still had to load by this point.
    if (it == rows.end()) continue;
    EXPECT_EQ(info->width, it->second.width) << e.path();
    EXPECT_EQ(info->height, it->second.height) << e.path();
    EXPECT_DOUBLE_EQ(info->fps, it->second.fps) << e.path();
    ++checked;
  }
  // Without this the test would pass with nothing compared, for example if the index paths stopped
  // matching the folder keys.
  EXPECT_GT(checked, 0) << "no corpus movie matched an index row";
}

TEST(SwfCorpus, DamagedMoviesReadOrAnswerAClearError) {
  VX_REQUIRE_CORPUS(corpus);
  const fs::path dir = corpus / "parser" / "ruffle-swf-malformed";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no malformed folder in the corpus";
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().extension() != ".swf") continue;
    auto info = load_swf_info(e.path());
    // These files only carry a wrong header length: they must read.
    const bool length_only = e.path().string().find("swf_length_") != std::string::npos;
    if (length_only) {
      EXPECT_TRUE(info.ok()) << e.path() << ": " << info.error().display();
    } else if (!info.ok()) {
      // Other damage may be refused, but the error must then say something.
      EXPECT_FALSE(info.error().text().empty()) << e.path();
    }
  }
}

}  // namespace
}  // namespace vorlux::swf
