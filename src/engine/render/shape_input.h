// What the tessellation reads of a shape: its records and styles, as
// the SWF reader gives them (coordinates in twips), behind a non-owning view.
#pragma once

#include <cstdint>
#include <span>

#include "swf/shape_records.h"
#include "swf/types.h"

namespace vorlux::render {

using swf::CurvedEdge;
using swf::FillStyle;
using swf::FillStyleType;
using swf::Gradient;
using swf::GradientRecord;
using swf::is_gradient_fill;
using swf::LineStyle;
using swf::ShapeRecord;
using swf::StraightEdge;
using swf::StyleChange;

// A shape character as the tessellation sees it. The spans must outlive the
// call they are passed to.
struct ShapeInput {
  std::uint16_t id = 0;
  std::span<const ShapeRecord> records;
  std::span<const FillStyle> fill_styles;
  bool non_zero_winding = false;  // DefineShape4's fill winding rule
  std::span<const LineStyle> line_styles = {};
};

// A text character's bounds in pixels.
struct TextBounds {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

}  // namespace vorlux::render
