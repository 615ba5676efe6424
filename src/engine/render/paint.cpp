/*
 * Turns a fill style and its placement into the record renderers evaluate per pixel, and expands
 * gradient stops into a 256-entry colour table. style_paint chains the style's matrix with the
 * placement in doubles and inverts the result, so that an output pixel can be taken back to
 * gradient or texel space. build_ramp then works from the Paint alone, using the stops, stop count
 * and interpolation that style_paint stored there.
 */
#include "engine/render/paint.h"

#include <algorithm>
#include <cmath>

namespace vorlux::render {
namespace {

constexpr double kFixedOne = 65536.0;
// The gradient square spans -16384..16384 in gradient units.
constexpr double kGradientHalfSide = 16384.0;
// A focal point on the circle itself has no defined inside; keep it within.
constexpr float kMaxFocal = 0.998f;
// Maps whose determinant is smaller than this are taken as singular.
constexpr double kSingular = 1e-18;

ColorF to_color(const swf::Rgba& c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }

// Any value other than Reflect and Repeat is drawn as pad.
SpreadMode spread_of(swf::SpreadMode m) {
  switch (m) {
    case swf::SpreadMode::Reflect: return SpreadMode::kReflect;
    case swf::SpreadMode::Repeat: return SpreadMode::kRepeat;
    default: return SpreadMode::kPad;
  }
}

// Narrowing to float comes last, after composing and inverting in doubles, so that rounding is not
// magnified by the inversion.
PaintMatrix to_paint_matrix(const Affine& m) {
  return {float(m.a), float(m.b), float(m.c), float(m.d), float(m.tx), float(m.ty)};
}

// sRGB byte to linear light (0..1) and back.
float to_linear(std::uint8_t c) {
  const double s = c / 255.0;
  return float(s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
}
std::uint8_t from_linear(float l) {
  const double v = std::clamp(double(l), 0.0, 1.0);
  const double s = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return std::uint8_t(std::lround(std::clamp(s, 0.0, 1.0) * 255.0));
}

// Built on the first call and shared afterwards; the initialisation of a local static is
// thread-safe. It spares build_ramp a pow() for each stop channel it reads.
const std::array<float, 256>& linear_table() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[std::size_t(i)] = to_linear(std::uint8_t(i));
    return t;
  }();
  return table;
}

}  // namespace

// Points map as x' = a*x + c*y + tx and y' = b*x + d*y + ty, and f is applied first. A scale by 2
// after a shift of 5 therefore shifts by 2 * 5 = 10.
Affine Affine::after(const Affine& f) const {
  return {a * f.a + c * f.b, b * f.a + d * f.b, a * f.c + c * f.d, b * f.c + d * f.d, a * f.tx + c * f.ty + tx,
          b * f.tx + d * f.ty + ty};
}

