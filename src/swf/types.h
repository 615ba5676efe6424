// Value types of the SWF format shared by the reader, the movie model and the
// renderers. Plain data; no invariants beyond the field ranges.
#pragma once

#include <cstdint>

namespace vorlux::swf {

// A rectangle in twips (1/20 pixel).
struct Rect {
  std::int32_t x_min = 0;
  std::int32_t x_max = 0;
  std::int32_t y_min = 0;
  std::int32_t y_max = 0;
  bool operator==(const Rect&) const = default;
};

// 2x3 placement transform: a, b, c, d in 16.16 fixed point, tx, ty in twips.
// A point (x, y) in pixels maps to (a*x + c*y + tx/20, b*x + d*y + ty/20).
struct Matrix {
  std::int32_t a = 65536;
  std::int32_t b = 0;
  std::int32_t c = 0;
  std::int32_t d = 65536;
  std::int32_t tx = 0;
  std::int32_t ty = 0;
  bool operator==(const Matrix&) const = default;
  static constexpr Matrix identity() { return {}; }
};

// Colour transform: multipliers in 8.8 fixed point, additive terms plain.
struct ColorTransform {
  std::int16_t r_mult = 256;
  std::int16_t g_mult = 256;
  std::int16_t b_mult = 256;
  std::int16_t a_mult = 256;
  std::int16_t r_add = 0;
  std::int16_t g_add = 0;
  std::int16_t b_add = 0;
  std::int16_t a_add = 0;
  bool operator==(const ColorTransform&) const = default;
  static constexpr ColorTransform neutral() { return {}; }
};

// How a placed object is composited onto what lies below it. Values are the
// file's; the file's 0 and 1 (and values past HardLight) both mean normal.
enum class BlendMode : std::uint8_t {
  Normal = 0,
  Layer = 2, Multiply, Screen, Lighten, Darken, Difference, Add, Subtract, Invert, Alpha, Erase,
  Overlay, HardLight,
};

struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
  bool operator==(const Rgba&) const = default;
};

}  // namespace vorlux::swf
