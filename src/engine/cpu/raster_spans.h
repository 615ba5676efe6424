// The coverage walk shared by the software rasteriser's drawing functions:
// triangles sorted and cut row by row into spans of covered columns, by the
// generous coverage rule of raster.h. Internal to engine/cpu.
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

// Triangles shorter than this draw nothing.
constexpr double kMinHeight = 0.5;
// Edges whose ends differ by less than this in y count as horizontal; spans
// narrower than it sample their left end.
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

inline std::int64_t ceil_i32(double v) { return saturate_cast<std::int32_t>(std::ceil(v)); }
inline std::int64_t floor_i32(double v) { return saturate_cast<std::int32_t>(std::floor(v)); }

// Sorts three points by ascending y, keeping the given order among equals.
inline void sort_by_y(Point& a, Point& b, Point& c) {
  if (b.y < a.y) std::swap(a, b);
  if (c.y < b.y) {
    std::swap(b, c);
    if (b.y < a.y) std::swap(a, b);
  }
}

// A triangle prepared for row scanning.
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
  if (t.height < kMinHeight) return false;
  t.row_begin = std::max<std::int64_t>(0, ceil_i32(t.top.y));
  t.row_end = std::min<std::int64_t>(rows, ceil_i32(t.bot.y) + 1);
  return t.row_begin < t.row_end;
}

// Where one row of a triangle meets its two edges.
struct RowCut {
  double long_x;
  double long_s;
  const Point* short_start;
  const Point* short_end;
  double short_s;
  bool short_flat;
};

[[gnu::always_inline]] inline RowCut cut_row(const Triangle& t, double yc) {
  RowCut cut;
  cut.long_s = clamp01((yc - t.top.y) / t.height);
  cut.long_x = t.top.x + cut.long_s * (t.bot.x - t.top.x);
  if (t.mid.y > yc) {
    cut.short_start = &t.top;
    cut.short_end = &t.mid;
  } else {
    cut.short_start = &t.mid;
    cut.short_end = &t.bot;
  }
  const double dy = cut.short_end->y - cut.short_start->y;
  cut.short_flat = std::abs(dy) < kFlat;
  cut.short_s = cut.short_flat ? 0.0 : clamp01((yc - cut.short_start->y) / dy);
  return cut;
}

// The columns [begin, end) of row `row` from the floor of a span's left end
// and the ceiling of its right end, limited to the image and to the pixels of
// that row that lie wholly inside its bytes.
[[gnu::always_inline]] inline bool columns_of(const Grid& grid, std::int64_t row, std::int64_t floor_lo,
                                              std::int64_t ceil_hi, std::int64_t& begin, std::int64_t& end) {
  begin = std::max<std::int64_t>(grid.x0, floor_lo);
  end = std::min<std::int64_t>(std::min(grid.width, grid.x1), ceil_hi + 1);
  const std::uint64_t row_base = std::uint64_t(row) * grid.width;
  if (row_base >= grid.pixels) return false;
  end = std::min<std::int64_t>(end, std::int64_t(grid.pixels - row_base));
  return begin < end;
}

// The same from the span lo..hi itself.
[[gnu::always_inline]] inline bool columns(const Grid& grid, std::int64_t row, double lo, double hi,
                                           std::int64_t& begin, std::int64_t& end) {
  return columns_of(grid, row, floor_i32(lo), ceil_i32(hi), begin, end);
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
  lo = cut.long_x, hi = cut.long_x;
  if (cut.short_flat) {
    lo = min_num(lo, min_num(cut.short_start->x, cut.short_end->x));
    hi = max_num(hi, max_num(cut.short_start->x, cut.short_end->x));
  } else {
    const double xs = cut.short_start->x + cut.short_s * (cut.short_end->x - cut.short_start->x);
    lo = min_num(lo, xs);
    hi = max_num(hi, xs);
  }
}

// The cheap walk. exact_row_bounds divides twice a row; the walk multiplies
// by each edge's slope instead, which moves x by a little, and keeps the
// columns exact by bounding that move.
//
// Take an edge p -> q met by a row at yc with p.y <= yc <= q.y, and
// dy = q.y - p.y, dx = q.x - p.x, d = yc - p.y computed as cut_row does; then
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
// Rows below the bottom vertex (yc > bot.y) meet the long edge and the lower
// short edge. There fl(yc - p.y) >= fl(dy) by monotone rounding, so c is
// exactly 1 and x is fl(p.x + dx) on both edges: the walk takes those values
// themselves, with no bound.
//
// The rounding model needs no overflow and no underflow: the walk runs only
// where every coordinate lies within +-kFastLimit, and positions are floats,
// so every d, dx and p.x is 0 or at least 2^-149 in size and |dy| >= kFlat.
//
// On a row, lo = min(x_long, x_short) lies in [min(x' - b), min(x' + b)]
// over the two edges' x' and bounds b (rounding to nearest never takes
// fl(x' - b) above the exact x, itself a double, nor fl(x' + b) below it),
// and hi likewise with max. Where both ends of lo's interval truncate to the
// same integer, so does lo, and max(grid.x0, floor(lo)) is
// max(grid.x0, trunc(lo)) since grid.x0 >= 0 (the two differ only below 0);
// where both ends of hi's interval have the same ceiling, that is ceil(hi).
// Within +-kFastLimit neither reaches the int32 limits that floor_i32 and
// ceil_i32 saturate at. Any other row takes exact_row_bounds. Each row meets
// the edges cut_row's own comparison picks.
constexpr double kFastLimit = 0x1p30;
constexpr double kFastError = 0x1p-48;

