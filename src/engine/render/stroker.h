// Strokes: a line style's runs of edges turned into triangles in output
// pixels. Segments become quads of the stroke's width; joins (round, bevel,
// miter within the miter limit, else bevel) fill the outer side where two
// segments meet, caps (round, square, none) the open ends.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/render/frame.h"
#include "engine/render/paint.h"
#include "engine/render/shape_geometry.h"

namespace vorlux::render {

// How one run is stroked, in output pixels.
struct StrokeShape {
  float width = 1.0f;
  swf::CapStyle start_cap = swf::CapStyle::Round;
  swf::CapStyle end_cap = swf::CapStyle::Round;
  swf::JoinStyle join = swf::JoinStyle::Round;
  float miter_limit = 3.0f;  // the longest miter join, over the stroke's width
  bool no_close = false;     // a closed run keeps caps at its start instead of a join
};

// Strokes never get thinner than this many output pixels.
inline constexpr float kHairlineWidth = 1.0f;

// Where a style's strokes are built and how: runs are flattened and stroked
// in a space of their own (`to_space` from twips), then every vertex is
// mapped to output pixels by `to_output`.
//
// A scaling stroke is built in the shape's pixels and placed with the shape,
// so a squeezing matrix squeezes it too; its width is raised where needed so
// that no direction gets it thinner than the hairline. A stroke with a
// no-scale flag is built in output pixels: the style's width in pixels (times
// the scale of the axis whose flag is clear), at least the hairline.
struct StrokePlan {
  Affine to_space;
  Affine to_output;
  StrokeShape shape;        // width in the stroke's space
  float tolerance = 0.25f;  // flattening, in the stroke's space
  double output_scale = 1;  // output pixels per unit of the stroke's space, at most
};

// The plan for the style under the placement (twips to output pixels), with
// curves flattened within `tolerance` output pixels. Line styles of shapes
// before DefineShape4 carry round caps and joins (the reader's defaults).
StrokePlan plan_stroke(const LineStyle& style, const Affine& to_frame, float tolerance);

// Appends the run's triangles in output pixels, vertices with the colour.
void stroke_run(const StrokeRun& run, const StrokePlan& plan, ColorF color, Mesh& out);

}  // namespace vorlux::render
