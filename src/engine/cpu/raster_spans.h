// The coverage walk shared by the software rasteriser's drawing functions:
// triangles sorted and cut row by row into spans of covered columns, by the
// generous coverage rule of raster.h. Internal to engine/cpu.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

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

// The columns [begin, end) of row `row` from the span lo..hi, limited to the
// image and to the pixels of that row that lie wholly inside its bytes.
[[gnu::always_inline]] inline bool columns(const Grid& grid, std::int64_t row, double lo, double hi,
                                           std::int64_t& begin, std::int64_t& end) {
  begin = std::max<std::int64_t>(grid.x0, floor_i32(lo));
  end = std::min<std::int64_t>(std::min(grid.width, grid.x1), ceil_i32(hi) + 1);
  const std::uint64_t row_base = std::uint64_t(row) * grid.width;
  if (row_base >= grid.pixels) return false;
  end = std::min<std::int64_t>(end, std::int64_t(grid.pixels - row_base));
  return begin < end;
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


// Calls span(row, begin, end) for every row of covered columns of every
// triangle of the mesh, in triangle order.
template <class F>
void for_each_span(const Grid& grid, const Mesh& mesh, F&& span) {
  for_each_triangle(mesh, [&](const Vertex& v0, const Vertex& v1, const Vertex& v2) {
    Triangle t;
    if (!prepare(v0, v1, v2, grid.height, t)) return;
    std::int64_t first_row, end_row;
    window_rows(grid, t, first_row, end_row);
    for (std::int64_t row = first_row; row < end_row; ++row) {
      const RowCut cut = cut_row(t, double(row) + 0.5);
      double lo = cut.long_x, hi = cut.long_x;
      if (cut.short_flat) {
        lo = min_num(lo, min_num(cut.short_start->x, cut.short_end->x));
        hi = max_num(hi, max_num(cut.short_start->x, cut.short_end->x));
      } else {
        const double xs = cut.short_start->x + cut.short_s * (cut.short_end->x - cut.short_start->x);
        lo = min_num(lo, xs);
        hi = max_num(hi, xs);
      }
      std::int64_t begin, end;
      if (!columns(grid, row, lo, hi, begin, end)) continue;
      span(row, begin, end);
    }
  });
}

inline Grid grid_of(const ImageView& image) {
  return {image.width, image.height, image.rgba.size() / 4, image.x0, image.y0, image.x1, image.y1};
}

}  // namespace vorlux::render::raster_detail
