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

// The stroke's width in output pixels for the style under the placement
// (twips to output pixels): the style's width scaled by the matrix (both
// axes unless a no-scale flag keeps one or both at 1), at least the hairline.
float stroke_width(const LineStyle& style, const Affine& to_frame);

// The shape of a line style at the given width. Line styles of shapes before
// DefineShape4 carry round caps and joins (the reader's defaults).
StrokeShape stroke_shape(const LineStyle& style, float width);

// Appends the run's triangles: curves flattened in output pixels within
// `tolerance`, vertices in output pixels with the given colour.
void stroke_run(const StrokeRun& run, const Affine& to_frame, const StrokeShape& shape, float tolerance,
                ColorF color, Mesh& out);

}  // namespace vorlux::render
