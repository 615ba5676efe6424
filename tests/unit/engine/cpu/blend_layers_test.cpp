// Blend layers in the software renderer's draw lists: how layers nest with
// masks, and the ill-formed sequences the renderer must take safely.
#include "engine/cpu/blend_layers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cpu/swf_cpu_renderer.h"

namespace vorlux::render {
namespace {

using swf::BlendMode;
using Px = std::array<std::uint8_t, 4>;

// The frame is just wide enough for an item over its left half, x from 0 to 8, to have one sample
// column well inside it (2) and one well outside it (13).
constexpr std::uint32_t kW = 16, kH = 8;
constexpr PackedColor kBackdrop = pack_rgba(200, 100, 40, 255);
constexpr Px kBackdropPx{200, 100, 40, 255};
constexpr ColorF kContent{60 / 255.0f, 120 / 255.0f, 220 / 255.0f, 1.0f};
constexpr Px kContentPx{60, 120, 220, 255};
// By channel: 200 * 60 / 255 = 47.06, 100 * 120 / 255 = 47.06 and 40 * 220 / 255 = 34.51. The
// expected blue is 34, not 35, so a change in how the blend rounds shows up here.
constexpr Px kMultipliedPx{47, 47, 34, 255};  // the backdrop multiplied by the content

// A solid strip over the full height of the frame, from x0 to x1, made of two triangles that share
// the diagonal from corner 0 to corner 2.
DrawItem rect(float x0, float x1, ColorF color = kContent) {
  DrawItem item;
  const auto v = [](float x, float y) { return Vertex{kGrey, {x, y}, {0, 0}}; };
  item.mesh.vertices = {v(x0, 0), v(x1, 0), v(x1, float(kH)), v(x0, float(kH))};
  item.mesh.indices = {0, 1, 2, 0, 2, 3};
  item.color = color;
  return item;
}
DrawItem whole() { return rect(0, float(kW)); }
DrawItem left() { return rect(0, 8); }
DrawItem op(DrawOp o) { return mask_marker(o); }
DrawItem layer(BlendMode mode) { return layer_marker(mode, swf::ColorTransform::neutral()); }

// Copies the four bytes of one pixel out of the row-major buffer. For (13, 4) in a frame 16 wide
// the offset is (4 * 16 + 13) * 4 = 308. There is no bounds check, so x and y must lie inside the
// frame.
Px pixel(const RgbaFrame& f, std::uint32_t x, std::uint32_t y) {
  Px p;
  std::memcpy(p.data(), f.rgba.data() + (std::size_t(y) * f.width + x) * 4, 4);
  return p;
}

// Each case is one draw list judged by two pixels, one under left() and one beside it. Three
// colours tell the outcomes apart: the plain backdrop, the content drawn over it, and the product
// of the two.
TEST(BlendLayers, NestWithMasksAndTakeIllFormedListsSafely) {
  struct Case {
    std::string name;
    std::vector<DrawItem> items;
    Px left, right;  // pixels (2, 4) and (13, 4)
  };
  // In the stray pop case the mask still clips whole() after the layer has closed, so the right
  // pixel stays backdrop. In the erase case the outer layer is first filled with content, the
  // inner one then takes columns 0 to 7 out of it, and the composite shows the backdrop at x = 2
  // and the content at x = 13.
  const Case cases[] = {
      {"a layer still open at the end is composited", {layer(BlendMode::Multiply), whole()}, kMultipliedPx,
       kMultipliedPx},
      {"a layer end with no layer open is ignored", {op(DrawOp::kLayerEnd), whole()}, kContentPx, kContentPx},
      {"a mask active around a layer clips its composite",
       {op(DrawOp::kMaskBegin), left(), op(DrawOp::kMaskEnd), layer(BlendMode::Multiply), whole(),
        op(DrawOp::kLayerEnd), op(DrawOp::kMaskPop)},
       kMultipliedPx, kBackdropPx},
      {"a pop inside a layer leaves the mask around it",
       {op(DrawOp::kMaskBegin), left(), op(DrawOp::kMaskEnd), layer(BlendMode::Layer), op(DrawOp::kMaskPop),
        op(DrawOp::kLayerEnd), whole()},
       kContentPx, kBackdropPx},
      {"masks made active inside a layer end with it",
       {layer(BlendMode::Layer), op(DrawOp::kMaskBegin), left(), op(DrawOp::kMaskEnd), op(DrawOp::kLayerEnd),
        whole()},
       kContentPx, kContentPx},
      {"a mask inside a layer clips what goes into it",
       {layer(BlendMode::Multiply), op(DrawOp::kMaskBegin), left(), op(DrawOp::kMaskEnd), whole(),
        op(DrawOp::kMaskPop), op(DrawOp::kLayerEnd)},
       kMultipliedPx, kBackdropPx},
      {"layers take no part in a mask being built",
       {op(DrawOp::kMaskBegin), layer(BlendMode::Erase), left(), op(DrawOp::kLayerEnd), op(DrawOp::kMaskEnd),
        whole(), op(DrawOp::kMaskPop)},
       kContentPx, kBackdropPx},
      {"erase acts on the layer around it",
       {layer(BlendMode::Layer), whole(), layer(BlendMode::Erase), left(), op(DrawOp::kLayerEnd),
        op(DrawOp::kLayerEnd)},
       kBackdropPx, kContentPx},
      {"alpha keeps the layer around it where it is opaque",
       {layer(BlendMode::Layer), whole(), layer(BlendMode::Alpha), left(), op(DrawOp::kLayerEnd),
        op(DrawOp::kLayerEnd)},
       kContentPx, kContentPx},
      {"an alpha layer's transparent pixels leave the layer around it as it is",
       {layer(BlendMode::Layer), whole(), layer(BlendMode::Alpha), rect(0, 8, ColorF{1, 1, 1, 0}),
        op(DrawOp::kLayerEnd), op(DrawOp::kLayerEnd)},
       kContentPx, kContentPx},
  };
  for (const Case& c : cases) {
    // A fresh renderer for each case keeps one case's buffers from affecting another, while both
    // passes of a case share it.
    SwfCpuRenderer r(kW, kH);
    // Twice through one renderer: its layers come back transparent.
    for (int pass = 0; pass < 2; ++pass) {
      auto f = r.render(kBackdrop, c.items);
      // Has to be an ASSERT, since the lines below dereference f.
      ASSERT_TRUE(f.ok()) << c.name;
      EXPECT_EQ(pixel(*f, 2, 4), c.left) << c.name << " pass " << pass;
      EXPECT_EQ(pixel(*f, 13, 4), c.right) << c.name << " pass " << pass;
    }
  }
}

// Items anywhere in a frame of kBoxW x kBoxH, in the three paints whose
// colours depend on where the pixel lies.
constexpr std::uint32_t kBoxW = 48, kBoxH = 32;

// Unlike rect, this gives the corners u and v from 0 to 1, so a bitmap on the mesh is stretched
// once across the rectangle whatever its size.
DrawItem quad(float x0, float y0, float x1, float y1, ColorF color = kContent) {
  DrawItem item;
  const auto v = [](float x, float y, float u, float w) { return Vertex{kGrey, {x, y}, {u, w}}; };
  item.mesh.vertices = {v(x0, y0, 0, 0), v(x1, y0, 1, 0), v(x1, y1, 1, 1), v(x0, y1, 0, 1)};
  item.mesh.indices = {0, 1, 2, 0, 2, 3};
  item.color = color;
  return item;
}

// A 4 x 4 bitmap with sixteen different texels, so that sampling shifted by even one texel changes
// the picture. Every third texel, starting with the first, has alpha 128, which brings partial
// transparency into the blends.
MeshBitmap checks() {
  std::vector<std::uint8_t> texels;
  for (int i = 0; i < 16; ++i) {
    // Runs from 40 to 40 + 13 * 15 = 235, so neither c nor 255 - c leaves the range of a byte.
    const auto c = std::uint8_t(40 + 13 * i);
    texels.insert(texels.end(),
                  {c, std::uint8_t(255 - c), std::uint8_t(i % 2 ? 250 : 10), std::uint8_t(i % 3 ? 255 : 128)});
  }
  return MeshBitmap{std::move(texels), 4, 4};
}

DrawItem textured(float x0, float y0, float x1, float y1) {
  DrawItem item = quad(x0, y0, x1, y1);
  item.mesh.bitmap = checks();
  return item;
}

// The second stop has alpha 160, so the item grows more transparent towards its right side. x1
// must differ from x0 and y1 from y0, as both differences are divisors.
DrawItem gradient(float x0, float y0, float x1, float y1) {
  DrawItem item = quad(x0, y0, x1, y1);
  item.paint.kind = PaintKind::kLinearGradient;
  // The first and fifth entries take x0 to -1 and x1 to 1, the ends of the ramp. With x0 = 2 and
  // x1 = 42 they are 0.05 and -1.1: 2 * 0.05 - 1.1 = -1 and 42 * 0.05 - 1.1 = 1.
  item.paint.to_paint = {2 / (x1 - x0), 0.3f / (y1 - y0), 0, 1, -1 - 2 * x0 / (x1 - x0), 0};
  item.paint.stop_count = 2;
  item.paint.stops[0] = {0, {250, 20, 90, 255}};
  item.paint.stops[1] = {255, {10, 200, 240, 160}};
  return item;
}

DrawItem bitmap_fill(float x0, float y0, float x1, float y1, bool smooth) {
  DrawItem item = quad(x0, y0, x1, y1);
  item.mesh.bitmap = checks();
  item.paint.kind = PaintKind::kBitmapFill;
  item.paint.smooth = smooth;
  item.paint.repeat = true;
  // At 0.37 texels a pixel the four texels repeat about every 11 pixels, so wide items wrap. The
  // small cross terms tilt the pattern, which makes the colour depend on both the row and the
  // column.
  item.paint.to_paint = {0.37f, 0.05f, -0.04f, 0.41f, -x0 * 0.37f, -y0 * 0.41f};
  return item;
}

// The list with every layer made to reach the whole frame (a transparent item
// across it first), so that each layer's buffer holds the whole frame.
std::vector<DrawItem> with_frame_sized_layers(const std::vector<DrawItem>& items) {
  std::vector<DrawItem> out;
  for (const DrawItem& item : items) {
    out.push_back(item);
    // The quad must follow the marker to count towards this layer's bounds; ahead of it, it would
    // belong to whatever surrounds the layer. With alpha 0 it widens the layer without adding
    // colour.
    if (item.op == DrawOp::kLayerBegin) out.push_back(quad(0, 0, float(kBoxW), float(kBoxH), ColorF{1, 1, 1, 0}));
  }
  return out;
}

TEST(BlendLayers, BuffersHoldTheirItemsBoundsAndDrawWhatFrameSizedOnesDo) {
  // A small blended item in a large frame: the layer holds little more than
  // the item, not the frame's 8 MB.
  {
    SwfCpuRenderer r(1920, 1080);
    const std::vector<DrawItem> items = {layer(BlendMode::Multiply), quad(100.5f, 200.5f, 110.5f, 210.5f),
                                         op(DrawOp::kLayerEnd)};
    auto f = r.render(kBackdrop, items);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(pixel(*f, 105, 205), kMultipliedPx);
    EXPECT_EQ(pixel(*f, 99, 205), kBackdropPx);
    // Shows that a buffer was really used; a count of zero would pass the upper limit below.
    EXPECT_GT(r.blend_layer_bytes(), 0u);
    // The item is 10 pixels wide and high and touches 11 columns and rows, 100 to 110 and 200 to
    // 210, so 16 x 16 pixels of 4 bytes leave some room for a margin.
    EXPECT_LE(r.blend_layer_bytes(), 16u * 16 * 4);
  }
  // Layers reaching past the frame's edges, with masks inside and around
  // them, nested, in every paint: the same pictures as with layers of the
  // frame's size, whose pixels lie where the frame's do.
  struct Case {
    std::string name;
    std::vector<DrawItem> items;
  };
  // Most edges are fractional and several lie at negative positions, so a layer's origin differs
  // from the frame's and any slip in the offset moves a paint or a mask edge. In the last case
  // neither layer is closed, and the renderer has to composite the inner one into the outer one
  // itself.
  const Case cases[] = {
      {"layers reaching past the frame's edges",
       {layer(BlendMode::Multiply), gradient(-7.3f, -5.2f, 14.6f, 11.4f), op(DrawOp::kLayerEnd),
        layer(BlendMode::Screen), textured(40.5f, 25.2f, 55, 40), bitmap_fill(-3, 20.25f, 9.5f, 36, false),
        op(DrawOp::kLayerEnd), layer(BlendMode::Difference), bitmap_fill(30.2f, 20.7f, 48, 32, true),
        op(DrawOp::kLayerEnd)}},
      {"masks inside and around a layer",
       {op(DrawOp::kMaskBegin), quad(5, 3, 30.5f, 20.5f), op(DrawOp::kMaskEnd), layer(BlendMode::Overlay),
        textured(1.5f, 0.5f, 40, 28), op(DrawOp::kMaskBegin), quad(10.5f, 8.5f, 44, 29), op(DrawOp::kMaskEnd),
        gradient(2, 2, 42, 27), bitmap_fill(12.5f, 1.5f, 43, 28, true),
        quad(6.5f, 10.5f, 42, 27, ColorF{0.9f, 0.8f, 0.1f, 0.7f}), op(DrawOp::kMaskPop), op(DrawOp::kLayerEnd),
        op(DrawOp::kMaskPop)}},
      {"nested layers acting on the layers around them",
       {layer_marker(BlendMode::Layer, swf::ColorTransform{256, 256, 256, 160, 0, 0, 0, 0}), quad(4, 4, 20, 20),
        layer(BlendMode::Erase), quad(10.2f, 6.6f, 30, 14, ColorF{0, 0, 0, 0.6f}), op(DrawOp::kLayerEnd),
        layer(BlendMode::HardLight), bitmap_fill(15, 10, 44, 31, false), layer(BlendMode::Subtract),
        gradient(30.5f, 0.5f, 52, 12.5f), op(DrawOp::kLayerEnd), op(DrawOp::kLayerEnd), layer(BlendMode::Alpha),
        quad(0, 0, 24, 32, ColorF{1, 1, 1, 0.5f}), op(DrawOp::kLayerEnd), op(DrawOp::kLayerEnd)}},
      {"a layer whose items lie far apart, still open at the end",
       {layer(BlendMode::Add), quad(2, 2, 5, 5), quad(40.5f, 26.5f, 46, 31), layer(BlendMode::Invert),
        quad(-4, 12, 3.5f, 18)}},
  };
  for (const Case& c : cases) {
    SwfCpuRenderer r(kBoxW, kBoxH), frame_sized(kBoxW, kBoxH);
    // The reference comes from a renderer of its own, so the buffers of r are sized by the
    // unwidened list alone until pass 2.
    auto want = frame_sized.render(kBackdrop, with_frame_sized_layers(c.items));
    ASSERT_TRUE(want.ok()) << c.name;
    // Twice through one renderer, and after a list whose layers are larger.
    for (int pass = 0; pass < 3; ++pass) {
      auto f = r.render(kBackdrop, pass == 2 ? with_frame_sized_layers(c.items) : c.items);
      ASSERT_TRUE(f.ok()) << c.name;
      EXPECT_EQ(f->rgba, want->rgba) << c.name << " pass " << pass;
      // Checked on the first pass only, because pass 2 hands r the widened list and its buffers
      // then need the full size too.
      if (pass == 0) {
        EXPECT_LT(r.blend_layer_bytes(), frame_sized.blend_layer_bytes()) << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace vorlux::render
