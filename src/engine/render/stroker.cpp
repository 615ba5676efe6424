#include "engine/render/stroker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/tess/path_tessellator.h"

namespace vorlux::render {
namespace {

constexpr double kTwipsPerPixel = 20.0;
constexpr double kPi = 3.14159265358979323846;
// Points closer than this (pixels) are one point of the polyline.
constexpr double kSamePoint = 1e-4;
// Round caps and joins: the chord of each arc step stays this close to the
// circle, in pixels, within these step counts for a full turn.
constexpr double kArcTolerance = 0.1;
constexpr int kMinArcSteps = 8;
constexpr int kMaxArcSteps = 128;
constexpr std::size_t kMaxVertices = std::numeric_limits<std::uint32_t>::max() - 8;
// Maps that shrink a direction below this are taken as shrinking it to this.
constexpr double kMinScale = 1e-6;

struct P {
  double x, y;
};

P sub(P a, P b) { return {a.x - b.x, a.y - b.y}; }
P add(P a, P b) { return {a.x + b.x, a.y + b.y}; }
P mul(P a, double s) { return {a.x * s, a.y * s}; }
double cross(P a, P b) { return a.x * b.y - a.y * b.x; }
double dot(P a, P b) { return a.x * b.x + a.y * b.y; }
double len(P a) { return std::sqrt(dot(a, a)); }

P apply(const Affine& m, TwipPoint p) {
  return {m.a * p.x + m.c * p.y + m.tx, m.b * p.x + m.d * p.y + m.ty};
}

// The run as points in output pixels, curves flattened.
void flatten(const StrokeRun& run, const Affine& to_frame, float tolerance, std::vector<P>& out) {
  out.clear();
  const auto push = [&](P p) {
    if (out.empty() || len(sub(p, out.back())) > kSamePoint) out.push_back(p);
  };
  for (const ShapeEdge& e : run.edges) {
    const P a = apply(to_frame, e.from), b = apply(to_frame, e.to);
    push(a);
    if (e.curved) {
      const P c = apply(to_frame, e.control);
      const std::uint32_t n = platform::quadratic_segments(a.x, a.y, c.x, c.y, b.x, b.y, tolerance);
      for (std::uint32_t i = 1; i < n; ++i) {
        const double t = double(i) / n, u = 1.0 - t;
        push({u * u * a.x + 2 * u * t * c.x + t * t * b.x, u * u * a.y + 2 * u * t * c.y + t * t * b.y});
      }
    }
    push(b);
  }
}

class TriangleOut {
 public:
  TriangleOut(Mesh& mesh, ColorF color, const Affine& to_output, double output_scale)
      : mesh_(mesh), color_(color), to_output_(to_output), output_scale_(output_scale) {}
  bool room(std::size_t n) const { return mesh_.vertices.size() + n < kMaxVertices; }
  P out(P p) const {
    const Affine& m = to_output_;
    return {m.a * p.x + m.c * p.y + m.tx, m.b * p.x + m.d * p.y + m.ty};
  }
  std::uint32_t vertex(P p) {
    const P o = out(p);
    mesh_.vertices.push_back({color_, {float(o.x), float(o.y)}, {0.0f, 0.0f}});
    return std::uint32_t(mesh_.vertices.size() - 1);
  }
  void triangle(P a, P b, P c) {
    if (!room(3)) return;
    const std::uint32_t i = vertex(a), j = vertex(b), k = vertex(c);
    mesh_.indices.insert(mesh_.indices.end(), {i, j, k});
  }
  // The quad a b c d as two triangles split along its steeper diagonal: rows
  // are cut at triangle tops and bottoms, so a nearly horizontal inner edge
  // could leave a row between the two halves undrawn.
  void quad(P a, P b, P c, P d) {
    if (!room(4)) return;
    const std::uint32_t i = vertex(a), j = vertex(b), k = vertex(c), l = vertex(d);
    const P ac = sub(out(c), out(a)), bd = sub(out(d), out(b));
    if (std::abs(ac.y) * std::abs(bd.x) >= std::abs(bd.y) * std::abs(ac.x)) {
      mesh_.indices.insert(mesh_.indices.end(), {i, j, k, i, k, l});
    } else {
      mesh_.indices.insert(mesh_.indices.end(), {i, j, l, j, k, l});
    }
  }
  // The circular sector around `centre` from angle a0 through the sweep
  // (radians, either sign), as a fan.
  void sector(P centre, double radius, double a0, double sweep) {
    const double r_out = radius * output_scale_;
    const double step_limit = 2.0 * std::acos(std::max(-1.0, 1.0 - kArcTolerance / std::max(r_out, 1e-6)));
    int full = step_limit > 0 ? int(std::ceil(2 * kPi / step_limit)) : kMaxArcSteps;
    full = std::clamp(full, kMinArcSteps, kMaxArcSteps);
    const int steps = std::max(1, int(std::ceil(std::abs(sweep) / (2 * kPi) * full)));
    if (!room(std::size_t(steps) + 2)) return;
    const std::uint32_t c = vertex(centre);
    std::uint32_t prev = vertex(add(centre, {radius * std::cos(a0), radius * std::sin(a0)}));
    for (int i = 1; i <= steps; ++i) {
      const double a = a0 + sweep * i / steps;
      const std::uint32_t next = vertex(add(centre, {radius * std::cos(a), radius * std::sin(a)}));
      mesh_.indices.insert(mesh_.indices.end(), {c, prev, next});
      prev = next;
    }
  }

