// Shape data shared by shapes, morph shapes, fonts and buttons: fill and
// line styles and shape records. Coordinates are twips; style indices are
// 1-based into the style arrays in force (0 = no style), as in the file.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "swf/types.h"

namespace vorlux::swf {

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

inline bool is_bitmap_fill(FillStyleType t) {
  return static_cast<std::uint8_t>(t) >= 0x40 && static_cast<std::uint8_t>(t) <= 0x43;
}
inline bool is_gradient_fill(FillStyleType t) {
  return t == FillStyleType::LinearGradient || t == FillStyleType::RadialGradient ||
         t == FillStyleType::FocalRadialGradient;
}

enum class SpreadMode : std::uint8_t { Pad = 0, Reflect = 1, Repeat = 2 };
enum class InterpolationMode : std::uint8_t { Rgb = 0, LinearRgb = 1 };

struct GradientRecord {
  std::uint8_t ratio = 0;
  Rgba color;  // alpha 255 in DefineShape and DefineShape2
  bool operator==(const GradientRecord&) const = default;
};

struct Gradient {
  Matrix matrix;  // maps the gradient square (-16384..16384 twips) to shape space
  SpreadMode spread = SpreadMode::Pad;
  InterpolationMode interpolation = InterpolationMode::Rgb;
  std::vector<GradientRecord> records;
  float focal_point = 0.0f;  // FocalRadialGradient only, -1 to 1
  bool operator==(const Gradient&) const = default;
};

struct FillStyle {
  FillStyleType type = FillStyleType::Solid;
  Rgba color;                      // Solid
  Gradient gradient;               // gradient types
  std::uint16_t bitmap_id = 0;     // bitmap types (0xFFFF: no bitmap)
  Matrix bitmap_matrix;            // bitmap types
  bool operator==(const FillStyle&) const = default;
};

enum class CapStyle : std::uint8_t { Round = 0, None = 1, Square = 2 };
enum class JoinStyle : std::uint8_t { Round = 0, Bevel = 1, Miter = 2 };

// LINESTYLE, or LINESTYLE2 (DefineShape4) with the extra fields set.
struct LineStyle {
  std::uint16_t width = 0;  // twips
  Rgba color;               // when has_fill is false
  CapStyle start_cap = CapStyle::Round;
  CapStyle end_cap = CapStyle::Round;
  JoinStyle join = JoinStyle::Round;
  float miter_limit = 3.0f;  // Miter joins only
  bool has_fill = false;
  bool no_h_scale = false;
  bool no_v_scale = false;
  bool pixel_hinting = false;
  bool no_close = false;
  FillStyle fill;  // when has_fill
  bool operator==(const LineStyle&) const = default;
};

// Style change: optional move-to (absolute), style selections, and a new
// set of style arrays that replaces the ones in force.
struct StyleChange {
  std::optional<std::int32_t> move_x;  // set together with move_y
  std::int32_t move_y = 0;
  std::optional<std::uint32_t> fill_style0;
  std::optional<std::uint32_t> fill_style1;
  std::optional<std::uint32_t> line_style;
  bool has_new_styles = false;
  std::vector<FillStyle> fill_styles;
  std::vector<LineStyle> line_styles;
  bool operator==(const StyleChange&) const = default;
};

// Edges are relative to the current point.
struct StraightEdge {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  bool operator==(const StraightEdge&) const = default;
};

struct CurvedEdge {
  std::int32_t control_dx = 0;  // control point, relative to the current point
  std::int32_t control_dy = 0;
  std::int32_t anchor_dx = 0;   // anchor, relative to the control point
  std::int32_t anchor_dy = 0;
  bool operator==(const CurvedEdge&) const = default;
};

using ShapeRecord = std::variant<StyleChange, StraightEdge, CurvedEdge>;

}  // namespace vorlux::swf
