/*
 * Sorts a shape's edges by the style that uses them, giving closed-up fill contours and stroke
 * runs. shape_style_groups follows the pen through the records and passes each edge in absolute
 * twips to a GroupBuilder, which collects them until new style tables arrive or the records end.
 * finish() then chains the loose fill edges into contours and orders the strokes. add_contours
 * later replays such contours into a path in pixels.
 */
#include "engine/render/shape_geometry.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace vorlux::render {
namespace {

constexpr float kTwipsPerPixel = 20.0f;

// Adds in 64 bits and saturates, as signed 32-bit overflow is undefined: 2147483647 + 5 stays
// 2147483647.
std::int32_t add_twips(std::int32_t a, std::int32_t b) {
  const std::int64_t v = std::int64_t(a) + b;
  return std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                std::numeric_limits<std::int32_t>::max()));
}

// The casts to uint32 stop a negative y from spreading its sign bits over the x half: (1, -1)
// gives 0x00000001FFFFFFFF. Different points have different keys, so a lookup needs no further
// comparison.
std::uint64_t point_key(TwipPoint p) { return std::uint64_t(std::uint32_t(p.x)) << 32 | std::uint32_t(p.y); }

// The edges of one group while the records are walked.
struct GroupBuilder {
  StyleGroup group;
  std::vector<std::vector<ShapeEdge>> fill_edges;  // by style index - 1
  std::vector<std::uint32_t> line_order;           // line styles by first use
  std::vector<StrokeRun> runs;                     // in record order

  GroupBuilder(std::span<const FillStyle> fills, std::span<const LineStyle> lines)
      : fill_edges(fills.size()) {
    group.fill_styles = fills;
    group.line_styles = lines;
  }

  // Files an edge under the fills on its two sides and under its line style. Style numbers count
  // from 1, 0 means none, and a number beyond the table is ignored.
  void add(const ShapeEdge& e, std::uint32_t fill0, std::uint32_t fill1, std::uint32_t line) {
    // A fill on both sides of an edge cancels out along it.
    if (fill0 != fill1) {
      // The fill0 side gets the edge reversed, so that all edges of one style have their fill on
      // the same side and can be chained end to start. An edge between styles 1 and 2 is thus
      // stored twice, in opposite directions.
      if (fill0 != 0 && fill0 <= fill_edges.size()) fill_edges[fill0 - 1].push_back(e.reversed());
      if (fill1 != 0 && fill1 <= fill_edges.size()) fill_edges[fill1 - 1].push_back(e);
    }
    if (line == 0 || line > group.line_styles.size()) return;
    const std::uint32_t style = line - 1;
    // An edge continues the latest run of its style when it starts where that
    // run ended and no other run began since.
    if (!runs.empty() && runs.back().style == style && runs.back().edges.back().to == e.from) {
      runs.back().edges.push_back(e);
      return;
    }
    if (std::find(line_order.begin(), line_order.end(), style) == line_order.end()) line_order.push_back(style);
    runs.push_back(StrokeRun{style, {e}, false});
  }

  // Moves the collected data out, so the builder is spent afterwards and has to be replaced before
  // more edges are added.
  StyleGroup finish() {
    for (std::uint32_t s = 0; s < fill_edges.size(); ++s) {
      if (fill_edges[s].empty()) continue;
      group.fills.push_back(join_contours(s, fill_edges[s]));
    }
    // Must come before the loop below, which moves the runs away.
    for (StrokeRun& run : runs) run.closed = run.edges.size() > 1 && run.edges.back().to == run.edges.front().from;
    // Strokes come out by style in order of first use, and in record order within a style: runs of
    // styles 2, 0, 2 become 2, 2, 0. line_order holds a style once, so a run is moved only once.
    for (std::uint32_t style : line_order) {
      for (StrokeRun& run : runs) {
        if (run.style == style) group.strokes.push_back(std::move(run));
      }
    }
    return std::move(group);
  }

