// Paints for fill styles: the Paint record a renderer evaluates per pixel,
// made from an SWF fill style and the placement, and the colour ramp of a
// gradient that renderers sample.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/render/frame.h"
#include "engine/render/shape_input.h"

namespace vorlux::render {

// A bitmap's texels as a fill reads them, shared with the source.
struct BitmapView {
  SharedBytes rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Where bitmap fills find their bitmaps by character id.
class BitmapSource {
 public:
  virtual ~BitmapSource() = default;
  virtual std::optional<BitmapView> find(std::uint16_t bitmap_id) const = 0;
};

// An affine map with double coefficients, applied as PaintMatrix is.
struct Affine {
  double a = 1.0, b = 0.0, c = 0.0, d = 1.0, tx = 0.0, ty = 0.0;
  // This map after `first`: x -> this(first(x)).
  Affine after(const Affine& first) const;
  std::optional<Affine> inverse() const;
  static Affine from(const swf::Matrix& m);  // a..d as factors, tx, ty in twips
};

// A fill style ready to draw: the item's colour, its paint and, for bitmap
// fills, the bitmap whose texels it samples.
struct StylePaint {
  ColorF color;
  Paint paint;
  std::optional<BitmapView> bitmap;
};

// The paint of the fill style for a shape placed by `to_frame` (the shape's
// twips to output pixels). None when it draws nothing: a bitmap fill whose
// bitmap is missing or empty. A gradient without stops is drawn grey, one
// whose matrix squeezes it to nothing in its last stop's colour.
std::optional<StylePaint> style_paint(const FillStyle& style, const Affine& to_frame, const BitmapSource* bitmaps);

// A gradient's 256 colours, RGBA8, entry i the colour at position i / 255.
using GradientRamp = std::array<std::uint8_t, 256 * 4>;

// Fills the ramp from the paint's stops, blended in its interpolation space.
void build_ramp(const Paint& paint, GradientRamp& ramp);

// The ramp position, 0..255, of the paint-space point (x, y) for a gradient
// of kind K (a focal gradient with its focal point f; a focal gradient whose
// focal point is 0 is drawn as radial) and spread S: the gradient's position
// there, brought into 0..1 by the spread mode. For loops that draw many
// pixels of one paint; gradient_index below chooses K and S per call.
template <PaintKind K, SpreadMode S>
inline int gradient_index_of(float f, float x, float y) {
  float t;
  if constexpr (K == PaintKind::kLinearGradient) {
    t = (x + 1.0f) * 0.5f;
  } else if constexpr (K == PaintKind::kFocalGradient) {
    // The point's distance from the focal point over the distance from the
    // focal point to the unit circle along the same ray.
    const float dx = x - f, dy = y;
    const float dd = dx * dx + dy * dy;
    if (dd <= 1e-12f) {
      t = 0.0f;
    } else {
      const float fd = f * dx;
      const float disc = fd * fd - dd * (f * f - 1.0f);
      const float s = (-fd + std::sqrt(disc > 0.0f ? disc : 0.0f)) / dd;
      t = s > 1e-12f ? 1.0f / s : 1.0f;
    }
  } else {
    t = std::sqrt(x * x + y * y);
  }
  if (!(t == t)) t = 0.0f;
  if constexpr (S == SpreadMode::kRepeat) {
    t -= std::floor(t);
  } else if constexpr (S == SpreadMode::kReflect) {
    t = std::fabs(t);
    const float m = t - 2.0f * std::floor(t * 0.5f);
    t = m > 1.0f ? 2.0f - m : m;
  }
  const float i = t * 255.0f + 0.5f;
  if (!(i > 0.0f)) return 0;
  if (i >= 255.0f) return 255;
  return int(i);
}

// Calls f.template operator()<K, S>() for the paint's gradient kind and
// spread (a focal gradient with its focal point at 0 as radial): the one
// place a gradient's kind and spread are turned into template arguments.
template <class F>
inline decltype(auto) with_gradient_kind(const Paint& paint, F&& f) {
  const auto spread = [&]<PaintKind K>() -> decltype(auto) {
    switch (paint.spread) {
      case SpreadMode::kRepeat: return f.template operator()<K, SpreadMode::kRepeat>();
      case SpreadMode::kReflect: return f.template operator()<K, SpreadMode::kReflect>();
      default: return f.template operator()<K, SpreadMode::kPad>();
    }
  };
  if (paint.kind == PaintKind::kLinearGradient) return spread.template operator()<PaintKind::kLinearGradient>();
  if (paint.kind == PaintKind::kFocalGradient && paint.focal != 0.0f)
    return spread.template operator()<PaintKind::kFocalGradient>();
  return spread.template operator()<PaintKind::kRadialGradient>();
}

// The ramp position of (x, y) for a gradient paint (see gradient_index_of).
inline int gradient_index(const Paint& paint, float x, float y) {
  return with_gradient_kind(paint, [&]<PaintKind K, SpreadMode S>() { return gradient_index_of<K, S>(paint.focal, x, y); });
}

}  // namespace vorlux::render
