/*
 * Turns shapes, bitmaps and text bounds into triangle meshes. tessellate_shape_local sorts a
 * shape's edges by style and hands them to region_tessellation, or fills all edges as one path
 * when no group holds a fill or stroke. Both routes work in the shape's own pixels and share
 * fill_local, falling back to a bounding box when it fails; place_mesh then applies a matrix
 * without tessellating again. tessellate_shape takes the one-path route and places the result at
 * once. MeshBuilder collects geometry under a matrix, and begin_geometry must come before the
 * vertices that abort_geometry may have to undo.
 */
#include "engine/render/tessellator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/log.h"
#include "engine/render/local_fill.h"

namespace vorlux::render {
namespace {

constexpr float kTwipsPerPixel = 20.0f;
// One in 16.16 fixed point, the form of the matrix's scale and skew terms.
constexpr float kFixedOne = 65536.0f;
// Edges shorter than this in both directions add no segment.
constexpr float kMinEdge = 0.001f;
// A sub-path ending farther than this from its start is closed with a line.
constexpr float kCloseGap = 0.01f;
// Boxes thinner than this give no mesh.
constexpr float kMinBoxSide = 0.1f;
constexpr float kMinTextSide = 0.5f;
// Tried in this order by fill_local, coarsest first; a finer one is used only when the one before
// failed or gave no vertices.
constexpr float kTolerances[] = {0.5f, 0.1f, 0.01f};
constexpr std::size_t kInitialVertices = 512;
constexpr std::size_t kInitialIndices = 1024;
// Keeps every vertex index within 32 bits.
constexpr std::size_t kMaxVertices = std::numeric_limits<std::uint32_t>::max();

constexpr std::uint32_t kQuadIndices[] = {0, 1, 2, 0, 2, 3};

ColorF rgba_to_color(const swf::Rgba& c) {
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

// The plain mean of the records' colours, ignoring their positions along the gradient: one record
// with red 255 and one with red 0 give 0.5. No records give no colour, which also avoids dividing
// by zero.
std::optional<ColorF> gradient_average(const Gradient& g) {
  if (g.records.empty()) return std::nullopt;
  ColorF sum{};
  for (const GradientRecord& r : g.records) {
    sum.r += r.color.r / 255.0f;
    sum.g += r.color.g / 255.0f;
    sum.b += r.color.b / 255.0f;
    sum.a += r.color.a / 255.0f;
  }
  const float n = float(g.records.size());
  return ColorF{sum.r / n, sum.g / n, sum.b / n, sum.a / n};
}

// The single colour that stands for a style; none for styles that are neither solid nor gradient,
// and for gradients without records.
std::optional<ColorF> style_color(const FillStyle& style) {
  if (style.type == FillStyleType::Solid) return rgba_to_color(style.color);
  if (is_gradient_fill(style.type)) return gradient_average(style.gradient);
  return std::nullopt;
}

// Compares each axis on its own, so it is true as soon as either x or y is off by more than the
// limit.
bool differs(Vec2 p, Vec2 q, float by) { return std::abs(p.x - q.x) > by || std::abs(p.y - q.y) > by; }

Vec2 twips(std::int32_t x, std::int32_t y) { return {float(x) / kTwipsPerPixel, float(y) / kTwipsPerPixel}; }

// Corners must come in order around the quad, because the shared indices split it along the
// diagonal from corner 0 to corner 2. Batches are left empty.
Mesh quad_mesh(const MeshMatrix& m, const Vec2 (&corners)[4], const Vec2 (&uv)[4], ColorF color) {
  Mesh mesh;
  mesh.vertices.reserve(4);
  for (int i = 0; i < 4; ++i) mesh.vertices.push_back({color, m.apply(corners[i].x, corners[i].y), uv[i]});
  mesh.indices.assign(std::begin(kQuadIndices), std::end(kQuadIndices));
  return mesh;
}

constexpr Vec2 kNoUv[4] = {};

}  // namespace

// Walks the records with a pen and turns them into closed sub-paths, ignoring styles. Returns the
// number of edges kept, not counting closing lines, which the caller uses to decide whether
// filling is worth trying.
std::size_t build_shape_path(std::span<const ShapeRecord> records, platform::PathBuilder& path) {
  Vec2 pen{0.0f, 0.0f};
  Vec2 start{0.0f, 0.0f};
  bool open = false;
  std::size_t edges = 0;
  const auto close = [&] {
    if (!open) return;
    // Summing float deltas can leave the pen a hair off the start; a gap within the limit gets no
    // extra line, which would only add a sliver of an edge.
    if (differs(pen, start, kCloseGap)) path.line_to(start.x, start.y);
    path.close();
    open = false;
  };
  // A sub-path begins only when an edge arrives, so a move followed by another move leaves no
  // empty one behind.
  const auto ensure_open = [&] {
    if (open) return;
    path.begin(pen.x, pen.y);
    start = pen;
    open = true;
  };
  for (const ShapeRecord& record : records) {
    if (const auto* change = std::get_if<StyleChange>(&record)) {
      // A change of style alone neither moves the pen nor ends the sub-path, so the edges on both
      // sides of it stay connected.
      if (!change->move_x) continue;
      // Must run before the pen moves, since the closing line is decided from the pen's old
      // position.
      close();
      // Moves are absolute positions, while edges are offsets from the pen.
      pen = twips(*change->move_x, change->move_y);
    } else if (const auto* line = std::get_if<StraightEdge>(&record)) {
      ensure_open();
      const Vec2 d = twips(line->dx, line->dy);
      const Vec2 end{pen.x + d.x, pen.y + d.y};
      if (differs(end, pen, kMinEdge)) {
        path.line_to(end.x, end.y);
        ++edges;
      }
      // The pen advances even when the edge was dropped, so that later offsets add up from the
      // right place.
      pen = end;
    } else if (const auto* curve = std::get_if<CurvedEdge>(&record)) {
      ensure_open();
      const Vec2 cd = twips(curve->control_dx, curve->control_dy);
      const Vec2 ad = twips(curve->anchor_dx, curve->anchor_dy);
      const Vec2 control{pen.x + cd.x, pen.y + cd.y};
      // The anchor offset counts from the control point, not the pen: from 0, offsets of 100 and
      // 100 twips put the control at 5 pixels and the anchor at 10.
      const Vec2 anchor{control.x + ad.x, control.y + ad.y};
      // A curve that ends where it began runs out and back along one line and encloses no area, so
      // it is dropped whatever its control point.
      if (differs(anchor, pen, kMinEdge)) {
        path.quadratic_to(control.x, control.y, anchor.x, anchor.y);
        ++edges;
      }
      pen = anchor;
    }
  }
  // The last sub-path has no move after it to close it.
  close();
  return edges;
}

// Scale and skew go from 16.16 fixed point to float, translation from twips to pixels: a = 98304
// becomes 1.5 and tx = 30 becomes 1.5 pixels.
MeshMatrix MeshMatrix::from(const swf::Matrix& m) {
  return {float(m.a) / kFixedOne, float(m.b) / kFixedOne,       float(m.c) / kFixedOne,
          float(m.d) / kFixedOne, float(m.tx) / kTwipsPerPixel, float(m.ty) / kTwipsPerPixel};
}

// Remembers the current sizes as the point abort_geometry rolls back to; a new call replaces the
// old mark.
void MeshBuilder::begin_geometry() {
  vertex_mark_ = vertices_.size();
  index_mark_ = indices_.size();
}

// Stores the vertex already mapped by the matrix and returns its index, or nothing once the index
// range is used up.
std::optional<std::uint32_t> MeshBuilder::add_vertex(float x, float y) {
  if (vertices_.size() >= kMaxVertices) return std::nullopt;
  vertices_.push_back({color_, matrix_.apply(x, y), {0.0f, 0.0f}});
  return std::uint32_t(vertices_.size() - 1);
}

void MeshBuilder::add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  // A repeated corner is only reported; the triangle is stored all the same.
  if (a == b || b == c || a == c) std::fprintf(stderr, "bad triangle %u %u %u\n", a, b, c);
  indices_.insert(indices_.end(), {a, b, c});
}

void MeshBuilder::abort_geometry() {
  // Vertices and indices are cut back together, so no index is left pointing at a removed vertex.
  // The min keeps resize from growing a list that is already shorter than its mark.
  vertices_.resize(std::min(vertices_.size(), vertex_mark_));
  indices_.resize(std::min(indices_.size(), index_mark_));
}

// Takes the first style that has a colour, passing over those without; first_fill_color looks at
// the first style alone. For a bitmap fill followed by solid red, this gives red and the other
// grey.
ColorF fill_color(std::span<const FillStyle> fill_styles) {
  for (const FillStyle& style : fill_styles) {
    if (const auto c = style_color(style)) return *c;
  }
  return kGrey;
}

ColorF first_fill_color(std::span<const FillStyle> fill_styles) {
  if (fill_styles.empty()) return kGrey;
  return style_color(fill_styles.front()).value_or(kGrey);
}

namespace {

// The corners of the records' bounding box in the shape's pixels, in drawing
// order; none when it is thinner than kMinBoxSide.
std::optional<std::array<Vec2, 4>> bounds_corners(std::span<const ShapeRecord> records) {
  Vec2 pen{0.0f, 0.0f};
  float min_x = std::numeric_limits<float>::infinity(), min_y = min_x;
  float max_x = -min_x, max_y = -min_x;
  bool any = false;
  const auto add = [&](Vec2 p) {
    min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
    any = true;
  };
  for (const ShapeRecord& record : records) {
    if (const auto* change = std::get_if<StyleChange>(&record)) {
      if (!change->move_x) continue;
      pen = twips(*change->move_x, change->move_y);
      add(pen);
    } else if (const auto* line = std::get_if<StraightEdge>(&record)) {
      const Vec2 d = twips(line->dx, line->dy);
      pen = {pen.x + d.x, pen.y + d.y};
      add(pen);
    } else if (const auto* curve = std::get_if<CurvedEdge>(&record)) {
      const Vec2 cd = twips(curve->control_dx, curve->control_dy);
      const Vec2 ad = twips(curve->anchor_dx, curve->anchor_dy);
      const Vec2 control{pen.x + cd.x, pen.y + cd.y};
      pen = {control.x + ad.x, control.y + ad.y};
      // The control point is included because the curve stays within the hull of its three points;
      // the box may therefore exceed the curve itself.
      add(control);
      add(pen);
    }
  }
  // Without points the limits are still infinite; zeroing them makes the size check below refuse
  // the box.
  if (!any) min_x = max_x = min_y = max_y = 0.0f;
  if (max_x - min_x < kMinBoxSide || max_y - min_y < kMinBoxSide) return std::nullopt;
  return std::array<Vec2, 4>{Vec2{min_x, min_y}, Vec2{max_x, min_y}, Vec2{max_x, max_y}, Vec2{min_x, max_y}};
}

}  // namespace

std::optional<Mesh> shape_bounds(std::span<const ShapeRecord> records, const swf::Matrix& matrix, ColorF color) {
  const auto c = bounds_corners(records);
  if (!c) return std::nullopt;
  const Vec2 corners[4] = {(*c)[0], (*c)[1], (*c)[2], (*c)[3]};
  Mesh mesh = quad_mesh(MeshMatrix::from(matrix), corners, kNoUv, color);
  mesh.batches.push_back({color, 0, 6});
  return mesh;
}

std::optional<Mesh> bitmap_quad(SharedBytes rgba, std::uint32_t width, std::uint32_t height,
                                const swf::Matrix& matrix) {
  if (rgba.empty() || width == 0 || height == 0) return std::nullopt;
  const std::uint64_t texels = rgba.size() / 4;
  // The product is taken in 64 bits, as two large 32-bit sides would wrap.
  if (texels < std::uint64_t(width) * height) {
    if (texels == 0) return std::nullopt;
    std::uint64_t side = std::uint64_t(std::sqrt(double(texels)));
    while (side * side < texels) ++side;
    while (side > 1 && (side - 1) * (side - 1) >= texels) --side;
    width = height = std::uint32_t(side);
  }
  const float w = float(width), h = float(height);
  // The quad is one unit per texel before the matrix, and the texture coordinates run from 0 to 1
  // in the same corner order.
  const Vec2 corners[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  const Vec2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  Mesh mesh = quad_mesh(MeshMatrix::from(matrix), corners, uv, kWhite);
  mesh.batches.push_back({kWhite, 0, 6});
  mesh.bitmap = MeshBitmap{std::move(rgba), width, height};
  return mesh;
}

std::optional<Mesh> text_bounds_rect(const TextBounds& b, const swf::Matrix& matrix) {
  if (b.width < kMinTextSide || b.height < kMinTextSide) return std::nullopt;
  const Vec2 corners[4] = {
      {b.x, b.y}, {b.x + b.width, b.y}, {b.x + b.width, b.y + b.height}, {b.x, b.y + b.height}};
  return quad_mesh(MeshMatrix::from(matrix), corners, kNoUv, kGrey);
}

namespace {

// The records' bounding box in the shape's pixels, as shape_bounds draws it.
std::optional<Mesh> local_bounds(std::span<const ShapeRecord> records, ColorF color) {
  const auto c = bounds_corners(records);
  if (!c) return std::nullopt;
  Mesh box;
  for (const Vec2& p : *c) box.vertices.push_back({color, p, {0.0f, 0.0f}});
  box.indices.assign(std::begin(kQuadIndices), std::end(kQuadIndices));
  box.batches.push_back({color, 0, 6});
  return box;
}

// All edges as one path in the first fill's colour.
std::optional<ShapeTessellation> one_path_tessellation(const ShapeInput& shape) {
  const ColorF color = first_fill_color(shape.fill_styles);
  ShapeTessellation out;
  ShapePart part;
  part.color = fill_color(shape.fill_styles);
  platform::PathBuilder builder;
  const std::size_t edges = build_shape_path(shape.records, builder);
  // Fewer than two kept edges go straight to the box, with no warning.
  if (edges >= 2) {
    const platform::Path path = builder.build();
    const platform::FillRule rule =
        shape.non_zero_winding ? platform::FillRule::NonZero : platform::FillRule::EvenOdd;
    // An empty result counts as a failure here, unlike in region_tessellation, and leads to the
    // warning and the box.
    if (fill_local(path, rule, color, part.mesh, out.bad_triangles) == LocalFill::kFilled) {
      out.parts.push_back(std::move(part));
      return out;
    }
    VX_LOG_WARN(kTessellatorTarget,
                "[Tessellator] Shape id={} tessellation failed (all tolerances), using bbox fallback", shape.id);
    out.fallback_warned = true;
  }
  std::optional<Mesh> box = local_bounds(shape.records, color);
  // With no usable box either, the shape gives nothing; a returned result thus holds exactly one
  // part.
  if (!box) return std::nullopt;
  part.mesh = std::move(*box);
  out.parts.push_back(std::move(part));
  return out;
}

}  // namespace

// Fills the path into the mesh, retrying with finer tolerances. On success the mesh holds one
// batch over all its indices; otherwise it is left empty.
LocalFill fill_local(const platform::Path& path, platform::FillRule rule, ColorF color, Mesh& mesh,
                     std::vector<std::array<std::uint32_t, 3>>& bad_triangles) {
  bool failed = false;
  for (const float tolerance : kTolerances) {
    // Each attempt starts afresh, so that triangles of a failed one don't mix with the next.
    mesh = Mesh{};
    mesh.vertices.reserve(kInitialVertices);
    mesh.indices.reserve(kInitialIndices);
    LocalSink sink(mesh, bad_triangles, color);
    const platform::TessStatus status = platform::fill_path(path, {tolerance, rule}, sink);
    if (status == platform::TessStatus::Ok && !mesh.vertices.empty()) {
      mesh.batches.push_back({color, 0, std::uint32_t(mesh.indices.size())});
      return LocalFill::kFilled;
    }
    failed = failed || status != platform::TessStatus::Ok;
  }
  mesh = Mesh{};
  // One failed attempt is enough for kFailed, even if others succeeded without vertices; kEmpty
  // means that all of them ran through and found nothing to fill.
  return failed ? LocalFill::kFailed : LocalFill::kEmpty;
}

std::optional<ShapeTessellation> tessellate_shape_local(const ShapeInput& shape) {
  if (shape.records.empty()) return std::nullopt;
  std::vector<StyleGroup> groups = shape_style_groups(shape);
  const bool styled = std::any_of(groups.begin(), groups.end(),
                                  [](const StyleGroup& g) { return !g.fills.empty() || !g.strokes.empty(); });
  if (!styled) return one_path_tessellation(shape);
  // The groups end with this call, but the parts point at styles through the groups' spans, which
  // refer to the shape's own data.
  return region_tessellation(shape, groups);
}

// Vertices keep their order, so the indices and batches hold unchanged; only positions go through
// the matrix.
Mesh place_mesh(const Mesh& local, const MeshMatrix& m) {
  Mesh mesh;
  mesh.vertices.reserve(local.vertices.size());
  for (const Vertex& v : local.vertices) mesh.vertices.push_back({v.color, m.apply(v.position.x, v.position.y), v.uv});
  mesh.indices = local.indices;
  mesh.batches = local.batches;
  mesh.bitmap = local.bitmap;
  return mesh;
}

// Prints what a tessellation recorded, so the messages can be repeated for a stored result without
// doing the work again.
void report_tessellation(const ShapeTessellation& local, std::uint16_t shape_id) {
  for (const auto& t : local.bad_triangles) std::fprintf(stderr, "bad triangle %u %u %u\n", t[0], t[1], t[2]);
  if (local.fallback_warned) {
    VX_LOG_WARN(kTessellatorTarget,
                "[Tessellator] Shape id={} tessellation failed (all tolerances), using bbox fallback", shape_id);
  }
}

std::optional<Mesh> tessellate_shape(const ShapeInput& shape, const swf::Matrix& matrix) {
  if (shape.records.empty()) return std::nullopt;
  std::optional<ShapeTessellation> local = one_path_tessellation(shape);
  if (!local) return std::nullopt;
  // front() relies on the one-path result holding a part whenever it is present.
  return place_mesh(local->parts.front().mesh, MeshMatrix::from(matrix));
}

}  // namespace vorlux::render
