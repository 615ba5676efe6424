// What the tessellation reads of a shape: its records and fill styles, as
// the SWF reader gives them (coordinates in twips), behind a non-owning view.
//
// The record and style types mirror those of the SWF reader field for field;
// once its header is on the main line these declarations give way to it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "swf/types.h"

namespace vorlux::render {

enum class FillStyleType : std::uint8_t {
  Solid = 0x00,
  LinearGradient = 0x10,
  RadialGradient = 0x12,
  FocalRadialGradient = 0x13,
  RepeatingBitmap = 0x40,
  ClippedBitmap = 0x41,
  NonSmoothedRepeatingBitmap = 0x42,
  NonSmoothedClippedBitmap = 0x43,
};

inline bool is_gradient_fill(FillStyleType t) {
  return t == FillStyleType::LinearGradient || t == FillStyleType::RadialGradient ||
         t == FillStyleType::FocalRadialGradient;
}

struct GradientRecord {
  std::uint8_t ratio = 0;
  swf::Rgba color;
};

struct Gradient {
  std::vector<GradientRecord> records;
};

struct FillStyle {
  FillStyleType type = FillStyleType::Solid;
  swf::Rgba color;    // Solid
  Gradient gradient;  // gradient types
};

// A style change; only its move-to (absolute, both set together) is read.
struct StyleChange {
  std::optional<std::int32_t> move_x;
  std::int32_t move_y = 0;
};

struct StraightEdge {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
};

struct CurvedEdge {
  std::int32_t control_dx = 0;  // relative to the pen
  std::int32_t control_dy = 0;
  std::int32_t anchor_dx = 0;  // relative to the control point
  std::int32_t anchor_dy = 0;
};

using ShapeRecord = std::variant<StyleChange, StraightEdge, CurvedEdge>;

// A shape character as the tessellation sees it. The spans must outlive the
// call they are passed to.
struct ShapeInput {
  std::uint16_t id = 0;
  std::span<const ShapeRecord> records;
  std::span<const FillStyle> fill_styles;
  bool non_zero_winding = false;  // DefineShape4's fill winding rule
};

// A text character's bounds in pixels.
struct TextBounds {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

}  // namespace vorlux::render
