// Shapes from records to pixels: the tessellation drawn by the software renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/cpu/swf_cpu_renderer.h"
#include "engine/render/tessellator.h"

namespace vorlux::render {
namespace {

// Positions are in twips, 20 to a pixel. Fields other than the move keep their defaults.
StyleChange move_to(std::int32_t x, std::int32_t y) {
  StyleChange c;
  c.move_x = x;
  c.move_y = y;
  return c;
}

// A five-pointed star of radius 40 pixels around (50, 50), one contour.
std::vector<ShapeRecord> star_records() {
  std::vector<ShapeRecord> records;
  std::int32_t px = 0, py = 0;
  for (int i = 0; i <= 5; ++i) {
    // Each step turns by 144 degrees, two fifths of a circle, so the edges cross and wind twice
    // around the centre. The start is straight up, as y grows downwards, and i = 5 returns to
    // point 0 to close the contour.
    const double angle = -std::numbers::pi / 2 + (i % 5) * 4 * std::numbers::pi / 5;
    const auto x = std::int32_t(std::lround((50 + 40 * std::cos(angle)) * 20));
    const auto y = std::int32_t(std::lround((50 + 40 * std::sin(angle)) * 20));
    if (i == 0) {
      records.push_back(move_to(x, y));
    } else {
      // Edges are differences of already rounded points, so they add up to exactly zero. The first
      // goes from (1000, 200) to (1470, 1647), giving (470, 1447).
      records.push_back(StraightEdge{x - px, y - py});
    }
    px = x, py = y;
  }
  return records;
}

std::uint8_t alpha_at(const RgbaFrame& f, std::uint32_t x, std::uint32_t y) {
  return f.rgba[(std::size_t(y) * f.width + x) * 4 + 3];
}

TEST(ShapeRender, StarUnderBothFillRules) {
  const std::vector<ShapeRecord> records = star_records();
  FillStyle fill;
  fill.color = {0, 0, 0, 255};
  const std::vector<FillStyle> fills{fill};
  SwfCpuRenderer renderer(100, 100);
  for (const bool non_zero : {false, true}) {
    const ShapeInput shape{1, records, fills, non_zero};
    // The fill rule takes effect in the tessellation, so each rule needs a mesh of its own.
    auto mesh = tessellate_shape(shape, swf::Matrix::identity());
    ASSERT_TRUE(mesh);
    const std::vector<DrawItem> items{{std::move(*mesh), fill_color(fills)}};
    auto frame = renderer.render(0x00000000, items);
    ASSERT_TRUE(frame.ok());
    // A winding of 2 is even, hence a hole under even-odd, but not zero, hence filled under
    // non-zero.
    EXPECT_EQ(alpha_at(*frame, 50, 50), non_zero ? 255 : 0) << "non_zero " << non_zero;
    EXPECT_EQ(alpha_at(*frame, 50, 20), 255);  // the top point
    EXPECT_EQ(alpha_at(*frame, 50, 95), 0);    // between the feet
    EXPECT_EQ(alpha_at(*frame, 2, 2), 0);
  }
}

}  // namespace
}  // namespace vorlux::render
