// Turns shapes, bitmaps and text boxes into meshes in frame pixels.
//
// tessellate_shape fills all edges of a shape as one path (line styles are
// never drawn) and falls back to the shape's bounding box when the path
// tessellator gives nothing: the form glyph outlines take. Shapes with styles
// go through tessellate_shape_local and place_tessellation, one draw item for
// each fill region and each stroke. Every function here runs on the caller's
// thread and keeps no state; the path tessellator behind them has one
// instance per thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/render/frame.h"
#include "engine/render/paint.h"
#include "engine/render/shape_geometry.h"
#include "engine/render/shape_input.h"
#include "platform/tess/path_tessellator.h"
#include "swf/types.h"

namespace vorlux::render {

inline constexpr const char* kTessellatorTarget = "vorlux_lib::engine::tessellator";

// A placement matrix as six floats: a..d as factors, tx and ty in pixels.
struct MeshMatrix {
  float a, b, c, d, tx, ty;
  static MeshMatrix from(const swf::Matrix& m);
  Vec2 apply(float x, float y) const { return {a * x + c * y + tx, b * x + d * y + ty}; }
};

// The shape's mesh under the matrix; none when it has no records, or when the
// tessellation and then its bounding box both give nothing.
std::optional<Mesh> tessellate_shape(const ShapeInput& shape, const swf::Matrix& matrix);

// One part of a shape's tessellation, in drawing order: a fill region (its
// triangles in the shape's own pixels) or a stroked run of edges (stroked
// only when placed, since its width depends on the placement).
struct ShapePart {
  Mesh mesh;                        // fills; empty for strokes
  const FillStyle* fill = nullptr;  // the region's style; null: drawn in `color`
  ColorF color;                     // fills without a style: the shape's one colour
  std::optional<StrokeRun> stroke;  // strokes: the run
  const LineStyle* line = nullptr;  // strokes: the run's style
};

// A shape's tessellation in its own pixels, before any placement. Nothing in
// it depends on the matrix, so one tessellation serves every placement of the
// shape. The style pointers point into the shape the input viewed.
//
// Each style group draws its fill regions by style index, then its strokes;
// later groups draw over earlier ones. A shape whose edges border no style in
// force (a font's glyph outline) is one region of all its edges, drawn in its
// one colour (fill_color); it takes its bounding box when it has fewer than
// two edges. A region that fails at every tolerance is drawn as the box of
// its edges, after the tessellator's warning.
struct ShapeTessellation {
  std::vector<ShapePart> parts;
  // Some fill failed at every tolerance and was replaced by its box (the
  // tessellator's warning was logged).
  bool fallback_warned = false;
  // The triangles reported on standard error as "bad triangle", in order.
  std::vector<std::array<std::uint32_t, 3>> bad_triangles;
};

// The shape's parts; none when it has no records or gives no part at all.
// Logs and reports as tessellate_shape does.
std::optional<ShapeTessellation> tessellate_shape_local(const ShapeInput& shape);

// The tessellation under the matrix as draw items in drawing order, each with
// its paint (colour transform neutral): fill positions mapped as MeshBuilder
// maps the tessellator's vertices, strokes built in output pixels. Bitmap
// fills take their texels from `bitmaps`; without it, or when the bitmap is
// missing, they draw nothing.
std::vector<DrawItem> place_tessellation(const ShapeTessellation& local, const swf::Matrix& matrix,
                                         const BitmapSource* bitmaps);

// Writes the tessellation's diagnostics again (its "bad triangle" lines, then
// its fallback warning), as tessellating the shape once more would.
void report_tessellation(const ShapeTessellation& local, std::uint16_t shape_id);

// Walks the records into the builder as the tessellation does (pen from
// (0, 0), a sub-path per move-to, each closed back to its start) and returns
// the number of edges added; edges shorter than 0.001 pixels add none.
std::size_t build_shape_path(std::span<const ShapeRecord> records, platform::PathBuilder& path);

// The bounding box of the records' points (move-tos, edge ends, control
// points) as a two-triangle mesh; none when it is thinner than 0.1 pixels.
std::optional<Mesh> shape_bounds(std::span<const ShapeRecord> records, const swf::Matrix& matrix, ColorF color);

// A textured quad of the bitmap. Data shorter than width * height * 4 is
// drawn as the square of side ceil(sqrt(bytes / 4)); none without data or
// with a zero side.
std::optional<Mesh> bitmap_quad(SharedBytes rgba, std::uint32_t width, std::uint32_t height,
                                const swf::Matrix& matrix);

// The text's bounds as a grey rectangle; none below half a pixel a side.
std::optional<Mesh> text_bounds_rect(const TextBounds& bounds, const swf::Matrix& matrix);

// The one colour a shape is drawn in: the first solid fill, or the average of
// the first gradient with stops; grey when no style gives one.
ColorF fill_color(std::span<const FillStyle> fill_styles);

// The colour of the first fill style alone (the vertex and batch colour).
ColorF first_fill_color(std::span<const FillStyle> fill_styles);

// The sink that receives the path tessellator's output: maps every vertex
// through the matrix into the vertex list and appends triangles to the index
// list. Triangles naming one vertex twice are reported on standard error
// ("bad triangle i j k") and kept.
class MeshBuilder final : public platform::FillSink {
 public:
  MeshBuilder(std::vector<Vertex>& vertices, std::vector<std::uint32_t>& indices, ColorF color,
              const MeshMatrix& matrix)
      : vertices_(vertices), indices_(indices), color_(color), matrix_(matrix) {}

  void begin_geometry() override;
  std::optional<std::uint32_t> add_vertex(float x, float y) override;
  void add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) override;
  void end_geometry() override {}
  void abort_geometry() override;

 private:
  std::vector<Vertex>& vertices_;
  std::vector<std::uint32_t>& indices_;
  ColorF color_;
  MeshMatrix matrix_;
  std::size_t vertex_mark_ = 0;
  std::size_t index_mark_ = 0;
};

}  // namespace vorlux::render
