/*
 * Multiplies placement matrices in double precision and recolours in whole bytes. Both
 * compose_matrix forms end in the one taking a RealMatrix: fixed-point factors are divided by
 * 65536 on the way in and multiplied back on the way out, while translations stay in twips
 * throughout. No state is kept between calls.
 */
#include "engine/render/transform.h"

#include <cmath>
#include <cstdint>

#include "core/numeric.h"

namespace vorlux::render {
namespace {

constexpr double kFixedOne = 65536.0;

std::int32_t to_fixed(double v) { return saturate_cast<std::int32_t>(v * kFixedOne); }

// c * 255 rounded half away from zero, into 0..255; NaN gives 0.
std::int32_t to_byte(float c) {
  const float v = std::round(c * 255.0f);
  if (!(v > 0.0f)) return 0;
  if (v > 255.0f) return 255;
  return static_cast<std::int32_t>(v);
}

// Built-in division truncates toward zero, so negatives are rounded down by hand: -1 gives -((1 +
// 255) / 256) = -1, where -1 / 256 would give 0.
std::int32_t floor_div_256(std::int32_t v) {
  return v >= 0 ? v / 256 : -((-v + 255) / 256);
}

std::int32_t transform_byte(std::int32_t c, std::int16_t mult, std::int16_t add) {
  const std::int32_t v = floor_div_256(c * mult) + add;
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

}  // namespace

RealMatrix RealMatrix::from(const swf::Matrix& m) {
  return {m.a / kFixedOne, m.b / kFixedOne, m.c / kFixedOne, m.d / kFixedOne, double(m.tx), double(m.ty)};
}

swf::Matrix compose_matrix(const RealMatrix& p, const swf::Matrix& child) {
  const RealMatrix c = RealMatrix::from(child);
  swf::Matrix out;
  out.a = to_fixed(p.a * c.a + p.c * c.b);
  out.b = to_fixed(p.b * c.a + p.d * c.b);
  out.c = to_fixed(p.a * c.c + p.c * c.d);
  out.d = to_fixed(p.b * c.c + p.d * c.d);
  out.tx = saturate_cast<std::int32_t>(p.a * c.tx + p.c * c.ty + p.tx);
  out.ty = saturate_cast<std::int32_t>(p.b * c.tx + p.d * c.ty + p.ty);
  return out;
}

swf::Matrix compose_matrix(const swf::Matrix& parent, const swf::Matrix& child) {
  return compose_matrix(RealMatrix::from(parent), child);
}

ColorF apply_color_transform(const ColorF& color, const swf::ColorTransform& t) {
  if (t == swf::ColorTransform::neutral()) return color;
  std::int32_t r = to_byte(color.r);
  std::int32_t g = to_byte(color.g);
  std::int32_t b = to_byte(color.b);
  std::int32_t a = to_byte(color.a);
  // The test is on the rounded byte, so alpha 0.001 (0.255, rounded to 0) counts as transparent
  // and a positive a_add cannot make it visible.
  if (a != 0) {
    r = transform_byte(r, t.r_mult, t.r_add);
    g = transform_byte(g, t.g_mult, t.g_add);
    b = transform_byte(b, t.b_mult, t.b_add);
    a = transform_byte(a, t.a_mult, t.a_add);
  }
  return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f};
}

}  // namespace vorlux::render