std::optional<Affine> Affine::inverse() const {
  const double det = a * d - b * c;
  // The comparison is negated so that a NaN determinant, for which every comparison is false, is
  // rejected along with the tiny ones.
  if (!(std::abs(det) > kSingular) || !std::isfinite(det)) return std::nullopt;
  const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  // The translation is the inverse linear part applied to (tx, ty) and negated. For a scale of 2
  // with tx = 10, ia is 0.5 and the new tx is -5, so 10 maps back to 0.
  return Affine{ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

// a to d are 16.16 fixed point, so 65536 becomes 1.0; tx and ty are not scaled.
Affine Affine::from(const swf::Matrix& m) {
  return {m.a / kFixedOne, m.b / kFixedOne, m.c / kFixedOne, m.d / kFixedOne, double(m.tx), double(m.ty)};
}

std::optional<StylePaint> style_paint(const FillStyle& style, const Affine& to_frame, const BitmapSource* bitmaps) {
  StylePaint out;
  if (style.type == FillStyleType::Solid) {
    out.color = to_color(style.color);
    return out;
  }
  if (is_gradient_fill(style.type)) {
    const Gradient& g = style.gradient;
    if (g.records.empty()) {
      out.color = kGrey;
      return out;
    }
    // Gradient units to output pixels, then back.
    const Affine square{kGradientHalfSide, 0, 0, kGradientHalfSide, 0, 0};
    // Reads right to left: the -1..1 square to gradient units, to twips, to output pixels.
    // Inverted, it takes a pixel to the space gradient_index_of expects, where gradient unit 16384
    // lies at 1.
    const auto inverse = to_frame.after(Affine::from(g.matrix)).after(square).inverse();
    if (!inverse) {
      out.color = to_color(g.records.back().color);
      return out;
    }
    Paint& p = out.paint;
    p.kind = style.type == FillStyleType::LinearGradient   ? PaintKind::kLinearGradient
             : style.type == FillStyleType::RadialGradient ? PaintKind::kRadialGradient
                                                           : PaintKind::kFocalGradient;
    p.spread = spread_of(g.spread);
    p.interpolation = g.interpolation == swf::InterpolationMode::LinearRgb ? GradientInterpolation::kLinearRgb
                                                                           : GradientInterpolation::kNormal;
    // Focal 0 makes with_gradient_kind choose the radial formula, so the clamp matters only for a
    // focal point near or beyond the circle.
    p.focal = p.kind == PaintKind::kFocalGradient ? std::clamp(g.focal_point, -kMaxFocal, kMaxFocal) : 0.0f;
    p.to_paint = to_paint_matrix(*inverse);
    // Stops past kMaxGradientStops are dropped, which keeps the writes below inside the fixed stop
    // array.
    p.stop_count = std::uint8_t(std::min(g.records.size(), kMaxGradientStops));
    for (std::size_t i = 0; i < p.stop_count; ++i) {
      const swf::Rgba& c = g.records[i].color;
      p.stops[i] = {g.records[i].ratio, {c.r, c.g, c.b, c.a}};
    }
    out.color = to_color(g.records.front().color);
    return out;
  }
  if (swf::is_bitmap_fill(style.type)) {
    if (bitmaps == nullptr) return std::nullopt;
    const std::optional<BitmapView> bitmap = bitmaps->find(style.bitmap_id);
    // Texel data shorter than width * height * 4 counts as missing, so a paint is never made for
    // texels that are not there. Widening the width first keeps the product out of 32-bit
    // arithmetic.
    if (!bitmap || bitmap->width == 0 || bitmap->height == 0 ||
        bitmap->rgba.size() < std::size_t(bitmap->width) * bitmap->height * 4)
      return std::nullopt;
    // The bitmap matrix maps texels to twips.
    const auto inverse = to_frame.after(Affine::from(style.bitmap_matrix)).inverse();
    if (!inverse) return std::nullopt;
    out.color = kWhite;
    out.paint.kind = PaintKind::kBitmapFill;
    out.paint.to_paint = to_paint_matrix(*inverse);
    out.paint.repeat =
        style.type == FillStyleType::RepeatingBitmap || style.type == FillStyleType::NonSmoothedRepeatingBitmap;
    out.paint.smooth = style.type == FillStyleType::RepeatingBitmap || style.type == FillStyleType::ClippedBitmap;
    out.bitmap = bitmap;
    return out;
  }
  return std::nullopt;
}

void build_ramp(const Paint& paint, GradientRamp& ramp) {
  // At least 1, so that stops[n - 1] below is a valid index even for a paint with no stops.
  const std::size_t n = std::max<std::size_t>(1, std::min<std::size_t>(paint.stop_count, kMaxGradientStops));
  const auto& stops = paint.stops;
  const bool linear = paint.interpolation == GradientInterpolation::kLinearRgb;
  const auto& lin = linear_table();
  // Only moves forward as i rises, so the stops must be in ascending ratio order for the blend.
  std::size_t next = 0;  // the first stop whose ratio is not below i
  for (int i = 0; i < 256; ++i) {
    while (next < n && stops[next].ratio < i) ++next;
    std::uint8_t* out = &ramp[std::size_t(i) * 4];
    // Positions up to the first stop take its colour and those past the last stop take the last
    // one's.
    if (next == 0 || next == n) {
      const auto& c = stops[next == 0 ? 0 : n - 1].rgba;
      std::copy(c.begin(), c.end(), out);
      continue;
    }
    const GradientStop& lo = stops[next - 1];
    const GradientStop& hi = stops[next];
    const float span = float(hi.ratio) - float(lo.ratio);
    // lo lies below i and hi does not, so f is above 0 and at most 1. Between black at 100 and
    // white at 200, entry 150 has f = 0.5, giving 128 in normal mode and 188 in linear light. Two
    // stops at one ratio make a hard step, as both are passed together.
    const float f = span > 0.0f ? (float(i) - float(lo.ratio)) / span : 1.0f;
    for (int ch = 0; ch < 3; ++ch) {
      const std::uint8_t a = lo.rgba[std::size_t(ch)], b = hi.rgba[std::size_t(ch)];
      if (linear) {
        out[ch] = from_linear(lin[a] + f * (lin[b] - lin[a]));
      } else {
        out[ch] = std::uint8_t(std::lround(float(a) + f * (float(b) - float(a))));
      }
    }
    // Alpha has no sRGB curve, so it is blended directly in both modes.
    out[3] = std::uint8_t(std::lround(float(lo.rgba[3]) + f * (float(hi.rgba[3]) - float(lo.rgba[3]))));
  }
}

}  // namespace vorlux::render
