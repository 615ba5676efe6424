// Shape records in whole pixels (20 twips each), for tests that write
// shapes by hand.
#pragma once

#include <cstdint>
#include <optional>

#include "swf/shape_records.h"

namespace vorlux::test {

inline constexpr std::int32_t kTwipsPerPixel = 20;

// A style-change record: a move to (x, y) when x is given, and the fill and
// line styles it selects (none given: left as they were).
inline swf::StyleChange select(std::optional<std::int32_t> x, std::int32_t y, std::optional<std::uint32_t> fill0,
                               std::optional<std::uint32_t> fill1, std::optional<std::uint32_t> line) {
  swf::StyleChange c;
  if (x) {
    c.move_x = *x * kTwipsPerPixel;
    c.move_y = y * kTwipsPerPixel;
  }
  c.fill_style0 = fill0;
  c.fill_style1 = fill1;
  c.line_style = line;
  return c;
}

inline swf::StraightEdge edge(std::int32_t dx, std::int32_t dy) {
  return {dx * kTwipsPerPixel, dy * kTwipsPerPixel};
}

}  // namespace vorlux::test
