// Frames of 1280x720 drawn by the software renderer and by the GPU renderer:
// draw lists of shapes and bitmaps, and whole engines on the generated
// benchmark movies (60 moving curved shapes; gradient-filled, stroked
// shapes under moving masks; sprites in blend modes). The GPU renderer runs
// on the first hardware device, else on Mesa's software device (llvmpipe);
// the device's name is printed in the label.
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
#ifdef VORLUX_BENCH_ENGINE
#include "bench_movies.h"
#include "engine/render_engine/swf_render_engine.h"
#endif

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

// Shapes only, or two large bitmaps under the shapes.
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

// The GPU renderer on the first hardware device, else on llvmpipe; the
// device's name goes into the label.
std::unique_ptr<SwfGpuRenderer> gpu_renderer(benchmark::State& state) {
  namespace gpu = platform::gpu;
  auto adapter = gpu::find_adapter(gpu::DeviceKind::Hardware);
  if (!adapter) adapter = gpu::find_adapter(gpu::DeviceKind::Software);
  if (!adapter) {
    state.SkipWithError(adapter.message().c_str());
    return nullptr;
  }
  auto r = SwfGpuRenderer::create(adapter.value(), kWidth, kHeight);
  if (!r) {
    state.SkipWithError(r.error().display().c_str());
    return nullptr;
  }
  state.SetLabel(r.value()->device_name());
  return std::move(r).value();
}

void BM_Gpu(benchmark::State& state) {
  auto r = gpu_renderer(state);
  if (r) run(state, *r, scene(state.range(0) != 0));
}

BENCHMARK(BM_Cpu)->ArgName("bitmaps")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gpu)->ArgName("bitmaps")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VORLUX_BENCH_ENGINE
constexpr std::uint16_t kMovieFrames = 120;

// One engine over the movie's frames in order, on the software renderer
// (gpu false) or the GPU renderer; frames per second, and on the GPU the
// frames it handed to the software rasteriser (0 when it drew them all).
void run_engine(benchmark::State& state, const std::vector<std::uint8_t>& movie, bool gpu) {
  auto engine = engine::RenderEngine::create(kWidth, kHeight);
  if (!engine || !engine->load_swf(movie).ok() || engine->total_frames == 0)
    return state.SkipWithError("movie does not load");
  const SwfGpuRenderer* on_gpu = nullptr;
  if (gpu) {
    auto r = gpu_renderer(state);
    if (!r) return;
    on_gpu = r.get();
    engine->renderer = std::move(r);
  } else {
    engine->renderer = std::make_unique<SwfCpuRenderer>(kWidth, kHeight);
  }
  std::uint32_t n = 0;
  for (auto _ : state) {
    if (!engine->prepare_frame(n).ok()) return state.SkipWithError("prepare failed");
    auto frame = engine->render_frame(n);
    if (!frame) return state.SkipWithError(frame.error().display().c_str());
    benchmark::DoNotOptimize(frame.value().rgba.data());
    engine->recycle_frame(std::move(frame).value());
    n = (n + 1) % engine->total_frames;
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  if (on_gpu != nullptr) state.counters["software_frames"] = double(on_gpu->software_frames());
}

void BM_EnginePaintedShapesWithMasks(benchmark::State& state) {
  static const auto movie = bench::painted_shapes_movie(kMovieFrames);
  run_engine(state, movie, state.range(0) != 0);
}
void BM_EngineMovingCurvedShapes(benchmark::State& state) {
  static const auto movie = bench::moving_shapes_movie(kMovieFrames);
  run_engine(state, movie, state.range(0) != 0);
}
void BM_EngineBlendedSprites(benchmark::State& state) {
  static const auto movie = bench::blended_sprites_movie(kMovieFrames);
  run_engine(state, movie, state.range(0) != 0);
}
BENCHMARK(BM_EnginePaintedShapesWithMasks)->ArgName("gpu")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineMovingCurvedShapes)->ArgName("gpu")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineBlendedSprites)->ArgName("gpu")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
}  // namespace vorlux::render

BENCHMARK_MAIN();