 private:
  Mesh& mesh_;
  ColorF color_;
  Affine to_output_;
  double output_scale_;
};

// The unit normal to the left of a direction.
P normal(P d) {
  const double l = len(d);
  return {-d.y / l, d.x / l};
}

void cap(TriangleOut& out, P at, P dir, double h, swf::CapStyle style) {
  // `dir` points away from the line, out of the end.
  if (style == swf::CapStyle::Round) {
    const double a = std::atan2(dir.y, dir.x);
    out.sector(at, h, a - kPi / 2, kPi);
  } else if (style == swf::CapStyle::Square) {
    const P n = normal(dir);
    const P u = mul(dir, h / len(dir));
    out.quad(add(at, mul(n, h)), add(add(at, mul(n, h)), u), add(sub(at, mul(n, h)), u), sub(at, mul(n, h)));
  }
}

void join(TriangleOut& out, P at, P d0, P d1, double h, const StrokeShape& shape) {
  const double turn = cross(d0, d1);
  if (std::abs(turn) < 1e-12 * len(d0) * len(d1) && dot(d0, d1) > 0) return;  // straight on
  // The outer side is left of the segments when they turn right.
  const double side = turn > 0 ? -1.0 : 1.0;
  const P n0 = mul(normal(d0), side * h), n1 = mul(normal(d1), side * h);
  const P o0 = add(at, n0), o1 = add(at, n1);
  if (shape.join == swf::JoinStyle::Round) {
    const double a0 = std::atan2(n0.y, n0.x);
    double sweep = std::atan2(n1.y, n1.x) - a0;
    while (sweep > kPi) sweep -= 2 * kPi;
    while (sweep < -kPi) sweep += 2 * kPi;
    out.sector(at, h, a0, sweep);
    return;
  }
  out.triangle(at, o0, o1);
  if (shape.join != swf::JoinStyle::Miter) return;
  // The miter tip lies along the bisector of the two normals.
  const P bis = add(n0, n1);
  const double bl = len(bis);
  if (bl < 1e-12) return;
  const double cos_half = bl / (2 * h);
  if (cos_half <= 0) return;
  const double miter = 1.0 / cos_half;  // miter length over the width
  if (miter > std::max(1.0f, shape.miter_limit)) return;
  const P tip = add(at, mul(bis, h / cos_half / bl));
  out.triangle(o0, tip, o1);
}

// The largest and smallest factor by which the map stretches a direction.
void singular_values(const Affine& m, double& most, double& least) {
  const double t = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d;
  const double det = m.a * m.d - m.b * m.c;
  const double root = std::sqrt(std::max(0.0, t * t - 4 * det * det));
  most = std::sqrt(std::max(0.0, (t + root) / 2));
  least = std::sqrt(std::max(0.0, (t - root) / 2));
}

}  // namespace

StrokePlan plan_stroke(const LineStyle& style, const Affine& to_frame, float tolerance) {
  StrokePlan plan;
  plan.shape.start_cap = style.start_cap;
  plan.shape.end_cap = style.end_cap;
  plan.shape.join = style.join;
  plan.shape.miter_limit = style.miter_limit;
  plan.shape.no_close = style.no_close;
  const double width_px = style.width / kTwipsPerPixel;
  if (style.no_h_scale || style.no_v_scale) {
    const double sx = std::hypot(to_frame.a, to_frame.b) * kTwipsPerPixel;
    const double sy = std::hypot(to_frame.c, to_frame.d) * kTwipsPerPixel;
    const double scale = style.no_h_scale && style.no_v_scale ? 1.0 : style.no_h_scale ? sy : sx;
    const double w = width_px * scale;
    plan.to_space = to_frame;
    plan.shape.width = float(std::isfinite(w) ? std::max(w, double(kHairlineWidth)) : kHairlineWidth);
    plan.tolerance = tolerance;
    return plan;
  }
  // The shape's pixels, placed by the matrix.
  const Affine to_local{1.0 / kTwipsPerPixel, 0, 0, 1.0 / kTwipsPerPixel, 0, 0};
  plan.to_space = to_local;
  plan.to_output = to_frame.after(Affine{kTwipsPerPixel, 0, 0, kTwipsPerPixel, 0, 0});
  double most = 1, least = 1;
  singular_values(plan.to_output, most, least);
  if (!std::isfinite(most) || !(most > kMinScale)) most = kMinScale;
  if (!std::isfinite(least) || !(least > kMinScale)) least = kMinScale;
  plan.output_scale = most;
  plan.shape.width = float(std::max(width_px, kHairlineWidth / least));
  plan.tolerance = float(tolerance / most);
  return plan;
}

void stroke_run(const StrokeRun& run, const StrokePlan& plan, ColorF color, Mesh& out_mesh) {
  thread_local std::vector<P> pts;
  flatten(run, plan.to_space, plan.tolerance, pts);
  TriangleOut out(out_mesh, color, plan.to_output, plan.output_scale);
  const StrokeShape& shape = plan.shape;
  const double h = shape.width / 2.0;
  if (pts.empty()) return;
  if (pts.size() == 1) {
    // A run that collapses to a point: a dot for round caps.
    if (shape.start_cap == swf::CapStyle::Round) out.sector(pts[0], h, 0, 2 * kPi);
    return;
  }
  const bool closed =
      run.closed && !shape.no_close && pts.size() > 2 && len(sub(pts.front(), pts.back())) <= kSamePoint;
  if (closed) pts.pop_back();
  const std::size_t n = pts.size();
  const std::size_t segments = closed ? n : n - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    const P a = pts[i], b = pts[(i + 1) % n];
    const P nn = mul(normal(sub(b, a)), h);
    out.quad(add(a, nn), add(b, nn), sub(b, nn), sub(a, nn));
  }
  for (std::size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
    const P prev = pts[(i + n - 1) % n], at = pts[i], next = pts[(i + 1) % n];
    join(out, at, sub(at, prev), sub(next, at), h, shape);
  }
  if (!closed) {
    cap(out, pts.front(), sub(pts[0], pts[1]), h, shape.start_cap);
    cap(out, pts.back(), sub(pts[n - 1], pts[n - 2]), h, shape.end_cap);
  }
}

}  // namespace vorlux::render
