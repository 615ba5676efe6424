// Every visual-corpus movie rendered to the frame its test names, checked
// loosely against the published picture: the frame's size, the background,
// and that content lies where the picture has it. The pictures come from a
// full player (strokes, gradients, filters, anti-aliasing), so they are no
// pixel goldens here; the movies whose features this engine does not draw
// are listed with the cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "engine_support.h"
#include "support/corpus.h"
#include "support/processes.h"
#include "visual_cases.h"

namespace vorlux::test {
namespace {

namespace fs = std::filesystem;

// A pixel counts as content when its channels differ from the background by
// more than this in sum.
constexpr int kContentThreshold = 48;
// Content of the picture that ours must cover, and the share of ours that
// may lie away from the picture's content (after a margin of kMargin pixels).
constexpr double kMinCovered = 0.5;
constexpr double kMaxStray = 0.5;
constexpr int kMargin = 4;

std::vector<std::uint8_t> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool is_content(const std::uint8_t* px, const Pixel& bg) {
  // Transparent pixels of the picture show the background.
  if (px[3] == 0) return false;
  int d = 0;
  for (int i = 0; i < 3; ++i) d += std::abs(int(px[i]) - int(bg[i]));
  return d > kContentThreshold;
}

// What went wrong with one comparison's pictures, or empty when they agree.
std::string coverage_problem(const RenderedComparison& r) {
  const render::RgbaFrame& frame = r.ours;
  const render::RgbaFrame& expected = r.expected;
  if (frame.width != expected.width || frame.height != expected.height) return "frame size differs";
  const Pixel bg{static_cast<std::uint8_t>(r.background), static_cast<std::uint8_t>(r.background >> 8),
                 static_cast<std::uint8_t>(r.background >> 16), 255};
  const std::uint32_t w = frame.width, h = frame.height;
  std::vector<std::uint8_t> want(std::size_t(w) * h), have(std::size_t(w) * h);
  std::size_t want_count = 0, have_count = 0, bg_agree = 0, bg_total = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    want[i] = is_content(&expected.rgba[i * 4], bg);
    have[i] = is_content(&frame.rgba[i * 4], bg);
    want_count += want[i];
    have_count += have[i];
    if (!want[i]) {
      ++bg_total;
      bg_agree += !have[i];
    }
  }
  // Background: where the picture shows it, so do we for the most part.
  if (bg_total > 0 && bg_agree * 2 < bg_total) return "background differs";
  // Coverage: our content over the picture's, and not much elsewhere.
  std::size_t covered = 0, stray = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = std::size_t(y) * w + x;
      if (want[i] && have[i]) ++covered;
      if (!have[i]) continue;
      bool near = false;
      for (int dy = -kMargin; dy <= kMargin && !near; ++dy) {
        for (int dx = -kMargin; dx <= kMargin && !near; ++dx) {
          const int xx = int(x) + dx, yy = int(y) + dy;
          near = xx >= 0 && yy >= 0 && xx < int(w) && yy < int(h) && want[std::size_t(yy) * w + xx];
        }
      }
      stray += !near;
    }
  }
  if (want_count > 0 && covered < kMinCovered * want_count) {
    return "covers " + std::to_string(covered * 100 / want_count) + "% of the picture's content";
  }
  if (have_count > 0 && stray > kMaxStray * have_count) {
    return std::to_string(stray * 100 / have_count) + "% of the content lies away from the picture's";
  }
  return {};
}

// Movies whose pictures need what this engine does not draw, with the cause.
const std::map<std::string, std::string>& known_failures() {
  // The sprite plays on while the one-frame main timeline stands; the
  // movie's only frame shows the sprite's first frame.
  static const std::string kLaterTick = "the picture is of a later tick than the movie's only frame";
  static const std::map<std::string, std::string> k = {
      {"from_shumway/acid/acid-filter", "filters; content placed by ActionScript"},
      {"from_shumway/acid/acid-filter-2", "filters"},
      {"from_shumway/hardwrap",
       "its ActionScript narrows the text field to 20 pixels, so each letter takes a line of its own"},
      {"visual/cache_as_bitmap/children_changed", kLaterTick},
      {"visual/cache_as_bitmap/contains_grown_filter", "filters"},
      {"visual/cache_as_bitmap/edittext_scroll",
       "the pictures show the field scrolled to its second and third lines; the engine draws it from its first"},
      {"visual/cache_as_bitmap/morph", kLaterTick},
      {"visual/cache_as_bitmap/shape_changed", kLaterTick},
      {"visual/filters/glow_without_composite_source",
       "knockout and inner glows: the picture shows only the glows, which are filters, not the shapes"},
      {"visual/video/deblocking", "several video streams placed on the stage; the first is stretched over the frame"},
  };
  return k;
}

