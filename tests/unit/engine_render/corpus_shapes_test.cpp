// Every shape of every corpus movie goes through the tessellator itself, not
// its bounding-box fallback, unless its fill is empty.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/log.h"
#include "engine/render/tessellator.h"
#include "support/corpus.h"
#include "swf/tag_parser.h"

namespace vorlux::render {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The shapes of a tag list, sprites' lists included.
void collect_shapes(const std::vector<swf::Tag>& tags, std::vector<ShapeInput>& out) {
  for (const swf::Tag& tag : tags) {
    if (const auto* s = tag.as<swf::DefineShape>()) {
      out.push_back({s->id, s->records, s->fill_styles, s->uses_fill_winding_rule});
    } else if (const auto* m = tag.as<swf::DefineMorphShape>()) {
      out.push_back({m->id, m->start_records, m->start_fill_styles, false});
    } else if (const auto* sprite = tag.as<swf::DefineSprite>()) {
      collect_shapes(sprite->tags, out);
    }
  }
}

// Twice the area enclosed by the shape's edges (curves by their control
// polygon), summed over the sub-paths: 0 when every sub-path is a line.
double twice_enclosed_area(const ShapeInput& shape) {
  platform::PathBuilder builder;
  build_shape_path(shape.records, builder);
  const platform::Path path = builder.build();
  double total = 0, sub = 0;
  platform::Path::Point start{}, prev{};
  std::size_t p = 0;
  const auto edge = [&](platform::Path::Point q) {
    sub += double(prev.x) * q.y - double(q.x) * prev.y;
    prev = q;
  };
  for (const auto verb : path.verbs()) {
    const auto& pts = path.points();
    switch (verb) {
      case platform::Path::Verb::Begin:
        start = prev = pts[p++];
        sub = 0;
        break;
      case platform::Path::Verb::Line:
        edge(pts[p++]);
        break;
      case platform::Path::Verb::Quad:
        edge(pts[p]);
        edge(pts[p + 1]);
        p += 2;
        break;
      case platform::Path::Verb::Close:
        edge(start);
        total += std::abs(sub);
        break;
    }
  }
  return total;
}

TEST(CorpusShapes, EveryShapeTessellatesWithoutTheFallback) {
  VX_REQUIRE_CORPUS(corpus);
  std::size_t shapes = 0, empty_fills = 0;
  std::vector<std::string> failures;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (entry.path().extension() != ".swf") continue;
    const std::vector<std::uint8_t> bytes = slurp(entry.path());
    auto file = swf::read_swf(bytes);
    if (!file.ok()) continue;  // the reader's own tests cover damaged files
    std::vector<ShapeInput> inputs;
    collect_shapes(file->tags, inputs);
    for (const ShapeInput& shape : inputs) {
      ++shapes;
      log::LogCapture capture;
      const auto mesh = tessellate_shape(shape, swf::Matrix::identity());
      if (!capture.contains("[Tessellator]")) continue;
      // A fill without area has no triangles: the box is the right answer.
      if (twice_enclosed_area(shape) < 1e-3) {
        ++empty_fills;
        continue;
      }
      failures.push_back(fs::relative(entry.path(), corpus).string() + " shape " + std::to_string(shape.id));
    }
  }
  std::cout << shapes << " shapes, " << empty_fills << " without area\n";
  for (const std::string& f : failures) ADD_FAILURE() << "fallback for " << f;
}

}  // namespace
}  // namespace vorlux::render
