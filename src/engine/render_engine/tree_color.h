// Colour transforms down the display tree: a sprite's or a button's
// transform applies to everything inside it, after the children's own.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "swf/types.h"

namespace vorlux::engine {

// The one transform that does `child` and then `parent`: multipliers
// multiply (8.8), the child's additions are scaled by the parent's
// multipliers and the parent's are added; each value rounded half away from
// zero and held to the 16-bit range. A neutral side returns the other as it is.
inline swf::ColorTransform compose_color_transforms(const swf::ColorTransform& parent,
                                                    const swf::ColorTransform& child) {
  if (parent == swf::ColorTransform::neutral()) return child;
  if (child == swf::ColorTransform::neutral()) return parent;
  auto held = [](double v) {
    return static_cast<std::int16_t>(std::clamp(std::round(v), -32768.0, 32767.0));
  };
  auto mult = [&](std::int16_t p, std::int16_t c) { return held(double(p) * double(c) / 256.0); };
  auto add = [&](std::int16_t p_mult, std::int16_t p_add, std::int16_t c_add) {
    return held(double(c_add) * double(p_mult) / 256.0 + double(p_add));
  };
  swf::ColorTransform out;
  out.r_mult = mult(parent.r_mult, child.r_mult);
  out.g_mult = mult(parent.g_mult, child.g_mult);
  out.b_mult = mult(parent.b_mult, child.b_mult);
  out.a_mult = mult(parent.a_mult, child.a_mult);
  out.r_add = add(parent.r_mult, parent.r_add, child.r_add);
  out.g_add = add(parent.g_mult, parent.g_add, child.g_add);
  out.b_add = add(parent.b_mult, parent.b_add, child.b_add);
  out.a_add = add(parent.a_mult, parent.a_add, child.a_add);
  return out;
}

}  // namespace vorlux::engine