static_assert(std::is_same_v<decltype(Vec2::x), float>, "the cheap walk's bound needs float positions");

// One edge of a triangle as the cheap walk sees it: x' on a row at yc is
// px + (yc - py) * slope, within err of the exact x. An edge taken as
// horizontal (or a row below the triangle) has slope 0 and no error; a
// horizontal one also widens the row to [flat_lo, flat_hi], both its ends.
struct FastEdge {
  double px = 0.0;
  double py = 0.0;
  double slope = 0.0;
  double err = 0.0;
  double flat_lo = HUGE_VAL;
  double flat_hi = -HUGE_VAL;

  // The edge p -> q on rows with p.y <= yc <= q.y, or on rows below q when
  // `below`.
  FastEdge(const Point& p, const Point& q, bool below) : px(p.x), py(p.y) {
    if (std::abs(q.y - p.y) < kFlat) {
      flat_lo = std::min(p.x, q.x);
      flat_hi = std::max(p.x, q.x);
      return;
    }
    const double dx = q.x - p.x;
    if (below) {
      px = p.x + dx;
      return;
    }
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

// Rows [first, end) of a triangle that all meet the same two edges.
struct Segment {
  FastEdge lng;
  FastEdge shrt;
  std::int64_t first;
  std::int64_t end;
};

// The floor of lo (or, below 0, its truncation) and the ceiling of hi of a
// row at yc by the cheap walk; false where the bounds leave them in doubt.
// hi's interval lies within one (t, t + 1) where both ends truncate to t and
// the lower one exceeds t (which puts it above 0); otherwise only an end that
// is exactly an integer, or a row ending at or left of -1, whose columns are
// none whatever its ceiling, is known.
[[gnu::always_inline]] inline bool fast_row_ends(const Segment& s, double yc, std::int64_t& floor_lo,
                                                 std::int64_t& ceil_hi) {
  const double xl = s.lng.x_at(yc), xs = s.shrt.x_at(yc);
  const double l0 = xl - s.lng.err, l1 = xl + s.lng.err, s0 = xs - s.shrt.err, s1 = xs + s.shrt.err;
  const double lo_min = std::min(std::min(l0, s0), s.shrt.flat_lo);
  const double lo_max = std::min(std::min(l1, s1), s.shrt.flat_lo);
  const double hi_min = std::max(std::max(l0, s0), s.shrt.flat_hi);
  const double hi_max = std::max(std::max(l1, s1), s.shrt.flat_hi);
  floor_lo = std::int64_t(lo_min);
  if (std::int64_t(lo_max) != floor_lo) return false;
  const std::int64_t hi_trunc = std::int64_t(hi_max);
  const double at = double(hi_trunc);
  if (hi_min > at && std::int64_t(hi_min) == hi_trunc) [[likely]] {
    ceil_hi = hi_trunc + 1;
    return true;
  }
  // An end known to be exactly an integer, and a row wholly left of 0.
  ceil_hi = hi_trunc;
  if (hi_min == at && hi_max == at) return true;
  ceil_hi = -1;
  return hi_max <= -1.0;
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
inline std::int64_t first_row_from(double y, bool at_or_below, std::int64_t first, std::int64_t end) {
  const auto past = [&](std::int64_t row) {
    const double yc = double(row) + 0.5;
    return at_or_below ? !(y > yc) : yc > y;
  };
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
  // Above the middle vertex, down to the bottom one, and below it.
  std::int64_t split = end_row, below = end_row;
  if (fast) {
    split = first_row_from(t.mid.y, true, first_row, end_row);
    below = first_row_from(t.bot.y, false, split, end_row);
  }
  const FastEdge lng(t.top, t.bot, false);
  const Segment segments[] = {
      {lng, FastEdge(t.top, t.mid, false), first_row, split},
      {lng, FastEdge(t.mid, t.bot, false), split, below},
      {FastEdge(t.top, t.bot, true), FastEdge(t.mid, t.bot, true), below, end_row},
  };
  for (const Segment& s : segments) {
    for (std::int64_t row = s.first; row < s.end; ++row) {
      std::int64_t floor_lo, ceil_hi;
      if (!fast || !fast_row_ends(s, double(row) + 0.5, floor_lo, ceil_hi)) [[unlikely]] {
        double lo, hi;
        exact_row_bounds(t, row, lo, hi);
        floor_lo = floor_i32(lo);
        ceil_hi = ceil_i32(hi);
      }
      std::int64_t begin, end;
      if (columns_of(grid, row, floor_lo, ceil_hi, begin, end)) span(row, begin, end);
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

inline Grid grid_of(const ImageView& image) {
  return {image.width, image.height, image.rgba.size() / 4, image.x0, image.y0, image.x1, image.y1};
}

}  // namespace vorlux::render::raster_detail
