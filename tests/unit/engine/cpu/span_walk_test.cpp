// The coverage walk's columns, row by row, against the plain arithmetic of
// the coverage rule (two divisions a row and every pixel centre compared
// with the span, kept here as the reference): the walk must give the same
// spans for every triangle, whatever its coordinates, on every grid and
// window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/cpu/raster_spans.h"

namespace vorlux::render::raster_detail {
namespace {

using Span = std::tuple<std::int64_t, std::int64_t, std::int64_t>;

// The rule taken literally: a row whose centre yc has top.y <= yc < bot.y
// meets the long edge and the short edge whose y range holds yc, and covers
// the pixels whose centre xc has lo <= xc < hi.
namespace reference {

double clamp01(double s) {
  if (s < 0.0) return 0.0;
  if (s > 1.0) return 1.0;
  return s;
}
double min_num(double a, double b) { return a != a ? b : (b < a ? b : a); }
double max_num(double a, double b) { return a != a ? b : (b > a ? b : a); }

double edge_x(const Point& p, const Point& q, double yc) {
  return p.x + clamp01((yc - p.y) / (q.y - p.y)) * (q.x - p.x);
}

std::vector<Span> spans(const Grid& grid, const Vertex& a, const Vertex& b, const Vertex& c) {
  std::vector<Span> out;
  Point top = to_point(a), mid = to_point(b), bot = to_point(c);
  sort_by_y(top, mid, bot);
  for (std::int64_t row = grid.y0; row < std::min(grid.height, grid.y1); ++row) {
    const double yc = double(row) + 0.5;
    if (!(top.y <= yc && yc < bot.y)) continue;
    const double long_x = edge_x(top, bot, yc);
    const double short_x = mid.y > yc ? edge_x(top, mid, yc) : edge_x(mid, bot, yc);
    const double lo = min_num(long_x, short_x), hi = max_num(long_x, short_x);
    const std::uint64_t row_base = std::uint64_t(row) * grid.width;
    std::int64_t begin = -1, end = -1;
    for (std::int64_t col = grid.x0; col < std::min(grid.width, grid.x1); ++col) {
      const double xc = double(col) + 0.5;
      if (row_base + std::uint64_t(col) >= grid.pixels || !(lo <= xc && xc < hi)) continue;
      if (begin < 0) begin = col;
      end = col + 1;
    }
    if (begin >= 0) out.emplace_back(row, begin, end);
  }
  return out;
}

}  // namespace reference

struct Tri {
  float x[3];
  float y[3];
};

Vertex vtx(float x, float y) { return {{}, {x, y}, {}}; }

std::vector<Span> walked(const Grid& grid, const Tri& t) {
  Mesh mesh;
  for (int i = 0; i < 3; ++i) mesh.vertices.push_back(vtx(t.x[i], t.y[i]));
  mesh.indices = {0, 1, 2};
  std::vector<Span> out;
  for_each_span(grid, mesh, [&](std::int64_t row, std::int64_t begin, std::int64_t end) {
    out.emplace_back(row, begin, end);
  });
  return out;
}

std::string describe(const Tri& t) {
  std::string s;
  for (int i = 0; i < 3; ++i) s += "(" + std::to_string(t.x[i]) + ", " + std::to_string(t.y[i]) + ") ";
  return s;
}

// Grids of 64x48: the whole image, a window, and a buffer too short for its
// last rows (and so for the lower part of its last whole row).
const Grid kGrids[] = {
    {64, 48, 64 * 48},
    {64, 48, 64 * 48, 5, 3, 41, 30},
    {64, 48, 64 * 40 + 17},
};

// The number of triangles whose spans differ, reporting the first few.
int mismatches(const std::vector<Tri>& tris) {
  int bad = 0;
  for (const Grid& grid : kGrids) {
    for (const Tri& t : tris) {
      // Every order of the three corners: prepare keeps equal heights in
      // their given order.
      for (const auto& order : {std::array{0, 1, 2}, std::array{1, 2, 0}, std::array{2, 0, 1}, std::array{0, 2, 1}}) {
        Tri o;
        for (int i = 0; i < 3; ++i) o.x[i] = t.x[order[i]], o.y[i] = t.y[order[i]];
        const Vertex a = vtx(o.x[0], o.y[0]), b = vtx(o.x[1], o.y[1]), c = vtx(o.x[2], o.y[2]);
        if (walked(grid, o) == reference::spans(grid, a, b, c)) continue;
        if (++bad <= 5) ADD_FAILURE() << "spans differ for " << describe(o) << "on a " << grid.width << "x" << grid.height
                                      << " grid, window x0 " << grid.x0;
      }
    }
  }
  return bad;
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SpanWalk, ChosenTrianglesGiveTheReferenceSpans) {
  const std::vector<Tri> tris = {
      // Integer and half-integer corners, rows through corners and corners
      // on row centres.
      {{10, 20, 12}, {5, 5, 30}},
      {{10.5f, 20.5f, 12.5f}, {4.5f, 9.5f, 30.5f}},
      {{0, 63, 0}, {0, 0, 47}},
      {{0, 64, 64}, {0, 0, 48}},
      {{3, 3, 9}, {2, 20, 11}},   // a vertical edge on an integer column
      {{3.5f, 3.5f, 9}, {2, 20, 20}},
      {{7, 30, 18}, {7.5f, 7.5f, 19.5f}},
      // Near-horizontal, horizontal and degenerate.
      {{1, 60, 30}, {10, 10.0000001f, 40}},
      {{1, 60, 30}, {10, 10, 40}},
      {{1, 60, 30}, {40, 40, 10}},
      {{-5, 70, 30}, {20.5f, 20.5f, 20.75f}},
      {{1, 60, 30}, {10, 11, 10.5f}},
      {{5, 5, 5}, {5, 15, 25}},
      {{5, 5, 5}, {5, 5, 5}},
      {{2, 12, 22}, {2, 12, 22}},  // collinear
      {{10, 10.00001f, 10.00002f}, {0.25f, 20, 40}},
      // Outside the image on every side, and through its corners.
      {{-30, -2, -10}, {3, 20, 40}},
      {{-30, -0.5f, -10}, {3, 20, 40}},
      {{-30, 0, -10}, {3, 20, 40}},
      {{60, 90, 100}, {-10, 10, 60}},
      {{-20, 90, 30}, {-20, -5, 70}},
      // Huge, infinite and not-a-number corners.
      {{1e9f, -1e9f, 30}, {0, 40, 20}},
      {{1.0737418e9f, 1.0737419e9f, 2}, {1, 30, 15}},
      {{3e38f, -3e38f, 30}, {0, 40, 20}},
      {{10, 20, 30}, {-3e38f, 3e38f, 20}},
      {{kInf, 20, 30}, {0, 40, 20}},
      {{-kInf, 20, 30}, {0, 40, 20}},
      {{10, 20, 30}, {0, kInf, 20}},
      {{kNaN, 20, 30}, {0, 40, 20}},
      {{10, 20, 30}, {0, kNaN, 20}},
      {{10, 20, 1e-30f}, {1e-30f, 40, 20}},
      {{1e-45f, 20, 30}, {0, 40, 1e-45f}},
  };
  EXPECT_EQ(mismatches(tris), 0);
}

// Corners drawn at random on lattices that put edges through pixel
// boundaries (integers, halves, twips, 1/64) and anywhere at all, at every
// scale from slivers to triangles far larger than the image.
TEST(SpanWalk, RandomTrianglesGiveTheReferenceSpans) {
  std::mt19937 rng(20260101);
  std::uniform_real_distribution<float> pos(-16.0f, 80.0f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float steps[] = {1.0f, 0.5f, 0.05f, 1.0f / 64, 0.0f};
  const float sizes[] = {0.3f, 3.0f, 40.0f, 1e4f, 1e9f};
  std::vector<Tri> tris;
  for (int i = 0; i < 6000; ++i) {
    const float step = steps[i % 5], size = sizes[(i / 5) % 5];
    Tri t;
    const float cx = pos(rng), cy = pos(rng);
    for (int k = 0; k < 3; ++k) {
      float x = cx + (unit(rng) - 0.5f) * size, y = cy + (unit(rng) - 0.5f) * size;
      if (step > 0) x = std::round(x / step) * step, y = std::round(y / step) * step;
      t.x[k] = x, t.y[k] = y;
    }
    // Slivers: one corner moved next to another, or onto its row or column.
    if (i % 7 == 0) t.y[2] = t.y[0] + (unit(rng) < 0.5f ? 0.0f : 1e-6f);
    if (i % 11 == 0) t.x[2] = t.x[1];
    tris.push_back(t);
  }
  EXPECT_EQ(mismatches(tris), 0);
}

}  // namespace
}  // namespace vorlux::render::raster_detail
