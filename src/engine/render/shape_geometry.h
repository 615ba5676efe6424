// A shape's edge records sorted out by style: for every style group (the
// styles in force until a record brings new ones) the closed contours of
// each fill style and the connected runs of each line style.
//
// An edge borders up to two fills (fill0 on one side, fill1 on the other):
// it joins the contours of both. Each fill's edges are turned to run with
// that fill on the same side and chained end to start into closed contours;
// a chain that cannot be closed is closed with a straight line. Coordinates
// stay in twips, so shared edge ends meet exactly.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/render/shape_input.h"
#include "platform/tess/path_tessellator.h"

namespace vorlux::render {

// A point in twips.
struct TwipPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const TwipPoint&) const = default;
};

// One edge in twips: a straight line from `from` to `to`, or a quadratic
// curve through `control`.
struct ShapeEdge {
  TwipPoint from;
  TwipPoint control;
  TwipPoint to;
  bool curved = false;
  ShapeEdge reversed() const { return {to, control, from, curved}; }
  bool operator==(const ShapeEdge&) const = default;
};

// The closed contours of one fill style, edge by edge; each contour is a run
// of edges, the next starting where the last ended.
struct FillContours {
  std::uint32_t style = 0;  // index into the group's fill styles
  std::vector<ShapeEdge> edges;
  std::vector<std::uint32_t> contour_ends;  // one past each contour's last edge
};

// A connected run of edges stroked with one line style, in record order.
struct StrokeRun {
  std::uint32_t style = 0;  // index into the group's line styles
  std::vector<ShapeEdge> edges;
  bool closed = false;  // it ends where it began
};

struct StyleGroup {
  std::span<const FillStyle> fill_styles;
  std::span<const LineStyle> line_styles;
  std::vector<FillContours> fills;  // by ascending style index
  std::vector<StrokeRun> strokes;   // line styles in the order of their first edge, runs in record order
};

// Sorts the records' edges into style groups, in record order. Edges shorter
// than 0.001 pixels are dropped; style indices outside the arrays in force
// count as none. The spans of the groups point into `shape` and its records.
std::vector<StyleGroup> shape_style_groups(const ShapeInput& shape);

// Adds the contours, in pixels (twips / 20), to the path builder.
void add_contours(const FillContours& fill, platform::PathBuilder& path);

}  // namespace vorlux::render
