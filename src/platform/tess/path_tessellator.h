// The path tessellator: closed sub-paths of lines and quadratic curves, filled
// under the even-odd or the non-zero rule into triangles. Self-intersections
// and overlapping sub-paths are always resolved (crossings become vertices).
//
// fill_path() uses one tessellator per calling thread, created on first use
// and released when the thread ends; any thread may call it, but a sink must
// not call fill_path() again from inside its callbacks.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vorlux::platform {

// A built path: the sub-paths in the order they were begun.
class Path {
 public:
  enum class Verb : std::uint8_t { Begin, Line, Quad, Close };
  struct Point {
    float x;
    float y;
  };

  const std::vector<Verb>& verbs() const { return verbs_; }
  // Begin and Line take one point, Quad two (control, end), Close none.
  const std::vector<Point>& points() const { return points_; }
  bool empty() const { return verbs_.empty(); }

 private:
  friend class PathBuilder;
  std::vector<Verb> verbs_;
  std::vector<Point> points_;
};

// Builds a Path. A sub-path still open at build() or at the next begin() is
// closed with a straight line, as every fill is closed.
class PathBuilder {
 public:
  void begin(float x, float y);
  void line_to(float x, float y);
  void quadratic_to(float cx, float cy, float x, float y);
  void close();
  Path build();

 private:
  Path path_;
  bool open_ = false;
};

enum class FillRule : std::uint8_t { EvenOdd, NonZero };

struct FillOptions {
  // Largest distance, in path units, between a curve and its flattened form.
  float tolerance = 0.1f;
  FillRule rule = FillRule::EvenOdd;
};

enum class TessStatus : std::uint8_t {
  Ok,
  TooManyVertices,  // the sink refused a vertex
  BadPath,          // a coordinate is not finite
  Failed,           // the tessellator gave up (out of memory, internal error)
};

// Receives the tessellation: begin_geometry, then add_vertex and add_triangle
// calls (a triangle only names indices the sink returned), then end_geometry
// on success or abort_geometry on failure. add_vertex and add_triangle may
// throw std::bad_alloc, which fails the fill; nothing else may be thrown.
class FillSink {
 public:
  virtual ~FillSink() = default;
  virtual void begin_geometry() = 0;
  // The new vertex's index, or none when the sink holds too many.
  virtual std::optional<std::uint32_t> add_vertex(float x, float y) = 0;
  virtual void add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) = 0;
  virtual void end_geometry() = 0;
  virtual void abort_geometry() = 0;
};

// Fills the path into the sink. Ok with no vertices means the fill is empty.
TessStatus fill_path(const Path& path, const FillOptions& options, FillSink& sink);

// The number of straight segments that approximate the quadratic curve
// (x0, y0) -> control -> (x2, y2) within the tolerance (at least 1; very large
// curves are capped and flattened more coarsely).
std::uint32_t quadratic_segments(double x0, double y0, double cx, double cy, double x2, double y2,
                                 double tolerance);

}  // namespace vorlux::platform
