// The fill regions and strokes of shapes with styles, and the placement of
// any shape's parts as draw items.
#include <algorithm>
#include <limits>

#include "core/log.h"
#include "engine/render/local_fill.h"
#include "engine/render/stroker.h"

namespace vorlux::render {
namespace {

constexpr float kTwipsPerPixel = 20.0f;
// Curves of strokes are flattened in output pixels within this distance.
constexpr float kStrokeTolerance = 0.25f;
constexpr float kMinBoxSide = 0.1f;
constexpr std::uint32_t kQuadIndices[] = {0, 1, 2, 0, 2, 3};

// Each 8-bit channel is divided by 255, so 0 maps to 0.0 and 255 to exactly 1.0.
ColorF to_color(const swf::Rgba& c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }

// The box of a region's edges (ends and control points) in the shape's
// pixels; none when thinner than kMinBoxSide.
std::optional<Mesh> edges_box(const std::vector<ShapeEdge>& edges, ColorF color) {
  // The limits start inverted, so the first point sets all four. With no edges the width stays
  // minus infinity and fails the size check below.
  float min_x = std::numeric_limits<float>::infinity(), min_y = min_x, max_x = -min_x, max_y = -min_x;
  const auto add = [&](TwipPoint p) {
    const float x = float(p.x) / kTwipsPerPixel, y = float(p.y) / kTwipsPerPixel;
    min_x = std::min(min_x, x), max_x = std::max(max_x, x);
    min_y = std::min(min_y, y), max_y = std::max(max_y, y);
  };
  for (const ShapeEdge& e : edges) {
    add(e.from);
    add(e.to);
    // A quadratic curve lies within the triangle of its ends and control point, so adding the
    // control covers it without flattening. The box can be larger than the curve: ends at y 0 and
    // a control at 200 twips give 10 pixels, though the curve peaks at 5.
    if (e.curved) add(e.control);
  }
  // Written as a negated >= so that a NaN extent is refused as well. A region one twip thick (0.05
  // pixels) gets no box.
  if (!(max_x - min_x >= kMinBoxSide) || !(max_y - min_y >= kMinBoxSide)) return std::nullopt;
  Mesh box;
  for (const Vec2 p : {Vec2{min_x, min_y}, Vec2{max_x, min_y}, Vec2{max_x, max_y}, Vec2{min_x, max_y}})
    box.vertices.push_back({color, p, {0.0f, 0.0f}});
  box.indices.assign(std::begin(kQuadIndices), std::end(kQuadIndices));
  box.batches.push_back({color, 0, 6});
  return box;
}

// The colour a style's vertices and batch carry (renderers never read it).
ColorF record_color(const FillStyle& style) {
  if (style.type == FillStyleType::Solid) return to_color(style.color);
  // The check for records must come before front(), which is undefined on an empty vector.
  if (is_gradient_fill(style.type) && !style.gradient.records.empty())
    return to_color(style.gradient.records.front().color);
  return kGrey;
}

// The paint of a stroke's style: its colour, or its fill style's paint.
std::optional<StylePaint> line_paint(const LineStyle& style, const Affine& to_frame, const BitmapSource* bitmaps) {
  if (style.has_fill) return style_paint(style.fill, to_frame, bitmaps);
  return StylePaint{to_color(style.color), Paint{}, std::nullopt};
}

// Joins a placed mesh with its resolved paint; the mesh's bitmap is set only when the paint brings
// one.
DrawItem painted(Mesh mesh, const StylePaint& paint) {
  DrawItem item(std::move(mesh), paint.color);
  item.paint = paint.paint;
  if (paint.bitmap) {
    item.mesh.bitmap = MeshBitmap{paint.bitmap->rgba, paint.bitmap->width, paint.bitmap->height};
  }
  return item;
}

}  // namespace

// Gives each fill and each stroke run its own part, group by group, with a group's fills before
// its strokes. Parts keep pointers to styles that live in the shape and its records, so those must
// outlive the result.
std::optional<ShapeTessellation> region_tessellation(const ShapeInput& shape, std::span<const StyleGroup> groups) {
  ShapeTessellation out;
  const platform::FillRule rule = shape.non_zero_winding ? platform::FillRule::NonZero : platform::FillRule::EvenOdd;
  for (const StyleGroup& group : groups) {
    for (const FillContours& fill : group.fills) {
      ShapePart part;
      part.fill = &group.fill_styles[fill.style];
      part.color = record_color(*part.fill);
      platform::PathBuilder builder;
      add_contours(fill, builder);
      const LocalFill result = fill_local(builder.build(), rule, part.color, part.mesh, out.bad_triangles);
      // Every tolerance succeeded but gave no vertices: the region covers nothing, so it needs
      // neither a part nor a box.
      if (result == LocalFill::kEmpty) continue;
      if (result == LocalFill::kFailed) {
        // The flag limits the warning to one per shape, however many of its regions fail.
        if (!out.fallback_warned) {
          VX_LOG_WARN(kTessellatorTarget,
                      "[Tessellator] Shape id={} tessellation failed (all tolerances), using bbox fallback", shape.id);
        }
        out.fallback_warned = true;
        // Only the failed region becomes a box; the other fills keep their triangles.
        std::optional<Mesh> box = edges_box(fill.edges, part.color);
        if (!box) continue;
        part.mesh = std::move(*box);
      }
      out.parts.push_back(std::move(part));
    }
    for (const StrokeRun& run : group.strokes) {
      ShapePart part;
      part.line = &group.line_styles[run.style];
      // Strokes stay as edges here, since their width and flattening depend on the matrix, which
      // is known only at placement.
      part.stroke = run;
      out.parts.push_back(std::move(part));
    }
  }
  return out;
}

std::vector<DrawItem> place_tessellation(const ShapeTessellation& local, const swf::Matrix& matrix,
                                         const BitmapSource* bitmaps) {
  const MeshMatrix m = MeshMatrix::from(matrix);
  // The shape's twips to output pixels, from the same floats as the vertices.
  const Affine to_frame{double(m.a) / kTwipsPerPixel, double(m.b) / kTwipsPerPixel, double(m.c) / kTwipsPerPixel,
                        double(m.d) / kTwipsPerPixel, double(m.tx),                  double(m.ty)};
  std::vector<DrawItem> items;
  items.reserve(local.parts.size());
  for (const ShapePart& part : local.parts) {
    if (part.stroke) {
      const std::optional<StylePaint> paint = line_paint(*part.line, to_frame, bitmaps);
      if (!paint) continue;
      Mesh mesh;
      stroke_run(*part.stroke, plan_stroke(*part.line, to_frame, kStrokeTolerance), paint->color, mesh);
      // A run that collapses to a point without a round start cap yields no triangles, hence no
      // item.
      if (mesh.indices.empty()) continue;
      // stroke_run appends only vertices and indices, so the batch spanning them all is added
      // here.
      mesh.batches.push_back({paint->color, 0, std::uint32_t(mesh.indices.size())});
      items.push_back(painted(std::move(mesh), *paint));
      continue;
    }
    // Parts from the one-path route have no style to resolve; they are drawn in the part's own
    // colour.
    if (part.fill == nullptr) {
      items.emplace_back(place_mesh(part.mesh, m), part.color);
      continue;
    }
    const std::optional<StylePaint> paint = style_paint(*part.fill, to_frame, bitmaps);
    if (!paint) continue;
    items.push_back(painted(place_mesh(part.mesh, m), *paint));
  }
  return items;
}

}  // namespace vorlux::render
