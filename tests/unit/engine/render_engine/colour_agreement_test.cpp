// How far the colours of each visual-corpus movie agree with its published
// picture: of the content pixels (where either picture differs from its own
// top-left colour by more than 24 in a channel), the share where both have
// content and every channel is within 40. Each movie's figure is printed
// (its comparisons pooled), then the median over the movies compared. The
// median must not fall below what the drawing reaches, nor any movie that
// agrees below kLowAgreement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "visual_cases.h"

namespace vorlux::test {
namespace {

namespace fs = std::filesystem;

// Each visual case is rendered through render_comparison, its pixel counts are added up over its
// pictures, and the resulting share goes into one list for the median. Two checks guard the
// result: a floor on the median, and a per-movie floor for the names in agreeing_movies. Names met
// on the way are collected, so that after the loop a listed movie that was never compared also
// fails. Movies outside that list may score low without failing by themselves; they are printed at
// the end.
constexpr int kContentDelta = 24;
constexpr int kChannelTolerance = 40;

// Raw counts rather than a ratio, so several pictures of one movie can be pooled by adding.
// agreeing never exceeds content.
struct Agreement {
  std::size_t content = 0;  // pixels where either picture has content
  std::size_t agreeing = 0;
};

// Alpha is ignored. The limit is strict: against a corner of 255, a channel of 231 is still
// background and 230 is content.
bool differs(const std::uint8_t* px, const std::uint8_t* corner) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(int(px[c]) - int(corner[c])) > kContentDelta) return true;
  }
  return false;
}

// The limit holds for each channel alone, not for their sum: 40 off in all three is close, 41 off
// in one is not.
bool close(const std::uint8_t* a, const std::uint8_t* b) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(int(a[c]) - int(b[c])) > kChannelTolerance) return false;
  }
  return true;
}

// Both frames must have the same size, since the pixel count comes from ours and indexes both; the
// caller asserts this first. Each picture is measured against its own corner, so a difference
// between the two background colours does not count.
Agreement agreement_of(const render::RgbaFrame& ours, const render::RgbaFrame& expected) {
  Agreement a;
  const std::size_t pixels = std::size_t(ours.width) * ours.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* o = &ours.rgba[i * 4];
    const std::uint8_t* e = &expected.rgba[i * 4];
    const bool in_ours = differs(o, ours.rgba.data());
    const bool in_expected = differs(e, expected.rgba.data());
    // Pixels that are background in both are left out, or a large empty stage would lift the
    // figure of a badly drawn movie.
    if (!in_ours && !in_expected) continue;
    ++a.content;
    // Content found in one picture only counts against the figure. With 100 shared pixels, 90 of
    // them close, and 20 drawn only by ours, the result is 90 / 120 = 0.75.
    a.agreeing += in_ours && in_expected && close(o, e);
  }
  return a;
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty, as m - 1
// would wrap around. For 0.90, 0.96, 0.98 and 1.00, m is 2 and the result is 0.97.
double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2.0;
}

// A figure below this is listed after the median with the movie's name.
constexpr double kLowAgreement = 0.60;

// The median the drawing reaches (0.975), less a little for noise. Raise it
// whenever the drawing improves.
constexpr double kMedianFloor = 0.96;

// The movies whose figure reaches kLowAgreement; each must stay there. Add
// movies as the drawing improves.
const std::set<std::string>& agreeing_movies() {
  // Names are matched exactly against VisualCase::name, so a renamed movie must be renamed here
  // too.
  static const std::set<std::string> k = {
      "from_shumway/acid/acid-bitmap-fill",
      "from_shumway/acid/acid-bitmap-fill-2",
      "from_shumway/acid/acid-blend",
      "from_shumway/acid/acid-blend-2",
      "from_shumway/acid/acid-chars",
      "from_shumway/acid/acid-child",
      "from_shumway/acid/acid-clip",
      "from_shumway/acid/acid-clip-2",
      "from_shumway/acid/acid-color-0",
      "from_shumway/acid/acid-color-2",
      "from_shumway/acid/acid-gc",
      "from_shumway/acid/acid-gradient-0",
      "from_shumway/acid/acid-gradient-1",
      "from_shumway/acid/acid-gradient-2",
      "from_shumway/acid/acid-large",
      "from_shumway/acid/acid-scale",
      "from_shumway/acid/acid-text",
      "from_shumway/acid/acid-text-2",
      "from_shumway/acid/acid-text-3",
      "from_shumway/acid/acid-text-6",
      "from_shumway/acid/acid-text-escape",
      "from_shumway/bitmapbuttons",
      "from_shumway/gradient",
      "from_shumway/invalidClipDepth",
      "from_shumway/timeline/Timeline3",
      "from_shumway/timeline/Timeline4",
      "text/style_changes_in_html",
      "visual/blend_modes/add",
      "visual/blend_modes/darken",
      "visual/blend_modes/difference",
      "visual/blend_modes/erase_no_layer",
      "visual/blend_modes/layer_alpha",
      "visual/blend_modes/layer_erase",
      "visual/blend_modes/lighten",
      "visual/blend_modes/multiply",
      "visual/blend_modes/overlay_onto_stage",
      "visual/blend_modes/subtract",
      "visual/cache_as_bitmap/avm2_button",
      "visual/color_transform_issue_9698",
      "visual/filters/any_blur_scales_with_screen",
      "visual/filters/bevel",
      "visual/filters/bevel_inner",
      "visual/filters/drop_shadow_angles",
      "visual/filters/glow_with_alpha_strength",
      "visual/fonts/duplicate_font",
      "visual/simple_shapes/gradients/focal_radial",
      "visual/simple_shapes/gradients/gradients",
      "visual/simple_shapes/gradients/radial",
      "visual/simple_shapes/gradients/reflect",
      "visual/simple_shapes/gradients/repeat",
      "visual/simple_shapes/masks",
      "visual/simple_shapes/masks_equal_clipdepth",
      "visual/simple_shapes/overlaps",
      "visual/simple_shapes/strokes/scale",
      "visual/simple_shapes/winding_rule",
      "visual/video/colorconversion/h263",
      "visual/video/colorconversion/vp6",
      "visual/video/colorconversion/vp6a",
      "visual/video/vp6_alphaoffset",
      "visual/video/vp6_dispsize",
  };
  return k;
}

