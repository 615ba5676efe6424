// The coverage walk shared by the software rasteriser's drawing functions:
// triangles sorted and cut row by row into spans of covered columns, by the
// pixel-centre coverage rule of raster.h. Internal to engine/cpu.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "core/numeric.h"
#include "engine/cpu/raster.h"

namespace vorlux::render::raster_detail {

// The pixel grid being drawn: its size, how many of its pixels lie wholly
// inside the buffer (rows past that are never touched) and the window of
// columns [x0, x1) and rows [y0, y1) outside which nothing is touched.
struct Grid {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t pixels = 0;
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t x1 = UINT32_MAX;
  std::uint32_t y1 = UINT32_MAX;
};

// Edges whose ends differ by less than this in y are left to the exact
// arithmetic by the cheap walk; spans narrower than it sample their left end.
constexpr double kFlat = 1e-10;

struct Point {
  double x;
  double y;
  double u;
  double v;
};

inline Point to_point(const Vertex& v) { return {v.position.x, v.position.y, v.uv.x, v.uv.y}; }

// Into 0..1; NaN stays NaN (and later converts to 0).
inline double clamp01(double s) {
  if (s < 0.0) return 0.0;
  if (s > 1.0) return 1.0;
  return s;
}

// The smaller (larger) of two values, ignoring a NaN one, as fmin and fmax
// do, but inlined on the row path.
inline double min_num(double a, double b) {
  if (a != a) return b;
  return b < a ? b : a;
}
inline double max_num(double a, double b) {
  if (a != a) return b;
  return b > a ? b : a;
}

// The first pixel (column or row) whose centre lies at or beyond v, that is
// ceil(v - 0.5), saturated to the int32 range (NaN gives 0). v - 0.5 is
// exact for every v from 0.25 up to the int32 range, and below that the
// result is 0 or less either way, so this is the rule's comparison
// v <= i + 0.5 for every pixel i >= 0.
inline std::int64_t first_centre_from(double v) { return saturate_cast<std::int32_t>(std::ceil(v - 0.5)); }

// Sorts three points by ascending y, keeping the given order among equals.
inline void sort_by_y(Point& a, Point& b, Point& c) {
  if (b.y < a.y) std::swap(a, b);
  if (c.y < b.y) {
    std::swap(b, c);
    if (b.y < a.y) std::swap(a, b);
  }
}

// A triangle prepared for row scanning: the rows whose centres it spans,
// top.y <= r + 0.5 < bot.y.
struct Triangle {
  Point top;
  Point mid;
  Point bot;
  double height;
  std::int64_t row_begin;
  std::int64_t row_end;
};

// The rows [begin, end) of the triangle that lie in the grid's window.
inline void window_rows(const Grid& grid, const Triangle& t, std::int64_t& begin, std::int64_t& end) {
  begin = std::max<std::int64_t>(t.row_begin, grid.y0);
  end = std::min<std::int64_t>(t.row_end, grid.y1);
}

// False when the triangle covers no row of an image `rows` high.
inline bool prepare(const Vertex& v0, const Vertex& v1, const Vertex& v2, std::uint32_t rows, Triangle& t) {
  t.top = to_point(v0);
  t.mid = to_point(v1);
  t.bot = to_point(v2);
  sort_by_y(t.top, t.mid, t.bot);
  t.height = t.bot.y - t.top.y;
  if (!(t.height > 0.0)) return false;  // also NaN
  t.row_begin = std::max<std::int64_t>(0, first_centre_from(t.top.y));
  t.row_end = std::min<std::int64_t>(rows, first_centre_from(t.bot.y));
  return t.row_begin < t.row_end;
}

// Where one row of a triangle meets its two edges. On a row the triangle
// covers (top.y <= yc < bot.y) neither edge is horizontal: the short edge
// taken is the one whose y range holds yc.
struct RowCut {
  double long_x;
  double long_s;
  const Point* short_start;
  const Point* short_end;
  double short_s;
};

// The x of the edge p -> q (p the upper end) at the row centre yc. Every
// triangle that has this edge computes the same value, so neighbours meet
// exactly.
[[gnu::always_inline]] inline double edge_x(const Point& p, const Point& q, double yc, double& s) {
  s = clamp01((yc - p.y) / (q.y - p.y));
  return p.x + s * (q.x - p.x);
}

[[gnu::always_inline]] inline RowCut cut_row(const Triangle& t, double yc) {
  RowCut cut;
  cut.long_x = edge_x(t.top, t.bot, yc, cut.long_s);
  if (t.mid.y > yc) {
    cut.short_start = &t.top;
    cut.short_end = &t.mid;
  } else {
    cut.short_start = &t.mid;
    cut.short_end = &t.bot;
  }
  (void)edge_x(*cut.short_start, *cut.short_end, yc, cut.short_s);
  return cut;
}

// The columns [begin, end) of row `row` from the first pixels whose centres
// lie at or right of a span's two ends (a centre on the left end is
// covered, one on the right end is not), limited to the image and to the
// pixels of that row that lie wholly inside its bytes.
[[gnu::always_inline]] inline bool columns_of(const Grid& grid, std::int64_t row, std::int64_t first_in,
                                              std::int64_t first_out, std::int64_t& begin, std::int64_t& end) {
  begin = std::max<std::int64_t>(grid.x0, first_in);
  end = std::min<std::int64_t>(std::min(grid.width, grid.x1), first_out);
  const std::uint64_t row_base = std::uint64_t(row) * grid.width;
  if (row_base >= grid.pixels) return false;
  end = std::min<std::int64_t>(end, std::int64_t(grid.pixels - row_base));
  return begin < end;
}

// The same from the span lo..hi itself.
[[gnu::always_inline]] inline bool columns(const Grid& grid, std::int64_t row, double lo, double hi,
                                           std::int64_t& begin, std::int64_t& end) {
  return columns_of(grid, row, first_centre_from(lo), first_centre_from(hi), begin, end);
}

template <class F>
void for_each_triangle(const Mesh& mesh, F&& draw) {
  const auto& idx = mesh.indices;
  const std::size_t n = mesh.vertices.size();
  for (std::size_t i = 0; i + 3 <= idx.size(); i += 3) {
    const std::uint32_t a = idx[i], b = idx[i + 1], c = idx[i + 2];
    if (a >= n || b >= n || c >= n) continue;
    draw(mesh.vertices[a], mesh.vertices[b], mesh.vertices[c]);
  }
}

// The span lo..hi of one row by the coverage rule's own arithmetic: this
// defines which columns a row covers, and every faster walk below must give
// the same columns.
[[gnu::always_inline]] inline void exact_row_bounds(const Triangle& t, std::int64_t row, double& lo, double& hi) {
  const RowCut cut = cut_row(t, double(row) + 0.5);
  const Point& s0 = *cut.short_start;
  const Point& s1 = *cut.short_end;
  const double xs = s0.x + cut.short_s * (s1.x - s0.x);
  lo = min_num(cut.long_x, xs);
  hi = max_num(cut.long_x, xs);
}

// The cheap walk. exact_row_bounds divides twice a row; the walk multiplies
// by each edge's slope instead, which moves x by a little, and keeps the
// columns exact by bounding that move.
//
// Take an edge p -> q met by a row at yc with p.y <= yc <= q.y, and
// dy = q.y - p.y, dx = q.x - p.x, d = yc - p.y computed as edge_x does; then
// r = d / dy lies in [0, 1]. With u = 2^-53, fl() a rounded result and each
// e below some |e| <= u: the exact form takes c = clamp01(fl(d / dy)), which
// is fl(r) as rounding keeps [0, 1], and x = fl(p.x + fl(c * dx)); the walk
// takes x' = fl(p.x + fl(d * fl(dx / dy))). Both products are r * dx times
// some (1 + e)^2, so they differ by at most 4.0002u|dx|, and
// |x - x'| <= 4.0002u|dx| + 2u(|p.x| + 1.0001|dx|) < 8u(|p.x| + |dx|). The
// walk takes the bound as kFastError * (|p.x| + |dx|), four times that, so
// that the rounding of the bound itself does not matter; with dx == 0 both
// forms give exactly p.x and the bound is 0.
//
// The rounding model needs no overflow and no underflow: the walk runs only
// where every coordinate lies within +-kFastLimit, and positions are floats,
// so every d, dx and p.x is 0 or at least 2^-149 in size; edges with
// |dy| < kFlat are left to the exact arithmetic.
//
// On a row, lo = min(x_long, x_short) lies in [min(x' - b), min(x' + b)]
// over the two edges' x' and bounds b (rounding to nearest never takes
// fl(x' - b) above the exact x, itself a double, nor fl(x' + b) below it),
// and hi likewise with max. The column a span end gives, ceil(fl(v - 0.5)),
// never decreases as v grows, so where both ends of an interval give the
// same column, so does the value inside it. Within +-kFastLimit nothing
// reaches the int32 limits that first_centre_from saturates at. Any other
// row takes exact_row_bounds. Each row meets the edges cut_row's own
// comparison picks.
constexpr double kFastLimit = 0x1p30;
constexpr double kFastError = 0x1p-48;

static_assert(std::is_same_v<decltype(Vec2::x), float>, "the cheap walk's bound needs float positions");

// One edge of a triangle as the cheap walk sees it: x' on a row at yc is
// px + (yc - py) * slope, within err of the exact x. A nearly horizontal
// edge is not walked (`exact`).
struct FastEdge {
  double px = 0.0;
  double py = 0.0;
  double slope = 0.0;
  double err = 0.0;
  bool exact = false;

