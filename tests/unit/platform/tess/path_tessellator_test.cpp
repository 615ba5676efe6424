/*
 * Fills paths through fill_path and judges the triangles that come out by their area and by which
 * points they cover. A collecting sink stands at the receiving end, counts how each fill begins
 * and finishes, and can refuse vertices. This way the tests do not depend on how a shape is cut
 * into triangles. They cover both fill rules, curve flattening, empty and bad input, refusal in
 * mid-fill and use from several threads.
 */
#include "platform/tess/path_tessellator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace vorlux::platform {
namespace {

// Collects the tessellation and answers point-in-fill questions.
class CollectSink final : public FillSink {
 public:
  // A small limit makes add_vertex refuse, which is how a test provokes an aborted fill.
  explicit CollectSink(std::size_t max_vertices = 1u << 20) : max_(max_vertices) {}
  void begin_geometry() override { ++begins; }
  std::optional<std::uint32_t> add_vertex(float x, float y) override {
    if (xs.size() >= max_) return std::nullopt;
    xs.push_back(x);
    ys.push_back(y);
    return std::uint32_t(xs.size() - 1);
  }
  void add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) override {
    tris.insert(tris.end(), {a, b, c});
  }
  void end_geometry() override { ++ends; }
  void abort_geometry() override { ++aborts; }

  double area() const {
    double sum = 0;
    // Absolute values make the winding of a triangle irrelevant. The sum equals the filled area
    // only while triangles do not overlap, so an overlap shows up as too much area.
    for (std::size_t i = 0; i < tris.size(); i += 3) sum += std::abs(signed_area(i));
    return sum;
  }
  // Inside any triangle, edges included.
  bool covers(double x, double y) const {
    for (std::size_t i = 0; i < tris.size(); i += 3) {
      const double ax = xs[tris[i]], ay = ys[tris[i]], bx = xs[tris[i + 1]], by = ys[tris[i + 1]],
                   cx = xs[tris[i + 2]], cy = ys[tris[i + 2]];
      const double d1 = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
      const double d2 = (cx - bx) * (y - by) - (cy - by) * (x - bx);
      const double d3 = (ax - cx) * (y - cy) - (ay - cy) * (x - cx);
      // Each d tells on which side of one edge the point lies. Mixed signs mean outside; zero
      // counts for neither side, so points on an edge are covered whichever way the triangle
      // winds.
      const bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
      if (!(neg && pos)) return true;
    }
    return false;
  }

  std::vector<float> xs, ys;
  std::vector<std::uint32_t> tris;
  int begins = 0, ends = 0, aborts = 0;

 private:
  double signed_area(std::size_t i) const {
    const double ax = xs[tris[i]], ay = ys[tris[i]], bx = xs[tris[i + 1]], by = ys[tris[i + 1]],
                 cx = xs[tris[i + 2]], cy = ys[tris[i + 2]];
    return ((bx - ax) * (cy - ay) - (cx - ax) * (by - ay)) / 2;
  }
  std::size_t max_;
};

Path square(float x0, float y0, float size) {
  PathBuilder b;
  b.begin(x0, y0);
  b.line_to(x0 + size, y0);
  b.line_to(x0 + size, y0 + size);
  b.line_to(x0, y0 + size);
  b.close();
  return b.build();
}

// A five-pointed star drawn as one self-intersecting contour.
Path star(double r) {
  PathBuilder b;
  for (int i = 0; i < 5; ++i) {
    // Steps of 144 degrees visit every second point of a pentagon, so the edges cross. The first
    // point is at (100, 100 - r).
    const double angle = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
    const float x = float(100 + r * std::cos(angle)), y = float(100 + r * std::sin(angle));
    if (i == 0) {
      b.begin(x, y);
    } else {
      b.line_to(x, y);
    }
  }
  b.close();
  return b.build();
}

