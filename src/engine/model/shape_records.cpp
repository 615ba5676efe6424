/*
 * Scales shape records down by following the outline in 64-bit source units and writing the
 * differences between rounded points. The pen position is carried from record to record, so the
 * list has to be processed in drawing order from its start.
 */
#include "engine/model/shape_records.h"

#include <limits>

namespace vorlux::engine {
namespace {

// Saturates at the 32-bit limits, where a plain cast would wrap.
std::int32_t clamp32(std::int64_t v) {
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::int64_t divide_rounded(std::int64_t a, std::int64_t b) {
  // Integer division truncates toward zero, so negative values are rounded by magnitude: with b =
  // 20, -30 gives -(40 / 20) = -2, while (-30 + 10) / 20 would give -1.
  return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

ShapeRecords scale_down_records(const ShapeRecords& records, std::int32_t divisor) {
  ShapeRecords out;
  out.reserve(records.size());
  // The current point in source units, and where it landed after division.
  std::int64_t x = 0, y = 0;
  std::int64_t sx = 0, sy = 0;
  for (const swf::ShapeRecord& record : records) {
    if (const auto* change = std::get_if<swf::StyleChange>(&record)) {
      swf::StyleChange c = *change;
      if (c.move_x) {
        x = *c.move_x;
        y = c.move_y;
        sx = divide_rounded(x, divisor);
        sy = divide_rounded(y, divisor);
        c.move_x = clamp32(sx);
        c.move_y = clamp32(sy);
      }
      out.emplace_back(std::move(c));
    } else if (const auto* line = std::get_if<swf::StraightEdge>(&record)) {
      x += line->dx;
      y += line->dy;
      // Three edges with dx 7 and divisor 20 end at 7, 14 and 21, which round to 0, 1 and 1, so
      // the deltas are 0, 1 and 0. Dividing each edge alone would lose the whole movement.
      const std::int64_t nx = divide_rounded(x, divisor), ny = divide_rounded(y, divisor);
      out.emplace_back(swf::StraightEdge{clamp32(nx - sx), clamp32(ny - sy)});
      sx = nx;
      sy = ny;
    } else if (const auto* curve = std::get_if<swf::CurvedEdge>(&record)) {
      const std::int64_t cx = x + curve->control_dx, cy = y + curve->control_dy;
      x = cx + curve->anchor_dx;
      y = cy + curve->anchor_dy;
      const std::int64_t scx = divide_rounded(cx, divisor), scy = divide_rounded(cy, divisor);
      const std::int64_t nx = divide_rounded(x, divisor), ny = divide_rounded(y, divisor);
      out.emplace_back(swf::CurvedEdge{clamp32(scx - sx), clamp32(scy - sy), clamp32(nx - scx), clamp32(ny - scy)});
      sx = nx;
      sy = ny;
    }
  }
  return out;
}

}  // namespace vorlux::engine