  // The edge p -> q on rows with p.y <= yc <= q.y.
  FastEdge(const Point& p, const Point& q) : px(p.x), py(p.y) {
    if (!(std::abs(q.y - p.y) >= kFlat)) {
      exact = true;
      return;
    }
    const double dx = q.x - p.x;
    slope = dx / (q.y - p.y);
    err = dx == 0.0 ? 0.0 : (std::abs(p.x) + std::abs(dx)) * kFastError;
  }

  [[gnu::always_inline]] double x_at(double yc) const { return px + (yc - py) * slope; }
};

// ceil of a value well inside the range of int64.
[[gnu::always_inline]] inline std::int64_t ceil_small(double v) {
  const auto i = std::int64_t(v);
  return i + (double(i) < v);
}

// first_centre_from for values within +-kFastLimit.
[[gnu::always_inline]] inline std::int64_t first_centre_small(double v) { return ceil_small(v - 0.5); }

// Rows [first, end) of a triangle that all meet the same two edges.
struct Segment {
  FastEdge lng;
  FastEdge shrt;
  std::int64_t first;
  std::int64_t end;
};

// The first columns in and out of a row at yc by the cheap walk; false
// where the bounds leave them in doubt.
[[gnu::always_inline]] inline bool fast_row_ends(const Segment& s, double yc, std::int64_t& first_in,
                                                 std::int64_t& first_out) {
  const double xl = s.lng.x_at(yc), xs = s.shrt.x_at(yc);
  const double l0 = xl - s.lng.err, l1 = xl + s.lng.err, s0 = xs - s.shrt.err, s1 = xs + s.shrt.err;
  first_in = first_centre_small(std::min(l0, s0));
  if (first_centre_small(std::min(l1, s1)) != first_in) return false;
  first_out = first_centre_small(std::max(l0, s0));
  return first_centre_small(std::max(l1, s1)) == first_out;
}

inline bool fast_walk_fits(const Triangle& t) {
  const double c[] = {t.top.x, t.top.y, t.mid.x, t.mid.y, t.bot.x, t.bot.y};
  for (const double v : c) {
    if (!(std::abs(v) <= kFastLimit)) return false;
  }
  return true;
}

// The first row in [first, end) whose centre is at or below y (rows whose
// centre lies above y come first): from an estimate, corrected by the
// comparison itself.
inline std::int64_t first_row_from(double y, std::int64_t first, std::int64_t end) {
  const auto past = [&](std::int64_t row) { return !(y > double(row) + 0.5); };
  std::int64_t row = std::clamp<std::int64_t>(ceil_small(y - 0.5), first, end);
  while (row > first && past(row - 1)) --row;
  while (row < end && !past(row)) ++row;
  return row;
}

// Calls span(row, begin, end) for every row of covered columns of the
// triangle's rows [first_row, end_row), in row order: the columns of
// exact_row_bounds, mostly by the cheap walk.
template <class F>
void triangle_spans(const Grid& grid, const Triangle& t, std::int64_t first_row, std::int64_t end_row, F& span) {
  if (first_row >= end_row) return;
  const bool fast = fast_walk_fits(t);
  // Above the middle vertex, and from it down to the bottom one.
  const std::int64_t split = fast ? first_row_from(t.mid.y, first_row, end_row) : end_row;
  const FastEdge lng(t.top, t.bot);
  const Segment segments[] = {
      {lng, FastEdge(t.top, t.mid), first_row, split},
      {lng, FastEdge(t.mid, t.bot), split, end_row},
  };
  for (const Segment& s : segments) {
    const bool walk = fast && !s.lng.exact && !s.shrt.exact;
    for (std::int64_t row = s.first; row < s.end; ++row) {
      std::int64_t first_in, first_out;
      if (!walk || !fast_row_ends(s, double(row) + 0.5, first_in, first_out)) [[unlikely]] {
        double lo, hi;
        exact_row_bounds(t, row, lo, hi);
        first_in = first_centre_from(lo);
        first_out = first_centre_from(hi);
      }
      std::int64_t begin, end;
      if (columns_of(grid, row, first_in, first_out, begin, end)) span(row, begin, end);
    }
  }
}

// Calls span(row, begin, end) for every row of covered columns of every
// triangle of the mesh, in triangle order.
template <class F>
void for_each_span(const Grid& grid, const Mesh& mesh, F&& span) {
  for_each_triangle(mesh, [&](const Vertex& v0, const Vertex& v1, const Vertex& v2) {
    Triangle t;
    if (!prepare(v0, v1, v2, grid.height, t)) return;
    std::int64_t first_row, end_row;
    window_rows(grid, t, first_row, end_row);
    triangle_spans(grid, t, first_row, end_row, span);
  });
}

// Where the pixels of an ImageView lie in its buffer (see ImageView).
struct Layout {
  std::int64_t left;
  std::int64_t top;
  std::size_t stride;