TEST(PathTessellator, SquareBecomesTrianglesOnItsCorners) {
  CollectSink sink;
  ASSERT_EQ(fill_path(square(0, 0, 100), {0.5f, FillRule::EvenOdd}, sink), TessStatus::Ok);
  EXPECT_EQ(sink.begins, 1);
  EXPECT_EQ(sink.ends, 1);
  EXPECT_EQ(sink.tris.size() % 3, 0u);
  // Exact, because the corners are whole numbers that floats hold without rounding.
  EXPECT_DOUBLE_EQ(sink.area(), 10000.0);
  for (std::size_t i = 0; i < sink.xs.size(); ++i) {
    EXPECT_TRUE(sink.xs[i] == 0 || sink.xs[i] == 100);
    EXPECT_TRUE(sink.ys[i] == 0 || sink.ys[i] == 100);
  }
}

TEST(PathTessellator, StarUnderBothFillRules) {
  const Path path = star(80);
  CollectSink odd, nonzero;
  ASSERT_EQ(fill_path(path, {0.5f, FillRule::EvenOdd}, odd), TessStatus::Ok);
  ASSERT_EQ(fill_path(path, {0.5f, FillRule::NonZero}, nonzero), TessStatus::Ok);
  // The contour runs twice around the centre: an even count, so a hole under even-odd, but not
  // zero, so filled under the other rule.
  EXPECT_FALSE(odd.covers(100, 100));  // the pentagon in the middle is a hole
  EXPECT_TRUE(nonzero.covers(100, 100));
  EXPECT_TRUE(odd.covers(100, 30));  // inside the top point
  EXPECT_TRUE(nonzero.covers(100, 30));
  EXPECT_GT(nonzero.area(), odd.area());
  // The crossings became vertices of their own.
  EXPECT_GT(odd.xs.size(), 5u);
}

TEST(PathTessellator, OverlappingSubPaths) {
  PathBuilder b;
  // The squares span 0 to 100 and 50 to 150 and share 5000 units of area. Even-odd drops the
  // shared part and leaves 10000; non-zero counts it once and gives 15000.
  for (const float x0 : {0.0f, 50.0f}) {
    b.begin(x0, 0);
    b.line_to(x0 + 100, 0);
    b.line_to(x0 + 100, 100);
    b.line_to(x0, 100);
    b.close();
  }
  const Path path = b.build();
  CollectSink odd, nonzero;
  ASSERT_EQ(fill_path(path, {0.5f, FillRule::EvenOdd}, odd), TessStatus::Ok);
  ASSERT_EQ(fill_path(path, {0.5f, FillRule::NonZero}, nonzero), TessStatus::Ok);
  EXPECT_DOUBLE_EQ(odd.area(), 10000.0);
  EXPECT_DOUBLE_EQ(nonzero.area(), 15000.0);
}

TEST(PathTessellator, CurvesAreFlattenedWithinTheTolerance) {
  // A parabolic segment: (0, 0) -> control (100, 200) -> (200, 0), closed by its chord.
  for (const float tolerance : {0.5f, 0.1f, 0.01f}) {
    PathBuilder b;
    b.begin(0, 0);
    b.quadratic_to(100, 200, 200, 0);
    b.close();
    CollectSink sink;
    ASSERT_EQ(fill_path(b.build(), {tolerance, FillRule::EvenOdd}, sink), TessStatus::Ok);
    // The end points are left out, since there the curve meets its own chord.
    for (int i = 1; i < 200; ++i) {
      const double t = i / 200.0;
      const double x = 2 * (1 - t) * t * 100 + t * t * 200, y = 2 * (1 - t) * t * 200;
      // The curve's normal, pointing away from the chord.
      const double tx = 200 - 0.0, ty = 400 * (1 - 2 * t);
      const double len = std::hypot(tx, ty);
      const double nx = ty / len, ny = -tx / len;
      // tx is 200, so ny is negative and out is -1. At t = 0.5 the curve is at (100, 100) and the
      // outward direction is (0, 1).
      const double out = ny > 0 ? 1.0 : -1.0;
      // Flattening may cut inside the curve by at most the tolerance, so a point just deeper than
      // that must be covered.
      EXPECT_TRUE(sink.covers(x - out * nx * tolerance * 1.01, y - out * ny * tolerance * 1.01))
          << "tolerance " << tolerance << " t " << t;
      // Chords of this curve lie on its inner side, so nothing beyond the curve may be filled.
      EXPECT_FALSE(sink.covers(x + out * nx * 1e-3, y + out * ny * 1e-3)) << "tolerance " << tolerance << " t " << t;
    }
  }
}