  // Chains the edges end to start. From each unused edge the chain follows
  // the first unused edge that starts where it ends, until it returns to its
  // start or finds none.
  static FillContours join_contours(std::uint32_t style, const std::vector<ShapeEdge>& edges) {
    FillContours out;
    out.style = style;
    out.edges.reserve(edges.size());
    // A multimap, because several edges of one style may start at the same point, as where two
    // regions touch at a corner.
    std::unordered_multimap<std::uint64_t, std::uint32_t> starts;
    starts.reserve(edges.size());
    for (std::uint32_t i = 0; i < edges.size(); ++i) starts.emplace(point_key(edges[i].from), i);
    std::vector<bool> used(edges.size(), false);
    // Returns the index of the edge to follow, or -1 when none is left, hence the signed type.
    const auto take_from = [&](TwipPoint p) -> std::int64_t {
      auto [lo, hi] = starts.equal_range(point_key(p));
      // The earliest unused edge, so that the result does not depend on the
      // map's order.
      std::int64_t best = -1;
      for (auto it = lo; it != hi; ++it) {
        if (!used[it->second] && (best < 0 || it->second < best)) best = it->second;
      }
      return best;
    };
    for (std::uint32_t first = 0; first < edges.size(); ++first) {
      if (used[first]) continue;
      const TwipPoint start = edges[first].from;
      std::int64_t at = first;
      // Each step marks one more edge as used, so the walk ends even when the edges never lead
      // back to the start.
      while (at >= 0) {
        used[std::size_t(at)] = true;
        out.edges.push_back(edges[std::size_t(at)]);
        // Checked before looking for a successor, so two loops that meet at this start become two
        // contours instead of one.
        if (edges[std::size_t(at)].to == start) break;
        at = take_from(edges[std::size_t(at)].to);
      }
      // Stored as an exclusive end index. A chain that found no next edge is recorded like a
      // closed one.
      out.contour_ends.push_back(std::uint32_t(out.edges.size()));
    }
    return out;
  }
};

}  // namespace

std::vector<StyleGroup> shape_style_groups(const ShapeInput& shape) {
  std::vector<StyleGroup> groups;
  GroupBuilder current(shape.fill_styles, shape.line_styles);
  // Whether the current tables have received an edge, even one with no fill or line; without one
  // no group is made.
  bool any = false;
  TwipPoint pen;
  std::uint32_t fill0 = 0, fill1 = 0, line = 0;
  for (const ShapeRecord& record : shape.records) {
    if (const auto* change = std::get_if<StyleChange>(&record)) {
      if (change->has_new_styles) {
        // The finished group must be taken before the builder is replaced, since its edges refer
        // to the old tables.
        if (any) groups.push_back(current.finish());
        current = GroupBuilder(change->fill_styles, change->line_styles);
        any = false;
        // The old numbers point into the old tables. Resetting them before the selections below
        // are read lets this same record choose styles from the new ones.
        fill0 = fill1 = line = 0;
      }
      if (change->move_x) pen = {*change->move_x, change->move_y};
      if (change->fill_style0) fill0 = *change->fill_style0;
      if (change->fill_style1) fill1 = *change->fill_style1;
      if (change->line_style) line = *change->line_style;
    } else if (const auto* straight = std::get_if<StraightEdge>(&record)) {
      const TwipPoint to{add_twips(pen.x, straight->dx), add_twips(pen.y, straight->dy)};
      if (to != pen) {
        // A straight edge has no control point of its own; the pen fills the slot, and
        // add_contours reads it only for curves.
        current.add({pen, pen, to, false}, fill0, fill1, line);
        any = true;
      }
      pen = to;
    } else if (const auto* curve = std::get_if<CurvedEdge>(&record)) {
      const TwipPoint control{add_twips(pen.x, curve->control_dx), add_twips(pen.y, curve->control_dy)};
      // The anchor delta starts from the control point, not the pen: pen 0, control delta 10 and
      // anchor delta 10 end at 20.
      const TwipPoint to{add_twips(control.x, curve->anchor_dx), add_twips(control.y, curve->anchor_dy)};
      if (to != pen) {
        current.add({pen, control, to, true}, fill0, fill1, line);
        any = true;
      }
      pen = to;
    }
  }
  if (any) groups.push_back(current.finish());
  return groups;
}

// Each contour starts where the previous one ended in the edge list. Only its first edge's start
// point is sent, as every later edge begins where the one before it stopped. Twips are divided by
// 20, so 30 becomes 1.5 pixels.
void add_contours(const FillContours& fill, platform::PathBuilder& path) {
  std::uint32_t begin = 0;
  for (const std::uint32_t end : fill.contour_ends) {
    for (std::uint32_t i = begin; i < end; ++i) {
      const ShapeEdge& e = fill.edges[i];
      if (i == begin) path.begin(float(e.from.x) / kTwipsPerPixel, float(e.from.y) / kTwipsPerPixel);
      if (e.curved) {
        path.quadratic_to(float(e.control.x) / kTwipsPerPixel, float(e.control.y) / kTwipsPerPixel,
                          float(e.to.x) / kTwipsPerPixel, float(e.to.y) / kTwipsPerPixel);
      } else {
        path.line_to(float(e.to.x) / kTwipsPerPixel, float(e.to.y) / kTwipsPerPixel);
      }
    }
    // Closes every contour, including a chain that never got back to its start.
    path.close();
    begin = end;
  }
}

}  // namespace vorlux::render
