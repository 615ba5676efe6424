/*
 * Turns paths of lines and quadratic curves into triangles with the GLU tessellator. `PathBuilder`
 * records verbs and, beside them, the points they use. `fill_path` flattens these into straight
 * contours and feeds them to GLU, whose callbacks ask the sink for vertices and hand it triangles.
 * A `FillRun` carries the state of one fill to the callbacks. The sink sees `begin_geometry`, then
 * vertices and triangles, then either `end_geometry` or, when the status is no longer Ok,
 * `abort_geometry`.
 */
#include "platform/tess/path_tessellator.h"

#include <GL/glu.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

namespace vorlux::platform {

// Starting a contour closes the one before it. Begin and Line store one point, Quad two and Close
// none; `flatten` steps through the points by the same counts.
void PathBuilder::begin(float x, float y) {
  if (open_) close();
  path_.verbs_.push_back(Path::Verb::Begin);
  path_.points_.push_back({x, y});
  open_ = true;
}

void PathBuilder::line_to(float x, float y) {
  // Without an open contour there is no start point, so the call is ignored.
  if (!open_) return;
  path_.verbs_.push_back(Path::Verb::Line);
  path_.points_.push_back({x, y});
}

void PathBuilder::quadratic_to(float cx, float cy, float x, float y) {
  if (!open_) return;
  path_.verbs_.push_back(Path::Verb::Quad);
  path_.points_.push_back({cx, cy});
  path_.points_.push_back({x, y});
}

void PathBuilder::close() {
  if (!open_) return;
  path_.verbs_.push_back(Path::Verb::Close);
  open_ = false;
}

Path PathBuilder::build() {
  close();
  Path out = std::move(path_);
  // A moved-from path has no promised content, so a fresh one is put in to make the builder usable
  // again.
  path_ = Path{};
  return out;
}

namespace {

// Beyond this a curve is flattened more coarsely than asked, so that one
// enormous curve cannot ask for unbounded memory.
constexpr std::uint32_t kMaxCurveSegments = 1024;
// Marks a point that the sink has no vertex for yet.
constexpr std::uint32_t kNoIndex = std::numeric_limits<std::uint32_t>::max();

// Vertex data handed to the tessellator is the point's number plus one, so
// that no vertex carries a null pointer.
void* point_tag(std::size_t n) { return reinterpret_cast<void*>(std::uintptr_t(n + 1)); }
std::size_t tag_point(void* tag) { return std::size_t(reinterpret_cast<std::uintptr_t>(tag)) - 1; }

// One fill in progress; the tessellator's callbacks receive it.
struct FillRun {
  FillSink* sink = nullptr;
  const std::vector<double>* points = nullptr;  // x, y, z per input point
  std::size_t input_count = 0;
  std::vector<double>* extra = nullptr;          // x, y per point made at a crossing
  std::vector<std::uint32_t>* sink_index = nullptr;  // per point, kNoIndex until added
  std::uint32_t triangle[3] = {};
  int corners = 0;
  TessStatus status = TessStatus::Ok;