TEST(PathTessellator, SegmentCountMeetsTheTolerance) {
  for (const double tol : {0.5, 0.1, 0.01}) {
    // Here p0 - 2c + p2 is (0, -400), hence the 400 below. For 0.5 the count is 15: 100 / 225 is
    // about 0.44, while 14 segments would give 0.51.
    const std::uint32_t n = quadratic_segments(0, 0, 100, 200, 200, 0, tol);
    // Each chord's worst distance is at its middle: |p0 - 2c + p2| / (4 n^2).
    const double worst = 400.0 / (4.0 * n * n);
    EXPECT_LE(worst, tol);
    // One segment fewer would miss the tolerance, so the count is also the smallest that works.
    EXPECT_GT(400.0 / (4.0 * (n - 1) * (n - 1)), tol);
  }
  EXPECT_EQ(quadratic_segments(0, 0, 5, 0, 10, 0, 0.5), 1u);  // straight
  // A huge control point is capped instead of asking for an enormous number of segments.
  EXPECT_EQ(quadratic_segments(0, 0, 1e30, 1e30, 10, 0, 0.01), 1024u);
}

TEST(PathTessellator, EmptyAndDegeneratePathsGiveNothing) {
  CollectSink empty;
  EXPECT_EQ(fill_path(PathBuilder().build(), {}, empty), TessStatus::Ok);
  EXPECT_TRUE(empty.xs.empty());
  PathBuilder b;
  b.begin(0, 0);
  b.line_to(10, 10);
  b.close();
  CollectSink line;
  EXPECT_EQ(fill_path(b.build(), {}, line), TessStatus::Ok);
  // A line drawn there and back encloses nothing, which is a success without triangles and not an
  // error.
  EXPECT_TRUE(line.tris.empty());
}

TEST(PathTessellator, RefusedVertexAbortsTheFill) {
  // A square needs four vertices, so the third is refused. The fill must then finish with an abort
  // in place of an end.
  CollectSink sink(2);
  EXPECT_EQ(fill_path(square(0, 0, 10), {}, sink), TessStatus::TooManyVertices);
  EXPECT_EQ(sink.aborts, 1);
  EXPECT_EQ(sink.ends, 0);
  // The tessellator is usable again afterwards.
  CollectSink again;
  EXPECT_EQ(fill_path(square(0, 0, 10), {}, again), TessStatus::Ok);
  EXPECT_DOUBLE_EQ(again.area(), 100.0);
}

TEST(PathTessellator, NonFiniteCoordinateIsABadPath) {
  CollectSink sink;
  EXPECT_EQ(fill_path(square(0, 0, std::numeric_limits<float>::infinity()), {}, sink), TessStatus::BadPath);
  // The path is rejected before any vertex reaches the sink.
  EXPECT_TRUE(sink.xs.empty());
}

TEST(PathTessellator, OneTessellatorPerThread) {
  const Path path = star(50);
  CollectSink reference;
  ASSERT_EQ(fill_path(path, {0.5f, FillRule::NonZero}, reference), TessStatus::Ok);
  // Sized before the threads start, so each one writes its own element and the storage does not
  // move.
  std::vector<double> areas(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < areas.size(); ++t) {
    threads.emplace_back([&, t] {
      double sum = 0;
      for (int i = 0; i < 50; ++i) {
        CollectSink sink;
        // A failed fill adds nothing, which pulls the average below the reference and fails the
        // comparison.
        if (fill_path(path, {0.5f, FillRule::NonZero}, sink) == TessStatus::Ok) sum += sink.area();
      }
      areas[t] = sum / 50;
    });
  }
  for (auto& th : threads) th.join();
  for (const double a : areas) EXPECT_DOUBLE_EQ(a, reference.area());
}

}  // namespace
}  // namespace vorlux::platform
