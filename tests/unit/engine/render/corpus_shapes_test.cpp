// Every shape of every corpus movie goes through the tessellator itself, not
// its bounding-box fallback, unless its fill is empty under its fill rule.
#include <gtest/gtest.h>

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

// The shapes and glyph outlines of a tag list, sprites' lists included.
void collect_shapes(const std::vector<swf::Tag>& tags, std::vector<ShapeInput>& out) {
  for (const swf::Tag& tag : tags) {
    if (const auto* s = tag.as<swf::DefineShape>()) {
      out.push_back({s->id, s->records, s->fill_styles, s->uses_fill_winding_rule});
    } else if (const auto* m = tag.as<swf::DefineMorphShape>()) {
      out.push_back({m->id, m->start_records, m->start_fill_styles, false});
    } else if (const auto* font = tag.as<swf::DefineFont>()) {
      for (const swf::Glyph& glyph : font->glyphs) out.push_back({font->id, glyph.records, {}, false});
    } else if (const auto* sprite = tag.as<swf::DefineSprite>()) {
      collect_shapes(sprite->tags, out);
    }
  }
}

// Counts what the tessellator made of a path, without keeping it.
class CountSink final : public platform::FillSink {
 public:
  void begin_geometry() override {}
  std::optional<std::uint32_t> add_vertex(float, float) override { return vertices++; }
  void add_triangle(std::uint32_t, std::uint32_t, std::uint32_t) override {}
  void end_geometry() override {}
  void abort_geometry() override {}
  std::uint32_t vertices = 0;
};

// True when the tessellator succeeds on the shape's path and finds its fill
// empty under the shape's rule (for example one outline drawn twice, which
// even-odd cancels): then the box is the designed answer, not a failure.
bool fill_is_empty(const ShapeInput& shape) {
  platform::PathBuilder builder;
  build_shape_path(shape.records, builder);
  CountSink sink;
  const auto rule = shape.non_zero_winding ? platform::FillRule::NonZero : platform::FillRule::EvenOdd;
  return platform::fill_path(builder.build(), {0.5f, rule}, sink) == platform::TessStatus::Ok && sink.vertices == 0;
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
      tessellate_shape(shape, swf::Matrix::identity());
      if (!capture.contains("[Tessellator]")) continue;
      const std::string name = fs::relative(entry.path(), corpus).string() + " shape " + std::to_string(shape.id);
      if (fill_is_empty(shape)) {
        std::cout << "empty fill, drawn as its box: " << name << "\n";
        ++empty_fills;
        continue;
      }
      failures.push_back(name);
    }
  }
  std::cout << shapes << " shapes, " << empty_fills << " with an empty fill\n";
  for (const std::string& f : failures) ADD_FAILURE() << "fallback for " << f;
}

}  // namespace
}  // namespace vorlux::render