  // Adds a point to the sink on first use and returns the stored number afterwards, so triangles
  // share vertices. Numbers from `input_count` up are crossings: with 8 input points, point 9 is
  // the second crossing and lies at `extra` 2 and 3.
  std::uint32_t index_of(std::size_t point) {
    std::vector<std::uint32_t>& map = *sink_index;
    if (point >= map.size()) map.resize(point + 1, kNoIndex);
    if (map[point] != kNoIndex) return map[point];
    double x, y;
    if (point < input_count) {
      x = (*points)[point * 3];
      y = (*points)[point * 3 + 1];
    } else {
      x = (*extra)[(point - input_count) * 2];
      y = (*extra)[(point - input_count) * 2 + 1];
    }
    const std::optional<std::uint32_t> id = sink->add_vertex(float(x), float(y));
    if (!id) {
      status = TessStatus::TooManyVertices;
      return kNoIndex;
    }
    map[point] = *id;
    return *id;
  }
};

void GLAPIENTRY on_begin(GLenum, void* run) { static_cast<FillRun*>(run)->corners = 0; }

// Does nothing, but has to be registered: with an edge flag callback GLU sends separate triangles
// only, no fans or strips. `on_vertex` relies on that when it groups corners by three.
void GLAPIENTRY on_edge_flag(GLboolean, void*) {}

void GLAPIENTRY on_vertex(void* tag, void* data) {
  FillRun& run = *static_cast<FillRun*>(data);
  if (run.status != TessStatus::Ok) return;
  // Nothing may unwind through the tessellator's C code.
  try {
    const std::uint32_t id = run.index_of(tag_point(tag));
    if (id == kNoIndex) return;
    run.triangle[run.corners++] = id;
    if (run.corners == 3) {
      run.corners = 0;
      run.sink->add_triangle(run.triangle[0], run.triangle[1], run.triangle[2]);
    }
  } catch (const std::bad_alloc&) {
    run.status = TessStatus::Failed;
  }
}

void GLAPIENTRY on_end(void*) {}

void GLAPIENTRY on_combine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* data) {
  FillRun& run = *static_cast<FillRun*>(data);
  // Counted before the pushes: with 8 input points and 4 values in `extra`, the new point is
  // number 10.
  const std::size_t n = run.input_count + run.extra->size() / 2;
  try {
    run.extra->push_back(coords[0]);
    run.extra->push_back(coords[1]);
  } catch (const std::bad_alloc&) {
    run.status = TessStatus::Failed;
  }
  *out = point_tag(n);
}

void GLAPIENTRY on_error(GLenum, void* data) {
  FillRun& run = *static_cast<FillRun*>(data);
  // Keeps a more exact status set earlier, such as TooManyVertices.
  if (run.status == TessStatus::Ok) run.status = TessStatus::Failed;
}

template <class F>
_GLUfuncptr as_callback(F* f) {
  return reinterpret_cast<_GLUfuncptr>(f);
}

// The calling thread's tessellator with its reusable buffers.
class ThreadTessellator {
 public:
  ThreadTessellator() {
    tess_ = gluNewTess();
    if (!tess_) return;
    gluTessCallback(tess_, GLU_TESS_BEGIN_DATA, as_callback(&on_begin));
    gluTessCallback(tess_, GLU_TESS_EDGE_FLAG_DATA, as_callback(&on_edge_flag));
    gluTessCallback(tess_, GLU_TESS_VERTEX_DATA, as_callback(&on_vertex));
    gluTessCallback(tess_, GLU_TESS_END_DATA, as_callback(&on_end));
    gluTessCallback(tess_, GLU_TESS_COMBINE_DATA, as_callback(&on_combine));
    gluTessCallback(tess_, GLU_TESS_ERROR_DATA, as_callback(&on_error));
    // The paths lie flat in the xy plane; a fixed normal saves GLU from working one out from the
    // points.
    gluTessNormal(tess_, 0.0, 0.0, 1.0);
  }
  ~ThreadTessellator() {
    if (tess_) gluDeleteTess(tess_);
  }
  ThreadTessellator(const ThreadTessellator&) = delete;
  ThreadTessellator& operator=(const ThreadTessellator&) = delete;

  TessStatus fill(const Path& path, const FillOptions& options, FillSink& sink);

 private:
  bool flatten(const Path& path, double tolerance);
  void add_point(double x, double y) {
    points_.push_back(x);
    points_.push_back(y);
    points_.push_back(0.0);
  }

