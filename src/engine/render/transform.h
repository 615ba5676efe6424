// Placing children inside parents: matrix composition and the SWF colour
// transform applied to a fill colour. Pure functions, any thread.
#pragma once

#include "engine/render/frame.h"
#include "swf/types.h"

namespace vorlux::render {

// A placement matrix with real coefficients: a, b, c, d as plain factors
// (1.0 = unit), tx, ty in twips. The stage-to-frame stretch is one of these.
struct RealMatrix {
  double a = 1.0;
  double b = 0.0;
  double c = 0.0;
  double d = 1.0;
  double tx = 0.0;
  double ty = 0.0;

  static RealMatrix from(const swf::Matrix& m);
};

// The matrix of `child` placed inside `parent` (child applied first). Every
// field is computed in double and truncated toward zero, saturating at the
// 32-bit limits; NaN becomes 0.
swf::Matrix compose_matrix(const RealMatrix& parent, const swf::Matrix& child);
swf::Matrix compose_matrix(const swf::Matrix& parent, const swf::Matrix& child);

// The colour under the transform. The neutral transform returns the colour bit
// for bit; otherwise the colour goes through bytes (rounded, halves away from
// zero), a fully transparent colour keeps its bytes, and each other byte
// becomes clamp(floor(c * mult / 256) + add, 0, 255).
ColorF apply_color_transform(const ColorF& color, const swf::ColorTransform& t);

}  // namespace vorlux::render
