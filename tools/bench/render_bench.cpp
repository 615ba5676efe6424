// Rendering hot paths: shape tessellation and the software rasteriser.
//
//   build/test/tools/bench_render --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "engine/cpu/swf_cpu_renderer.h"
#include "engine/render/tessellator.h"

namespace vorlux::render {
namespace {

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;

// A closed flower of `petals` curved edges around (640, 360), self-crossing.
std::vector<ShapeRecord> flower(int petals, double control_radius) {
  std::vector<ShapeRecord> records;
  const auto at = [](double r, double a) {
    return std::pair<std::int32_t, std::int32_t>{std::int32_t(std::lround((640 + r * std::cos(a)) * 20)),
                                                 std::int32_t(std::lround((360 + r * std::sin(a)) * 20))};
  };
  auto [px, py] = at(300, 0);
  records.push_back(StyleChange{px, py});
  for (int i = 1; i <= petals; ++i) {
    const double a = 2 * std::numbers::pi * i / petals * 3;  // three turns: many crossings
    const auto [cx, cy] = at(control_radius, a - std::numbers::pi / petals);
    const auto [x, y] = at(300, a);
    records.push_back(CurvedEdge{cx - px, cy - py, x - cx, y - cy});
    px = x, py = y;
  }
  return records;
}

// `count` squares of 30 pixels on a grid, each its own sub-path, overlapping.
std::vector<ShapeRecord> squares(int count) {
  std::vector<ShapeRecord> records;
  for (int i = 0; i < count; ++i) {
    const std::int32_t x = (i % 50) * 25 * 20, y = (i / 50) * 25 * 20;
    records.push_back(StyleChange{x, y});
    records.push_back(StraightEdge{600, 0});
    records.push_back(StraightEdge{0, 600});
    records.push_back(StraightEdge{-600, 0});
    records.push_back(StraightEdge{0, -600});
  }
  return records;
}

void tessellate(benchmark::State& state, const std::vector<ShapeRecord>& records, bool non_zero) {
  FillStyle fill;
  const std::vector<FillStyle> fills{fill};
  const ShapeInput shape{1, records, fills, non_zero};
  std::size_t triangles = 0;
  for (auto _ : state) {
    auto mesh = tessellate_shape(shape, swf::Matrix::identity());
    triangles = mesh ? mesh->indices.size() / 3 : 0;
    benchmark::DoNotOptimize(mesh);
  }
  state.counters["edges"] = double(records.size());
  state.counters["triangles"] = double(triangles);
}

void BM_TessellateFlower(benchmark::State& state) {
  tessellate(state, flower(int(state.range(0)), 320), state.range(1) != 0);
}
BENCHMARK(BM_TessellateFlower)->Args({200, 0})->Args({2000, 0})->Args({2000, 1})->Unit(benchmark::kMillisecond);

// Petals reaching 50 pixels beyond the ring: long spikes crossing each other.
void BM_TessellateSpikyFlower(benchmark::State& state) {
  tessellate(state, flower(int(state.range(0)), 350), false);
}
BENCHMARK(BM_TessellateSpikyFlower)->Arg(2000)->Unit(benchmark::kMillisecond);
void BM_TessellateSquares(benchmark::State& state) { tessellate(state, squares(int(state.range(0))), false); }
BENCHMARK(BM_TessellateSquares)->Arg(1000)->Unit(benchmark::kMillisecond);

// 5,000 triangles of 10 to 80 pixels a side scattered over the frame.
std::vector<DrawItem> solid_triangles(float alpha) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> x(0, kWidth), y(0, kHeight), d(-40, 40), c(0, 1);
  std::vector<DrawItem> items(1);
  Mesh& mesh = items[0].mesh;
  for (std::uint32_t i = 0; i < 5000; ++i) {
    const float cx = x(rng), cy = y(rng);
    for (int k = 0; k < 3; ++k) {
      mesh.vertices.push_back({kGrey, {cx + d(rng), cy + d(rng)}, {0, 0}});
      mesh.indices.push_back(i * 3 + k);
    }
  }
  items[0].color = {c(rng), c(rng), c(rng), alpha};
  return items;
}

void BM_RasteriseSolidTriangles(benchmark::State& state) {
  const std::vector<DrawItem> items = solid_triangles(state.range(0) ? 1.0f : 0.5f);
  SwfCpuRenderer renderer(kWidth, kHeight);
  for (auto _ : state) {
    auto frame = renderer.render(0xFFFFFFFF, items);
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_RasteriseSolidTriangles)->ArgName("opaque")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_RasteriseFullFrameBitmap(benchmark::State& state) {
  const std::uint32_t bw = std::uint32_t(state.range(0)), bh = bw * 9 / 16;
  const std::uint8_t alpha = state.range(1) ? 255 : 200;
  std::vector<std::uint8_t> texels(std::size_t(bw) * bh * 4);
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = (i % 4 == 3) ? alpha : std::uint8_t(i * 7);
  std::vector<DrawItem> items(1);
  Mesh& mesh = items[0].mesh;
  mesh.vertices = {{kWhite, {0, 0}, {0, 0}},
                   {kWhite, {float(kWidth), 0}, {1, 0}},
                   {kWhite, {float(kWidth), float(kHeight)}, {1, 1}},
                   {kWhite, {0, float(kHeight)}, {0, 1}}};
  mesh.indices = {0, 1, 2, 0, 2, 3};
  mesh.bitmap = MeshBitmap{std::move(texels), bw, bh};
  SwfCpuRenderer renderer(kWidth, kHeight);
  for (auto _ : state) {
    auto frame = renderer.render(0xFF000000, items);
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_RasteriseFullFrameBitmap)
    ->ArgNames({"texels", "opaque"})
    ->Args({1280, 1})
    ->Args({1280, 0})
    ->Args({640, 1})
    ->Unit(benchmark::kMillisecond);

void BM_ScaleBitmap(benchmark::State& state) {
  std::vector<std::uint8_t> texels(std::size_t(640) * 360 * 4, 100);
  SwfCpuRenderer renderer(kWidth, kHeight);
  for (auto _ : state) {
    auto frame = renderer.scale_bitmap(texels, 640, 360, 0xFF000000);
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_ScaleBitmap)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlux::render

BENCHMARK_MAIN();
