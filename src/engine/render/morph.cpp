/*
 * Builds the shape between a morph's start and end by walking the start's records once, each
 * giving one record of the result. An EdgeReader steps through the end's records alongside,
 * handing over one edge for each start edge. Both sides are followed as absolute positions,
 * blended in doubles, rounded to whole twips and only then turned back into deltas from the built
 * shape's own pen. Styles are blended first, pair by pair at the same index.
 */
#include "engine/render/morph.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorlux::render {
namespace {

// Dividing by 65535 rather than 65536 makes the highest ratio give t = 1 exactly, so the end is
// reached in full.
constexpr double kFullRatio = 65535.0;

struct Pt {
  double x = 0, y = 0;
};

// Rounds to the nearest integer, halves away from zero, and saturates at the int32 limits. NaN
// becomes 0, since converting it or an out-of-range double to an integer is undefined.
std::int32_t to_i32(double v) {
  if (!(v == v)) return 0;
  v = std::round(v);
  return std::int32_t(std::clamp<double>(v, std::numeric_limits<std::int32_t>::min(),
                                          std::numeric_limits<std::int32_t>::max()));
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Rounds to the nearest byte: 10 and 21 at t = 0.5 give 15.5, stored as 16.
std::uint8_t lerp_byte(std::uint8_t a, std::uint8_t b, double t) {
  return std::uint8_t(std::clamp(std::lround(lerp(a, b, t)), 0L, 255L));
}

swf::Rgba lerp_color(const swf::Rgba& a, const swf::Rgba& b, double t) {
  return {lerp_byte(a.r, b.r, t), lerp_byte(a.g, b.g, t), lerp_byte(a.b, b.b, t), lerp_byte(a.a, b.a, t)};
}

swf::Matrix lerp_matrix(const swf::Matrix& a, const swf::Matrix& b, double t) {
  return {to_i32(lerp(a.a, b.a, t)), to_i32(lerp(a.b, b.b, t)),   to_i32(lerp(a.c, b.c, t)),
          to_i32(lerp(a.d, b.d, t)), to_i32(lerp(a.tx, b.tx, t)), to_i32(lerp(a.ty, b.ty, t))};
}

// Starts from a copy of the start's style, so what cannot be blended (type, bitmap id, spread,
// interpolation) stays the start's, as do gradient stops past the end of the shorter list.
FillStyle lerp_fill(const FillStyle& a, const FillStyle& b, double t) {
  FillStyle out = a;
  out.color = lerp_color(a.color, b.color, t);
  out.bitmap_matrix = lerp_matrix(a.bitmap_matrix, b.bitmap_matrix, t);
  out.gradient.matrix = lerp_matrix(a.gradient.matrix, b.gradient.matrix, t);
  out.gradient.focal_point = float(lerp(a.gradient.focal_point, b.gradient.focal_point, t));
  const std::size_t n = std::min(a.gradient.records.size(), b.gradient.records.size());
  for (std::size_t i = 0; i < n; ++i) {
    const GradientRecord& ra = a.gradient.records[i];
    const GradientRecord& rb = b.gradient.records[i];
    out.gradient.records[i] = {lerp_byte(ra.ratio, rb.ratio, t), lerp_color(ra.color, rb.color, t)};
  }
  return out;
}

LineStyle lerp_line(const LineStyle& a, const LineStyle& b, double t) {
  LineStyle out = a;
  out.width = std::uint16_t(std::clamp(std::lround(lerp(a.width, b.width, t)), 0L, 65535L));
  out.color = lerp_color(a.color, b.color, t);
  // Only two line fills can be blended; otherwise the copy above leaves the start's fill, if it
  // has one.
  if (a.has_fill && b.has_fill) out.fill = lerp_fill(a.fill, b.fill, t);
  return out;
}

// Reads a record list as absolute edges: the pen before each record.
class EdgeReader {
 public:
  explicit EdgeReader(std::span<const ShapeRecord> records) : records_(records) {}

  // Skips style changes, taking their moves.
  void take_moves() {
    while (next_ < records_.size()) {
      const auto* change = std::get_if<StyleChange>(&records_[next_]);
      if (change == nullptr) return;
      // move_x alone tells whether the record holds a move. Its coordinates are absolute, so they
      // replace the pen instead of adding to it.
      if (change->move_x) pen_ = {double(*change->move_x), double(change->move_y)};
      ++next_;
    }
  }
  // The next edge as control point and anchor (a straight edge's control is
  // its midpoint); false at the end.
  bool edge(Pt& from, Pt& control, Pt& to, bool& curved) {
    // After this the next record is an edge or the list is finished, which is what lets the else
    // branch below take anything not straight as a curve.
    take_moves();
    if (next_ >= records_.size()) return false;
    from = pen_;
    if (const auto* line = std::get_if<StraightEdge>(&records_[next_])) {
      to = {pen_.x + line->dx, pen_.y + line->dy};
      control = {(from.x + to.x) / 2, (from.y + to.y) / 2};
      curved = false;
    } else {
      const auto& c = std::get<CurvedEdge>(records_[next_]);
      control = {pen_.x + c.control_dx, pen_.y + c.control_dy};
      to = {control.x + c.anchor_dx, control.y + c.anchor_dy};
      curved = true;
    }
    pen_ = to;
    ++next_;
    return true;
  }
  Pt pen() const { return pen_; }

 private:
  std::span<const ShapeRecord> records_;
  std::size_t next_ = 0;
  Pt pen_;
};

}  // namespace

MorphedShape morph_shape(const ShapeInput& start, const MorphEnd& end, std::uint16_t ratio) {
  const double t = ratio / kFullRatio;
  MorphedShape out;
  out.id = start.id;
  out.fill_styles.assign(start.fill_styles.begin(), start.fill_styles.end());
  for (std::size_t i = 0; i < out.fill_styles.size() && i < end.fill_styles.size(); ++i)
    out.fill_styles[i] = lerp_fill(start.fill_styles[i], end.fill_styles[i], t);
  out.line_styles.assign(start.line_styles.begin(), start.line_styles.end());
  for (std::size_t i = 0; i < out.line_styles.size() && i < end.line_styles.size(); ++i)
    out.line_styles[i] = lerp_line(start.line_styles[i], end.line_styles[i], t);

  EdgeReader ends(end.records);
  // The pen of the built shape, in whole twips, so that deltas add up exactly.
  std::int32_t pen_x = 0, pen_y = 0;
  Pt start_pen;
  out.records.reserve(start.records.size());
  for (const ShapeRecord& record : start.records) {
    if (const auto* change = std::get_if<StyleChange>(&record)) {
      // Style indices and new style tables come from the start unchanged; only the move is
      // blended. Style changes among the end's records count for nothing but their moves.
      StyleChange c = *change;
      if (c.move_x) {
        start_pen = {double(*c.move_x), double(c.move_y)};
        // The end's moves must be taken before its pen is read, or the blend would use the point
        // where its previous edge stopped. If the end has no move here, that point is indeed its
        // pen and is used.
        ends.take_moves();
        const Pt e = ends.pen();
        pen_x = to_i32(lerp(start_pen.x, e.x, t));
        pen_y = to_i32(lerp(start_pen.y, e.y, t));
        c.move_x = pen_x;
        c.move_y = pen_y;
      }
      out.records.push_back(std::move(c));
      continue;
    }
    // The start edge in absolute twips.
    Pt s_from = start_pen, s_control, s_to;
    bool s_curved = false;
    if (const auto* line = std::get_if<StraightEdge>(&record)) {
      s_to = {s_from.x + line->dx, s_from.y + line->dy};
      s_control = {(s_from.x + s_to.x) / 2, (s_from.y + s_to.y) / 2};
    } else {
      const auto& q = std::get<CurvedEdge>(record);
      s_control = {s_from.x + q.control_dx, s_from.y + q.control_dy};
      s_to = {s_control.x + q.anchor_dx, s_control.y + q.anchor_dy};
      s_curved = true;
    }
    // Advances on the unrounded start path, not on the blended one, so the next start edge begins
    // where the start shape has it.
    start_pen = s_to;
    Pt e_from, e_control = s_control, e_to = s_to;
    bool e_curved = s_curved;
    // Once the end's edges run out, the start's points stand in for them. Blending a value with
    // itself returns it, so the remaining edges finish at the start's coordinates.
    if (!ends.edge(e_from, e_control, e_to, e_curved)) e_control = s_control, e_to = s_to, e_curved = s_curved;
    // Rounding positions instead of deltas keeps errors from piling up. Three edges of 1 twip
    // paired with edges of 2 at ratio 32768 end near 1.5, 3 and 4.5, which round to 2, 3 and 5, so
    // the deltas are 2, 1, 2. Rounding each delta of 1.5 alone would end at 6.
    const std::int32_t to_x = to_i32(lerp(s_to.x, e_to.x, t)), to_y = to_i32(lerp(s_to.y, e_to.y, t));
    // One curved side is enough to need a curve; the straight side then supplies its midpoint as
    // control, which describes the same straight line.
    if (!s_curved && !e_curved) {
      out.records.push_back(StraightEdge{to_x - pen_x, to_y - pen_y});
    } else {
      const std::int32_t cx = to_i32(lerp(s_control.x, e_control.x, t)), cy = to_i32(lerp(s_control.y, e_control.y, t));
      // The anchor delta is counted from the control point, not from the pen, as EdgeReader reads
      // it.
      out.records.push_back(CurvedEdge{cx - pen_x, cy - pen_y, to_x - cx, to_y - cy});
    }
    pen_x = to_x;
    pen_y = to_y;
  }
  return out;
}

}  // namespace vorlux::render
