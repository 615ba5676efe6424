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

constexpr std::uint32_t kW = 16, kH = 8;
constexpr PackedColor kBackdrop = pack_rgba(200, 100, 40, 255);
constexpr Px kBackdropPx{200, 100, 40, 255};
constexpr ColorF kContent{60 / 255.0f, 120 / 255.0f, 220 / 255.0f, 1.0f};
constexpr Px kContentPx{60, 120, 220, 255};
constexpr Px kMultipliedPx{47, 47, 34, 255};  // the backdrop multiplied by the content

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

Px pixel(const RgbaFrame& f, std::uint32_t x, std::uint32_t y) {
  Px p;
  std::memcpy(p.data(), f.rgba.data() + (std::size_t(y) * f.width + x) * 4, 4);
  return p;
}

TEST(BlendLayers, NestWithMasksAndTakeIllFormedListsSafely) {
  struct Case {
    std::string name;
    std::vector<DrawItem> items;
    Px left, right;  // pixels (2, 4) and (13, 4)
  };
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
    SwfCpuRenderer r(kW, kH);
    // Twice through one renderer: its layers come back transparent.
    for (int pass = 0; pass < 2; ++pass) {
      auto f = r.render(kBackdrop, c.items);
      ASSERT_TRUE(f.ok()) << c.name;
      EXPECT_EQ(pixel(*f, 2, 4), c.left) << c.name << " pass " << pass;
      EXPECT_EQ(pixel(*f, 13, 4), c.right) << c.name << " pass " << pass;
    }
  }
}

}  // namespace
}  // namespace vorlux::render
