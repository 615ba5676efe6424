// The movies of the visual corpus as the picture checks read them: each
// test.toml's comparisons (every form a file uses: a `[image_comparisons.NAME]`
// table with its trigger, and `[[image_comparisons.NAME.checks]]` arrays with
// or without that table), and a movie rendered at the frame a comparison
// names beside its published picture (the main timeline looping as a
// player runs it). A movie is drawn at its picture's
// size: a picture taken at a scaled viewport gets the stage stretched to it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/frame.h"

namespace vorlux::test {

struct VisualComparison {
  std::string name;         // the picture is NAME.expected.png
  std::uint32_t frame = 0;  // 0-based frame of the movie
};

struct VisualCase {
  std::filesystem::path dir;
  std::string name;  // the folder relative to the corpus's visual root
  std::uint32_t num_frames = 1;
  std::vector<VisualComparison> images;
};

// Every folder holding a test.toml under `root`, in name order.
std::vector<VisualCase> read_visual_cases(const std::filesystem::path& root);

// One comparison's two pictures, or why there are none.
struct RenderedComparison {
  render::RgbaFrame ours;
  render::RgbaFrame expected;
  render::PackedColor background = 0;  // the movie's
  std::string skipped;                 // non-empty: why the comparison cannot be made
  std::string error;                   // non-empty: what failed that should not have
};

RenderedComparison render_comparison(const VisualCase& c, const VisualComparison& image);

}  // namespace vorlux::test
