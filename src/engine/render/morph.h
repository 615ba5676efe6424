// Morph shapes: the shape between a morph's start and end at a ratio, as an
// ordinary shape (records and styles) that the tessellation draws.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/render/shape_input.h"

namespace vorlux::render {

// A morph's end: the same edges as its start with their end coordinates, and
// styles index-aligned with the start's.
struct MorphEnd {
  std::span<const ShapeRecord> records;
  std::span<const FillStyle> fill_styles;
  std::span<const LineStyle> line_styles;
};

// A shape built at one ratio; `input()` views it.
struct MorphedShape {
  std::uint16_t id = 0;
  std::vector<ShapeRecord> records;
  std::vector<FillStyle> fill_styles;
  std::vector<LineStyle> line_styles;
  ShapeInput input() const { return {id, records, fill_styles, false, line_styles}; }
};

// The shape at `ratio` (0: the start, 65535: the end). Edges pair up in order;
// a straight edge paired with a curve becomes a curve through its midpoint.
// Colours, widths, gradient stops and matrices blend linearly; a style or an
// edge without a partner keeps its start.
MorphedShape morph_shape(const ShapeInput& start, const MorphEnd& end, std::uint16_t ratio);

}  // namespace vorlux::render