  [[gnu::always_inline]] std::size_t at(std::int64_t row, std::int64_t col) const {
    return std::size_t(row - top) * stride + std::size_t(col - left);
  }
};

inline Layout layout_of(const ImageView& image) {
  return {image.left, image.top, image.stride != 0 ? image.stride : image.width};
}

inline Grid grid_of(const ImageView& image) {
  const Layout at = layout_of(image);
  if (at.left == 0 && at.top == 0 && at.stride == image.width) {
    return {image.width, image.height, image.rgba.size() / 4, image.x0, image.y0, image.x1, image.y1};
  }
  // A buffer holding a box of the image: the window is kept to the rows and
  // columns the buffer holds whole, so every pixel it lets through lies in
  // the buffer.
  if (at.stride == 0) return {image.width, image.height, 0};
  const std::uint64_t rows = image.rgba.size() / 4 / at.stride;
  const auto limit = [](std::uint64_t v) { return std::uint32_t(std::min<std::uint64_t>(v, UINT32_MAX)); };
  return {image.width,
          image.height,
          std::size_t(image.width) * image.height,
          std::max(image.x0, image.left),
          std::max(image.y0, image.top),
          std::min(image.x1, limit(std::uint64_t(image.left) + at.stride)),
          std::min(image.y1, limit(image.top + rows))};
}

}  // namespace vorlux::render::raster_detail