  GLUtesselator* tess_ = nullptr;
  std::vector<double> points_;
  std::vector<std::size_t> contour_ends_;  // point count at the end of each contour
  std::vector<double> extra_;
  std::vector<std::uint32_t> sink_index_;
};

// Leaves the points in one list and, for each contour, the count at its end: a triangle followed
// by a square gives 3 and 7.
bool ThreadTessellator::flatten(const Path& path, double tolerance) {
  points_.clear();
  contour_ends_.clear();
  const auto& pts = path.points();
  std::size_t p = 0;
  bool open = false;
  double pen_x = 0.0, pen_y = 0.0;
  for (const Path::Verb verb : path.verbs()) {
    switch (verb) {
      case Path::Verb::Begin:
        if (open) contour_ends_.push_back(points_.size() / 3);
        pen_x = pts[p].x, pen_y = pts[p].y, ++p;
        add_point(pen_x, pen_y);
        open = true;
        break;
      case Path::Verb::Line:
        pen_x = pts[p].x, pen_y = pts[p].y, ++p;
        add_point(pen_x, pen_y);
        break;
      case Path::Verb::Quad: {
        const double cx = pts[p].x, cy = pts[p].y, x = pts[p + 1].x, y = pts[p + 1].y;
        p += 2;
        const std::uint32_t n = quadratic_segments(pen_x, pen_y, cx, cy, x, y, tolerance);
        // Only the inner points are computed: 4 segments give t = 0.25, 0.5 and 0.75. The end
        // point is added as given, free of rounding.
        for (std::uint32_t i = 1; i < n; ++i) {
          const double t = double(i) / n, u = 1.0 - t;
          add_point(u * u * pen_x + 2 * u * t * cx + t * t * x, u * u * pen_y + 2 * u * t * cy + t * t * y);
        }
        add_point(x, y);
        pen_x = x, pen_y = y;
        break;
      }
      case Path::Verb::Close:
        if (open) contour_ends_.push_back(points_.size() / 3);
        open = false;
        break;
    }
  }
  if (open) contour_ends_.push_back(points_.size() / 3);
  // Checked after flattening, so it also catches curve points that became infinite or NaN on the
  // way.
  for (const double v : points_) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

TessStatus ThreadTessellator::fill(const Path& path, const FillOptions& options, FillSink& sink) {
  if (!tess_) return TessStatus::Failed;
  try {
    // Done before `begin_geometry`, so a bad path leaves the sink untouched.
    if (!flatten(path, options.tolerance)) return TessStatus::BadPath;
    extra_.clear();
    sink_index_.assign(points_.size() / 3, kNoIndex);
  } catch (const std::bad_alloc&) {
    return TessStatus::Failed;
  }
  gluTessProperty(tess_, GLU_TESS_WINDING_RULE,
                  options.rule == FillRule::NonZero ? GLU_TESS_WINDING_NONZERO : GLU_TESS_WINDING_ODD);

  FillRun run;
  run.sink = &sink;
  run.points = &points_;
  run.input_count = points_.size() / 3;
  run.extra = &extra_;
  run.sink_index = &sink_index_;

  sink.begin_geometry();
  gluTessBeginPolygon(tess_, &run);
  std::size_t first = 0;
  for (const std::size_t end : contour_ends_) {
    gluTessBeginContour(tess_);
    // The tag is the point's place in `points_`, which is how `index_of` finds its coordinates
    // again.
    for (std::size_t i = first; i < end; ++i) gluTessVertex(tess_, &points_[i * 3], point_tag(i));
    gluTessEndContour(tess_);
    first = end;
  }
  // The contours are tessellated during this call, so `run.status` is final only after it.
  gluTessEndPolygon(tess_);

  if (run.status != TessStatus::Ok) {
    sink.abort_geometry();
    return run.status;
  }
  sink.end_geometry();
  return TessStatus::Ok;
}

}  // namespace

std::uint32_t quadratic_segments(double x0, double y0, double cx, double cy, double x2, double y2,
                                 double tolerance) {
  // The chord of a parameter step h strays from a quadratic curve by at most
  // |p0 - 2c + p2| * h^2 / 4.
  const double dx = x0 - 2.0 * cx + x2, dy = y0 - 2.0 * cy + y2;
  const double dd = std::sqrt(dx * dx + dy * dy);
  // Written as a negation so that a NaN tolerance is caught as well as zero or less.
  if (!(tolerance > 0.0) || !std::isfinite(dd)) return kMaxCurveSegments;
  // Solves the bound above for the number of steps. For (0,0), (50,100), (100,0) and tolerance
  // 0.25, `dd` is 200, the root is about 14.1 and the result is 15.
  const double n = std::ceil(std::sqrt(dd / (4.0 * tolerance)));
  if (!(n >= 1.0)) return 1;
  // Tested before the cast, since a double too large for the integer type has no defined
  // conversion.
  if (n >= kMaxCurveSegments) return kMaxCurveSegments;
  return std::uint32_t(n);
}

TessStatus fill_path(const Path& path, const FillOptions& options, FillSink& sink) {
  // One per thread, made at its first fill, so the buffers are reused without a lock.
  thread_local ThreadTessellator tessellator;
  return tessellator.fill(path, options, sink);
}

}  // namespace vorlux::platform
