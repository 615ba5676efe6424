// The rasteriser's allocations: one per frame, whatever the number of items
// and triangles, and none into a recycled frame once its masks and blend
// layers have been met. This test binary counts every operator new of its
// thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "engine/cpu/swf_cpu_renderer.h"

namespace {
thread_local std::size_t tl_allocations = 0;
}

void* operator new(std::size_t n) {
  ++tl_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace vorlux::render {
namespace {

std::vector<DrawItem> scene(int items, int triangles_per_item) {
  std::vector<DrawItem> out;
  for (int i = 0; i < items; ++i) {
    DrawItem item;
    for (int t = 0; t < triangles_per_item; ++t) {
      const float x = float((i * 7 + t * 13) % 60), y = float((i * 11 + t * 5) % 40);
      const auto base = std::uint32_t(item.mesh.vertices.size());
      item.mesh.vertices.push_back({kGrey, {x, y}, {0, 0}});
      item.mesh.vertices.push_back({kGrey, {x + 10, y + 1}, {1, 0}});
      item.mesh.vertices.push_back({kGrey, {x + 3, y + 12}, {0, 1}});
      item.mesh.indices.insert(item.mesh.indices.end(), {base, base + 1, base + 2});
    }
    item.color = {0.3f, 0.6f, 0.9f, (i % 2) ? 1.0f : 0.5f};
    if (i % 3 == 0) item.mesh.bitmap = MeshBitmap{std::vector<std::uint8_t>(16, 200), 2, 2};
    out.push_back(std::move(item));
  }
  return out;
}

std::size_t allocations_of_render(SwfCpuRenderer& renderer, const std::vector<DrawItem>& items) {
  const std::size_t before = tl_allocations;
  auto frame = renderer.render(0xFFFFFFFF, items);
  const std::size_t after = tl_allocations;
  EXPECT_TRUE(frame.ok());
  return after - before;
}

TEST(RasteriserAllocations, OnePerFrame) {
  SwfCpuRenderer renderer(64, 48);
  const auto empty = scene(0, 0);
  const auto small = scene(1, 1);
  const auto large = scene(300, 50);
  EXPECT_EQ(allocations_of_render(renderer, empty), 1u);
  EXPECT_EQ(allocations_of_render(renderer, small), 1u);
  EXPECT_EQ(allocations_of_render(renderer, large), 1u);
  const std::vector<std::uint8_t> texels(32 * 32 * 4, 9);
  const std::size_t before = tl_allocations;
  const RgbaFrame scaled = renderer.scale_bitmap(texels, 32, 32, 0);
  EXPECT_EQ(tl_allocations - before, 1u);
  EXPECT_EQ(scaled.rgba.size(), 64u * 48 * 4);
}

TEST(RasteriserAllocations, NoneIntoARecycledFrame) {
  SwfCpuRenderer renderer(64, 48);
  const auto large = scene(300, 50);
  RgbaFrame frame;
  ASSERT_TRUE(renderer.render_into(0xFF00FF00, large, frame).ok());  // the first one allocates
  frame.timestamp = 3.0;
  frame.frame_index = 7;
  const std::size_t before = tl_allocations;
  ASSERT_TRUE(renderer.render_into(0xFFFFFFFF, large, frame).ok());
  EXPECT_EQ(tl_allocations - before, 0u);
  // The same picture and record as a new frame.
  auto fresh = renderer.render(0xFFFFFFFF, large);
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(frame.rgba, fresh->rgba);
  EXPECT_EQ(frame.width, 64u);
  EXPECT_EQ(frame.height, 48u);
  EXPECT_EQ(frame.timestamp, 0.0);
  EXPECT_EQ(frame.frame_index, 0u);
}

// The scene's items in nested layers of several blend modes, a mask inside
// the outer layer: Multiply( Layer( item, Erase( item ) ), mask, item ).
std::vector<DrawItem> layered(const std::vector<DrawItem>& items) {
  std::vector<DrawItem> out;
  out.push_back(layer_marker(swf::BlendMode::Multiply, swf::ColorTransform::neutral()));
  out.push_back(layer_marker(swf::BlendMode::Layer, swf::ColorTransform{256, 256, 256, 128, 0, 0, 0, 0}));
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i == items.size() / 3) out.push_back(layer_marker(swf::BlendMode::Erase, swf::ColorTransform::neutral()));
    if (i == items.size() / 2) {
      out.push_back(mask_marker(DrawOp::kLayerEnd));
      out.push_back(mask_marker(DrawOp::kLayerEnd));
      out.push_back(mask_marker(DrawOp::kMaskBegin));
      out.push_back(items[i]);
      out.push_back(mask_marker(DrawOp::kMaskEnd));
      continue;
    }
    out.push_back(items[i]);
  }
  out.push_back(mask_marker(DrawOp::kMaskPop));
  out.push_back(mask_marker(DrawOp::kLayerEnd));
  return out;
}

TEST(RasteriserAllocations, NoneForBlendLayersOnceWarm) {
  SwfCpuRenderer renderer(64, 48);
  const auto large = layered(scene(300, 50));
  const auto small = layered(scene(6, 2));
  RgbaFrame frame;
  ASSERT_TRUE(renderer.render_into(0xFFFFFFFF, large, frame).ok());  // the frame and the layers
  for (const auto* items : {&large, &small, &large}) {
    const std::size_t before = tl_allocations;
    ASSERT_TRUE(renderer.render_into(0xFFFFFFFF, *items, frame).ok());
    EXPECT_EQ(tl_allocations - before, 0u);
    // Layers reused from the frame before draw what fresh ones do.
    SwfCpuRenderer fresh(64, 48);
    auto want = fresh.render(0xFFFFFFFF, *items);
    ASSERT_TRUE(want.ok());
    EXPECT_EQ(frame.rgba, want->rgba);
  }
}

}  // namespace
}  // namespace vorlux::render
