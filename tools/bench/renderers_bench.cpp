// Frames of 1280x720 drawn by the software renderer and by the GPU renderer.
// The GPU renderer runs on the first hardware device, else on Mesa's software
// device (llvmpipe); the device's name is printed in the context.
//
//   build/test/tools/bench_renderers --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/cpu/swf_cpu_renderer.h"
#include "engine/gpu/swf_gpu_renderer.h"
#include "platform/gpu/egl_device.h"

namespace vorlux::render {
namespace {

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
constexpr int kShapes = 150;
constexpr int kFanTriangles = 64;
constexpr std::uint32_t kBitmapW = 320;
constexpr std::uint32_t kBitmapH = 240;
constexpr PackedColor kBackground = 0xFFFFFFFF;

struct Lcg {
  std::uint32_t s = 12345;
  float next() {
    s = s * 1664525u + 1013904223u;
    return float(s >> 8) / float(1u << 24);
  }
};

// A filled disc of kFanTriangles triangles, like a tessellated shape.
DrawItem disc(float cx, float cy, float r, ColorF color) {
  DrawItem item;
  item.color = color;
  item.mesh.vertices.push_back({color, {cx, cy}, {}});
  for (int i = 0; i <= kFanTriangles; ++i) {
    const double a = 2.0 * M_PI * i / kFanTriangles;
    item.mesh.vertices.push_back({color, {cx + r * float(std::cos(a)), cy + r * float(std::sin(a))}, {}});
  }
  for (std::uint32_t i = 1; i <= kFanTriangles; ++i) item.mesh.indices.insert(item.mesh.indices.end(), {0, i, i + 1});
  return item;
}

DrawItem picture(float x0, float y0, float x1, float y1) {
  DrawItem item;
  MeshBitmap b;
  b.width = kBitmapW;
  b.height = kBitmapH;
  std::vector<std::uint8_t> texels(std::size_t(kBitmapW) * kBitmapH * 4);
  for (std::size_t i = 0; i < texels.size(); i += 4) {
    texels[i] = std::uint8_t(i / 7);
    texels[i + 1] = std::uint8_t(i / 13);
    texels[i + 2] = std::uint8_t(i / 29);
    texels[i + 3] = 255;
  }
  b.rgba = std::move(texels);
  item.mesh.vertices = {{kWhite, {x0, y0}, {0, 0}}, {kWhite, {x1, y0}, {1, 0}}, {kWhite, {x1, y1}, {1, 1}},
                        {kWhite, {x0, y1}, {0, 1}}};
  item.mesh.indices = {0, 1, 2, 0, 2, 3};
  item.mesh.bitmap = std::move(b);
  return item;
}

// Shapes only, or two large bitmaps under the shapes (the order the GPU
// path draws without falling back to the software rasteriser).
std::vector<DrawItem> scene(bool with_bitmaps) {
  std::vector<DrawItem> items;
  if (with_bitmaps) {
    items.push_back(picture(0, 0, 800, 600));
    items.push_back(picture(600, 200, 1280, 720));
  }
  Lcg rng;
  for (int i = 0; i < kShapes; ++i) {
    const float alpha = rng.next() < 0.3f ? 0.6f : 1.0f;
    items.push_back(disc(rng.next() * kWidth, rng.next() * kHeight, 10 + rng.next() * 110,
                         {rng.next(), rng.next(), rng.next(), alpha}));
  }
  return items;
}

void run(benchmark::State& state, FrameRenderer& r, const std::vector<DrawItem>& items) {
  for (auto _ : state) {
    auto frame = r.render(kBackground, items);
    if (!frame) {
      state.SkipWithError(frame.error().display().c_str());
      return;
    }
    benchmark::DoNotOptimize(frame.value().rgba.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Cpu(benchmark::State& state) {
  SwfCpuRenderer r(kWidth, kHeight);
  run(state, r, scene(state.range(0) != 0));
}

void BM_Gpu(benchmark::State& state) {
  namespace gpu = platform::gpu;
  auto adapter = gpu::find_adapter(gpu::DeviceKind::Hardware);
  if (!adapter) adapter = gpu::find_adapter(gpu::DeviceKind::Software);
  if (!adapter) return state.SkipWithError(adapter.message().c_str());
  auto r = SwfGpuRenderer::create(adapter.value(), kWidth, kHeight);
  if (!r) return state.SkipWithError(r.error().display().c_str());
  state.SetLabel(r.value()->device_name());
  run(state, *r.value(), scene(state.range(0) != 0));
}

BENCHMARK(BM_Cpu)->ArgName("bitmaps")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gpu)->ArgName("bitmaps")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vorlux::render

BENCHMARK_MAIN();