TEST(CorpusVisual, FlatContentLiesWhereThePictureHasIt) {
  VX_REQUIRE_CORPUS(corpus);
  const fs::path root = corpus / "ruffle-visual";
  ASSERT_TRUE(fs::is_directory(root));
  const std::vector<VisualCase> cases = read_visual_cases(root);
  ASSERT_FALSE(cases.empty());
  std::set<std::string> failed;
  for (const VisualCase& c : cases) {
    if (c.images.empty()) std::printf("skipped: %s: its test.toml names no picture\n", c.name.c_str());
    for (const VisualComparison& image : c.images) {
      const RenderedComparison r = render_comparison(c, image);
      if (!r.skipped.empty()) {
        std::printf("skipped: %s (%s): %s\n", c.name.c_str(), image.name.c_str(), r.skipped.c_str());
        continue;
      }
      const std::string problem = r.error.empty() ? coverage_problem(r) : r.error;
      if (problem.empty()) continue;
      failed.insert(c.name);
      const auto known = known_failures().find(c.name);
      if (known == known_failures().end() || !r.error.empty()) {
        ADD_FAILURE() << c.name << " (" << image.name << ", frame " << image.frame << "): " << problem;
      } else {
        std::printf("known: %s (%s): %s [%s]\n", c.name.c_str(), image.name.c_str(), problem.c_str(),
                    known->second.c_str());
      }
    }
  }
  // A listed movie that passes is reported for the list to be pruned; the
  // list is kept by hand as the drawing improves.
  for (const auto& [name, cause] : known_failures()) {
    if (!failed.contains(name)) std::printf("now passes, listed as failing: %s (%s)\n", name.c_str(), cause.c_str());
  }
}

}  // namespace
}  // namespace vorlux::test

namespace vorlux::test {
namespace {

// Every movie of the parser corpus, damaged ones included, either loads and
// renders its first frames or answers an error; none crashes the engine.
TEST(CorpusMovies, EveryMovieRendersOrAnswersAnError) {
  VX_REQUIRE_CORPUS(corpus);
  const fs::path root = corpus / "parser";
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path().extension() != ".swf") continue;
    auto created = RenderEngine::create(64, 48);
    ASSERT_TRUE(created.ok());
    RenderEngine engine = std::move(created).value();
    const Status s = engine.load_swf(read_bytes(e.path()));
    if (!s) {
      EXPECT_EQ(s.error().kind(), ErrorKind::SwfParse) << e.path();
      continue;
    }
    const std::uint32_t frames = std::min<std::uint32_t>(engine.total_frames, 3);
    for (std::uint32_t n = 0; n < frames; ++n) {
      ASSERT_TRUE(engine.prepare_frame(n).ok()) << e.path();
      auto frame = engine.render_frame(n);
      ASSERT_TRUE(frame.ok()) << e.path();
      EXPECT_EQ(frame->rgba.size(), 64u * 48u * 4u);
    }
  }
}

}  // namespace
}  // namespace vorlux::test


namespace vorlux::test {
namespace {

// A movie of streamed video is drawn from FFmpeg's decode, and dropping the
// engine ends the decoding process.
TEST(CorpusMovies, StreamedVideoIsDrawnAndItsDecoderEndsWithTheEngine) {
  VX_REQUIRE_CORPUS(corpus);
  const fs::path movie = corpus / "ruffle-visual" / "visual" / "video" / "colorconversion" / "h263" / "test.swf";
  ASSERT_TRUE(fs::exists(movie));
  {
    RenderEngine engine = load_engine(read_bytes(movie), 64, 48);
    ASSERT_TRUE(engine.is_video_swf);
    const render::RgbaFrame f = frame_at(engine, 0);
    ASSERT_TRUE(engine.video_frame.has_value()) << "no picture from the stream decoder";
    EXPECT_EQ(f.width, 64u);
    EXPECT_NE(f.rgba, block_image(64, 48, {0, 0, 0, 255}, {}, 99, 99, 0, 0));
  }
  EXPECT_TRUE(child_processes().empty()) << describe_child_processes();
}

}  // namespace
}  // namespace vorlux::test
