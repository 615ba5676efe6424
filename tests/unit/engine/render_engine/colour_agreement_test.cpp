// How far the colours of each visual-corpus movie agree with its published
// picture: of the content pixels (where either picture differs from its own
// top-left colour by more than 24 in a channel), the share where both have
// content and every channel is within 40. Each movie's figure is printed
// (its comparisons pooled), then the median over the movies compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "visual_cases.h"

namespace vorlux::test {
namespace {

namespace fs = std::filesystem;

constexpr int kContentDelta = 24;
constexpr int kChannelTolerance = 40;

struct Agreement {
  std::size_t content = 0;  // pixels where either picture has content
  std::size_t agreeing = 0;
};

bool differs(const std::uint8_t* px, const std::uint8_t* corner) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(int(px[c]) - int(corner[c])) > kContentDelta) return true;
  }
  return false;
}

bool close(const std::uint8_t* a, const std::uint8_t* b) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(int(a[c]) - int(b[c])) > kChannelTolerance) return false;
  }
  return true;
}

Agreement agreement_of(const render::RgbaFrame& ours, const render::RgbaFrame& expected) {
  Agreement a;
  const std::size_t pixels = std::size_t(ours.width) * ours.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* o = &ours.rgba[i * 4];
    const std::uint8_t* e = &expected.rgba[i * 4];
    const bool in_ours = differs(o, ours.rgba.data());
    const bool in_expected = differs(e, expected.rgba.data());
    if (!in_ours && !in_expected) continue;
    ++a.content;
    a.agreeing += in_ours && in_expected && close(o, e);
  }
  return a;
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2.0;
}

// A figure below this is listed after the median with the movie's name.
constexpr double kLowAgreement = 0.60;

TEST(CorpusVisual, ColoursAgreeWithThePictures) {
  VX_REQUIRE_CORPUS(corpus);
  const fs::path root = corpus / "ruffle-visual";
  ASSERT_TRUE(fs::is_directory(root));
  const std::vector<VisualCase> cases = read_visual_cases(root);
  ASSERT_FALSE(cases.empty());
  std::vector<double> figures;
  std::vector<std::pair<std::string, double>> low;
  for (const VisualCase& c : cases) {
    if (c.images.empty()) {
      std::printf("skipped: %s: its test.toml names no picture\n", c.name.c_str());
      continue;
    }
    Agreement total;
    std::size_t compared = 0;
    for (const VisualComparison& image : c.images) {
      const RenderedComparison r = render_comparison(c, image);
      if (!r.error.empty()) {
        ADD_FAILURE() << c.name << " (" << image.name << "): " << r.error;
        continue;
      }
      if (!r.skipped.empty()) {
        std::printf("skipped: %s (%s): %s\n", c.name.c_str(), image.name.c_str(), r.skipped.c_str());
        continue;
      }
      ASSERT_EQ(r.ours.width, r.expected.width) << c.name;
      ASSERT_EQ(r.ours.height, r.expected.height) << c.name;
      const Agreement a = agreement_of(r.ours, r.expected);
      total.content += a.content;
      total.agreeing += a.agreeing;
      ++compared;
    }
    if (compared == 0) continue;
    const double figure = total.content == 0 ? 1.0 : double(total.agreeing) / double(total.content);
    std::printf("colour agreement %.3f  %s\n", figure, c.name.c_str());
    figures.push_back(figure);
    if (figure < kLowAgreement) low.emplace_back(c.name, figure);
  }
  ASSERT_FALSE(figures.empty());
  const double median = median_of(figures);
  std::printf("colour agreement median %.3f over %zu movies; %zu below %.2f:\n", median, figures.size(), low.size(),
              kLowAgreement);
  for (const auto& [name, figure] : low) std::printf("  %.3f  %s\n", figure, name.c_str());
  RecordProperty("median", std::to_string(median));
}

}  // namespace
}  // namespace vorlux::test