TEST(CorpusVisual, ColoursAgreeWithThePictures) {
  VX_REQUIRE_CORPUS(corpus);
  const fs::path root = corpus / "ruffle-visual";
  ASSERT_TRUE(fs::is_directory(root));
  const std::vector<VisualCase> cases = read_visual_cases(root);
  ASSERT_FALSE(cases.empty());
  std::vector<double> figures;
  std::vector<std::pair<std::string, double>> low;
  std::set<std::string> agreeing_seen;
  for (const VisualCase& c : cases) {
    if (c.images.empty()) {
      std::printf("skipped: %s: its test.toml names no picture\n", c.name.c_str());
      continue;
    }
    // Pooling weighs pictures by their content: 100 of 100 and 0 of 300 give 0.25, not the mean of
    // 0.5.
    Agreement total;
    std::size_t compared = 0;
    for (const VisualComparison& image : c.images) {
      const RenderedComparison r = render_comparison(c, image);
      // An error fails the test but lets the remaining pictures and movies still be measured.
      if (!r.error.empty()) {
        ADD_FAILURE() << c.name << " (" << image.name << "): " << r.error;
        continue;
      }
      if (!r.skipped.empty()) {
        std::printf("skipped: %s (%s): %s\n", c.name.c_str(), image.name.c_str(), r.skipped.c_str());
        continue;
      }
      // A size mismatch ends the whole test, because agreement_of would read the wrong pixels or
      // run past the end.
      ASSERT_EQ(r.ours.width, r.expected.width) << c.name;
      ASSERT_EQ(r.ours.height, r.expected.height) << c.name;
      const Agreement a = agreement_of(r.ours, r.expected);
      total.content += a.content;
      total.agreeing += a.agreeing;
      ++compared;
    }
    // Without this, a movie whose pictures were all skipped would enter the median as a perfect
    // 1.0 through the next line.
    if (compared == 0) continue;
    // Two blank pictures agree fully; the case also avoids 0 / 0.
    const double figure = total.content == 0 ? 1.0 : double(total.agreeing) / double(total.content);
    std::printf("colour agreement %.3f  %s\n", figure, c.name.c_str());
    figures.push_back(figure);
    if (figure < kLowAgreement) low.emplace_back(c.name, figure);
    if (agreeing_movies().contains(c.name)) {
      // Recorded even when the figure is too low, so that a drop is reported here and not again as
      // a missing comparison.
      agreeing_seen.insert(c.name);
      EXPECT_GE(figure, kLowAgreement) << c.name << " agreed with its picture and no longer does";
    }
  }
  // median_of needs at least one figure.
  ASSERT_FALSE(figures.empty());
  const double median = median_of(figures);
  std::printf("colour agreement median %.3f over %zu movies; %zu below %.2f:\n", median, figures.size(), low.size(),
              kLowAgreement);
  for (const auto& [name, figure] : low) std::printf("  %.3f  %s\n", figure, name.c_str());
  RecordProperty("median", std::to_string(median));
  EXPECT_GE(median, kMedianFloor) << "the colours agree less with the pictures than they did";
  // Catches listed movies that were removed, renamed or skipped, which the loop above would pass
  // over silently.
  for (const std::string& name : agreeing_movies()) {
    EXPECT_TRUE(agreeing_seen.contains(name)) << name << " is listed as agreeing but was not compared";
  }
}

}  // namespace
}  // namespace vorlux::test
