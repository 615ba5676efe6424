// The software renderer's paint stage and masks: gradients through their
// ramps and spread modes, bitmap fills, colour transforms on every paint, and
// coverage-layer masks, nested and built from masked content.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/cpu/swf_cpu_renderer.h"
#include "engine/render/paint.h"

namespace vorlux::render {
namespace {

using Px = std::array<std::uint8_t, 4>;

Vertex vtx(float x, float y) { return {kGrey, {x, y}, {0, 0}}; }

DrawItem rect(float x0, float y0, float x1, float y1, ColorF color = {0, 0, 0, 1}) {
  DrawItem item;
  item.mesh.vertices = {vtx(x0, y0), vtx(x1, y0), vtx(x1, y1), vtx(x0, y1)};
  item.mesh.indices = {0, 1, 2, 0, 2, 3};
  item.color = color;
  return item;
}

Paint gradient(PaintKind kind, SpreadMode spread, std::vector<GradientStop> stops) {
  Paint p;
  p.kind = kind;
  p.spread = spread;
  p.stop_count = std::uint8_t(stops.size());
  for (std::size_t i = 0; i < stops.size(); ++i) p.stops[i] = stops[i];
  return p;
}

const GradientStop kBlackAt0{0, {0, 0, 0, 255}};
const GradientStop kWhiteAt255{255, {255, 255, 255, 255}};

RgbaFrame draw(std::uint32_t w, std::uint32_t h, const std::vector<DrawItem>& items, PackedColor bg = 0xFFFFFFFF) {
  SwfCpuRenderer r(w, h);
  auto f = r.render(bg, items);
  EXPECT_TRUE(f.ok());
  return std::move(f).value();
}

Px at(const RgbaFrame& f, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t(y) * f.width + x) * 4;
  return {f.rgba[i], f.rgba[i + 1], f.rgba[i + 2], f.rgba[i + 3]};
}

TEST(GradientRamp, StopsBlendInTheirInterpolationSpace) {
  Paint p = gradient(PaintKind::kLinearGradient, SpreadMode::kPad,
                     {{64, {0, 0, 0, 255}}, {192, {255, 255, 255, 255}}});
  GradientRamp ramp;
  build_ramp(p, ramp);
  EXPECT_EQ(ramp[0], 0);             // before the first stop: its colour
  EXPECT_EQ(ramp[64 * 4], 0);
  EXPECT_EQ(ramp[128 * 4], 128);     // half way in sRGB bytes
  EXPECT_EQ(ramp[192 * 4], 255);
  EXPECT_EQ(ramp[255 * 4], 255);     // after the last: its colour
  EXPECT_EQ(ramp[128 * 4 + 3], 255);
  p.interpolation = GradientInterpolation::kLinearRgb;
  build_ramp(p, ramp);
  EXPECT_EQ(ramp[128 * 4], 188);     // half way in linear light is brighter
  EXPECT_EQ(ramp[64 * 4], 0);
  EXPECT_EQ(ramp[192 * 4], 255);
}

TEST(GradientIndex, SpreadModesBringPositionsIntoTheRamp) {
  struct Case {
    SpreadMode spread;
    float x;  // linear: position (x + 1) / 2
    int index;
  };
  const Case cases[] = {
      {SpreadMode::kPad, -1.0f, 0},     {SpreadMode::kPad, 0.0f, 128},     {SpreadMode::kPad, 3.0f, 255},
      {SpreadMode::kPad, -5.0f, 0},     {SpreadMode::kRepeat, 1.5f, 64},   {SpreadMode::kRepeat, -1.5f, 191},
      {SpreadMode::kReflect, 1.5f, 191}, {SpreadMode::kReflect, 3.5f, 64}, {SpreadMode::kReflect, -1.5f, 64},
  };
  for (const Case& c : cases) {
    const Paint p = gradient(PaintKind::kLinearGradient, c.spread, {kBlackAt0, kWhiteAt255});
    EXPECT_EQ(gradient_index(p, c.x, 0.0f), c.index) << int(c.spread) << " " << c.x;
  }
  Paint radial = gradient(PaintKind::kRadialGradient, SpreadMode::kPad, {kBlackAt0, kWhiteAt255});
  EXPECT_EQ(gradient_index(radial, 0.0f, 0.0f), 0);
  EXPECT_EQ(gradient_index(radial, 0.6f, 0.8f), 255);
  EXPECT_EQ(gradient_index(radial, 0.0f, -0.5f), 128);
  Paint focal = radial;
  focal.kind = PaintKind::kFocalGradient;
  focal.focal = 0.5f;
  EXPECT_EQ(gradient_index(focal, 0.5f, 0.0f), 0);     // the focal point takes the first stop
  EXPECT_EQ(gradient_index(focal, -1.0f, 0.0f), 255);  // the circle the last
  EXPECT_EQ(gradient_index(focal, 0.75f, 0.0f), 128);  // half way to the circle along its ray
}

TEST(PaintedItems, LinearGradientAcrossAFrameByteForByte) {
  // Paint space x from -1 at pixel centre 0.5 to 1 at 7.5: the ramp at 0,
  // 36, 73, ... 255.
  DrawItem item = rect(0, 0, 8, 1);
  item.paint = gradient(PaintKind::kLinearGradient, SpreadMode::kPad, {kBlackAt0, kWhiteAt255});
  item.paint.to_paint = {2.0f / 7.0f, 0, 0, 1, -1.0f - 1.0f / 7.0f, 0};
  const RgbaFrame f = draw(8, 1, {item});
  const std::uint8_t want[8] = {0, 36, 73, 109, 146, 182, 219, 255};
  for (std::uint32_t x = 0; x < 8; ++x) EXPECT_EQ(at(f, x, 0), (Px{want[x], want[x], want[x], 255})) << x;
}

TEST(PaintedItems, ColourTransformsApplyToGradientsAndBitmapFills) {
  swf::ColorTransform no_red;
  no_red.r_mult = 0;
  no_red.b_add = 40;
  DrawItem grad = rect(0, 0, 4, 1);
  grad.paint = gradient(PaintKind::kLinearGradient, SpreadMode::kPad,
                        {{0, {200, 100, 0, 255}}, {255, {200, 100, 0, 255}}});
  grad.color_transform = no_red;
  DrawItem fill = rect(0, 2, 4, 3);
  fill.paint.kind = PaintKind::kBitmapFill;
  fill.mesh.bitmap = MeshBitmap{{10, 20, 30, 255}, 1, 1};
  fill.color_transform = no_red;
  const RgbaFrame f = draw(4, 4, {grad, fill});
  EXPECT_EQ(at(f, 1, 0), (Px{0, 100, 40, 255}));
  EXPECT_EQ(at(f, 1, 2), (Px{0, 20, 70, 255}));
}

// A 2 x 2 bitmap: red, green / blue, white.
MeshBitmap checker() {
  return MeshBitmap{{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}, 2, 2};
}

// One 8 x 2 row of the bitmap fill, each texel 2 pixels wide.
RgbaFrame bitmap_row(bool repeat, bool smooth) {
  DrawItem item = rect(0, 0, 7.9f, 1.9f);
  item.paint.kind = PaintKind::kBitmapFill;
  item.paint.repeat = repeat;
  item.paint.smooth = smooth;
  item.paint.to_paint = {0.5f, 0, 0, 0.5f, 0, 0};
  item.mesh.bitmap = checker();
  return draw(8, 2, {item});
}

TEST(PaintedItems, BitmapFillsRepeatOrHoldTheirEdge) {
  const Px red{255, 0, 0, 255}, green{0, 255, 0, 255};
  const RgbaFrame repeated = bitmap_row(true, false);
  const RgbaFrame clipped = bitmap_row(false, false);
  const Px want_repeat[8] = {red, red, green, green, red, red, green, green};
  const Px want_clip[8] = {red, red, green, green, green, green, green, green};
  for (std::uint32_t x = 0; x < 8; ++x) {
    EXPECT_EQ(at(repeated, x, 0), want_repeat[x]) << x;
    EXPECT_EQ(at(clipped, x, 0), want_clip[x]) << x;
  }
}

TEST(PaintedItems, SmoothedBitmapFillsBlendNeighbouringTexels) {
  const RgbaFrame smooth = bitmap_row(false, true);
  // Pixel 1's centre (0.75 texels) lies a quarter of the way from texel 0's
  // centre to texel 1's on both axes.
  const Px p = at(smooth, 1, 1);
  EXPECT_EQ(p[3], 255);
  EXPECT_GT(p[0], 100);
  EXPECT_GT(p[1], 50);
  EXPECT_GT(p[2], 50);
  EXPECT_NE(p, at(bitmap_row(false, false), 1, 1));
  // Far past the edge a clipped fill holds the edge texels.
  EXPECT_EQ(at(smooth, 7, 0), (Px{0, 255, 0, 255}));
}

// One character a pixel: '.' white, 'k' black, 'r' red.
void expect_picture(const RgbaFrame& f, const std::vector<std::string>& rows) {
  ASSERT_EQ(f.height, rows.size());
  for (std::uint32_t y = 0; y < f.height; ++y) {
    for (std::uint32_t x = 0; x < f.width; ++x) {
      const Px want = rows[y][x] == 'k' ? Px{0, 0, 0, 255} : rows[y][x] == 'r' ? Px{255, 0, 0, 255} : Px{255, 255, 255, 255};
      EXPECT_EQ(at(f, x, y), want) << x << "," << y;
    }
  }
}

TEST(Masks, ItemsShowOnlyInsideTheActiveMask) {
  const std::vector<DrawItem> items = {
      mask_marker(DrawOp::kMaskBegin), rect(2, 2, 5, 5, {0, 0, 1, 1}), mask_marker(DrawOp::kMaskEnd),
      rect(0, 0, 7, 7),                                               // masked: black inside the mask only
      mask_marker(DrawOp::kMaskPop),  rect(6, 0, 7, 1, {1, 0, 0, 1}),  // after the pop: unmasked
  };
  expect_picture(draw(8, 8, items), {
                                        "......r.",
                                        "........",
                                        "..kkk...",
                                        "..kkk...",
                                        "..kkk...",
                                        "........",
                                        "........",
                                        "........",
                                    });
}

TEST(Masks, NestedMasksIntersect) {
  const std::vector<DrawItem> items = {
      mask_marker(DrawOp::kMaskBegin), rect(0, 0, 4, 7), mask_marker(DrawOp::kMaskEnd),
      mask_marker(DrawOp::kMaskBegin), rect(2, 2, 7, 4), mask_marker(DrawOp::kMaskEnd),
      rect(0, 0, 7, 7),
      mask_marker(DrawOp::kMaskPop),  // the inner one: the outer is active again
      rect(0, 6, 7, 6.9f, {1, 0, 0, 1}),
      mask_marker(DrawOp::kMaskPop),
  };
  expect_picture(draw(8, 8, items), {
                                        "........",
                                        "........",
                                        "..kk....",
                                        "..kk....",
                                        "........",
                                        "........",
                                        "rrrr....",
                                        "........",
                                    });
}

TEST(Masks, AMaskBuiltFromMaskedContentTakesOnlyWhatItsOwnMaskLets) {
  // The outer mask's content is a big square clipped by a mask of its own.
  const std::vector<DrawItem> items = {
      mask_marker(DrawOp::kMaskBegin),
      mask_marker(DrawOp::kMaskBegin), rect(4, 0, 7, 7), mask_marker(DrawOp::kMaskEnd),
      rect(0, 4, 7, 7),
      mask_marker(DrawOp::kMaskPop),
      mask_marker(DrawOp::kMaskEnd),
      rect(0, 0, 7, 7),
      mask_marker(DrawOp::kMaskPop),
  };
  const RgbaFrame f = draw(8, 8, items);
  EXPECT_EQ(at(f, 5, 5), (Px{0, 0, 0, 255}));
  EXPECT_EQ(at(f, 1, 5), (Px{255, 255, 255, 255}));
  EXPECT_EQ(at(f, 5, 1), (Px{255, 255, 255, 255}));
}

TEST(Masks, LayersAreReusedFromFrameToFrame) {
  // Drawing the same masked frame twice gives the same picture: nothing of
  // one frame's masks reaches the next.
  const std::vector<DrawItem> masked = {mask_marker(DrawOp::kMaskBegin), rect(0, 0, 2, 2),
                                        mask_marker(DrawOp::kMaskEnd), rect(0, 0, 7, 7)};
  const std::vector<DrawItem> plain = {rect(0, 0, 7, 7)};
  SwfCpuRenderer r(8, 8);
  RgbaFrame frame;
  ASSERT_TRUE(r.render_into(0xFFFFFFFF, masked, frame).ok());
  const std::vector<std::uint8_t> first = frame.rgba;
  ASSERT_TRUE(r.render_into(0xFFFFFFFF, plain, frame).ok());
  EXPECT_EQ(at(frame, 6, 6), (Px{0, 0, 0, 255}));  // the mask left open did not carry over
  ASSERT_TRUE(r.render_into(0xFFFFFFFF, masked, frame).ok());
  EXPECT_EQ(frame.rgba, first);
}

TEST(Masks, MasksThatMoveFromFrameToFrameLeaveNothingBehind) {
  // Frames whose masks lie in different places, drawn one after another by
  // one renderer, each as a fresh renderer draws it: an earlier mask's marks
  // never show through a later one, nested or not.
  const auto masked = [](float x0, float y0, float x1, float y1) {
    return std::vector<DrawItem>{mask_marker(DrawOp::kMaskBegin), rect(x0, y0, x1, y1), mask_marker(DrawOp::kMaskEnd),
                                 rect(0, 0, 15, 15), mask_marker(DrawOp::kMaskPop)};
  };
  const auto nested = [](float x0, float x1) {
    return std::vector<DrawItem>{mask_marker(DrawOp::kMaskBegin), rect(x0, 0, x1, 15), mask_marker(DrawOp::kMaskEnd),
                                 mask_marker(DrawOp::kMaskBegin), rect(0, 4, 15, 9),   mask_marker(DrawOp::kMaskEnd),
                                 rect(0, 0, 15, 15, {1, 0, 0, 1}), mask_marker(DrawOp::kMaskPop),
                                 mask_marker(DrawOp::kMaskPop)};
  };
  const std::vector<std::vector<DrawItem>> frames = {masked(0, 0, 6, 6),  masked(9, 9, 15, 15), nested(0, 3),
                                                     nested(10, 15),      masked(2, 10, 4, 12), masked(-40, -40, -20, -20),
                                                     nested(-9, -5),      masked(3, 3, 5, 5)};
  SwfCpuRenderer reused(16, 16);
  RgbaFrame frame;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    ASSERT_TRUE(reused.render_into(0xFFFFFFFF, frames[i], frame).ok());
    EXPECT_EQ(frame.rgba, draw(16, 16, frames[i]).rgba) << "frame " << i;
  }
  // A mask wholly outside the frame hides everything it masks.
  ASSERT_TRUE(reused.render_into(0xFFFFFFFF, frames[5], frame).ok());
  EXPECT_EQ(frame.rgba, std::vector<std::uint8_t>(16 * 16 * 4, 255));
}

}  // namespace
}  // namespace vorlux::render
