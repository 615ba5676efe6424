// Saturating float-to-integer conversion: out-of-range values clamp to the
// target's limits and NaN becomes 0. A plain static_cast of such a value is
// undefined behaviour, so every conversion of an untrusted float goes here.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace vorlux {

template <std::integral I, std::floating_point F>
constexpr I saturate_cast(F v) {
  if (std::isnan(v)) return 0;
  constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());
  // max() may not be representable as F; compare against 2^digits instead.
  constexpr F hi_excl = F(2) * static_cast<F>(I(1) << (std::numeric_limits<I>::digits - 1));
  if (v <= lo) return std::numeric_limits<I>::min();
  if (v >= hi_excl) return std::numeric_limits<I>::max();
  return static_cast<I>(v);  // truncates toward zero
}

}  // namespace vorlux
