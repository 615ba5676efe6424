// Rendering hot paths: shape tessellation (synthetic shapes and the largest
// shapes of the corpus movies) and the software rasteriser.
//
//   build/test/tools/bench_render --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/cpu/swf_cpu_renderer.h"
#include "engine/render/tessellator.h"
#include "swf/tag_parser.h"

namespace vorlux::render {
namespace {

// Times tessellate_shape and SwfCpuRenderer on inputs that are built before the timed loops, so
// only the call under test is measured. The synthetic cases register themselves before main
// starts; main then adds one case for each of the largest corpus shapes and runs them all. Corpus
// shapes refer to records held by the parsed files, so the CorpusShapes object has to outlive the
// run. Shape coordinates are in twentieths of a pixel, while draw items use whole-frame pixel
// coordinates.
constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;

// Makes a record that only moves the pen; every other field of the style change keeps its default.
StyleChange move_to(std::int32_t x, std::int32_t y) {
  StyleChange c;
  c.move_x = x;
  c.move_y = y;
  return c;
}

// A closed flower of `petals` curved edges around (640, 360), self-crossing.
std::vector<ShapeRecord> flower(int petals, double control_radius) {
  std::vector<ShapeRecord> records;
  // Turns a radius and angle around the centre into rounded twentieths of a pixel: at(300, 0)
  // gives (940 * 20, 360 * 20) = (18800, 7200).
  const auto at = [](double r, double a) {
    return std::pair<std::int32_t, std::int32_t>{std::int32_t(std::lround((640 + r * std::cos(a)) * 20)),
                                                 std::int32_t(std::lround((360 + r * std::sin(a)) * 20))};
  };
  auto [px, py] = at(300, 0);
  records.push_back(move_to(px, py));
  for (int i = 1; i <= petals; ++i) {
    // Each step is 1080 / petals degrees. The counts in use, 200 and 2000, are not multiples of 3,
    // so the three laps hit different points: with 200 petals a step is 5.4 degrees and the second
    // lap starts at 361.8. A multiple of 3 would make the laps retrace the same curves.
    const double a = 2 * std::numbers::pi * i / petals * 3;  // three turns: many crossings
    const auto [cx, cy] = at(control_radius, a - std::numbers::pi / petals);
    const auto [x, y] = at(300, a);
    // Edges are relative: the control point to the previous anchor, the end to the control point.
    // Taking differences of rounded absolute points keeps rounding from adding up, so the last
    // edge lands exactly on the start.
    records.push_back(CurvedEdge{cx - px, cy - py, x - cx, y - cy});
    px = x, py = y;
  }
  return records;
}

// `count` squares of 30 pixels on a grid, each its own sub-path, overlapping.
std::vector<ShapeRecord> squares(int count) {
  std::vector<ShapeRecord> records;
  for (int i = 0; i < count; ++i) {
    // Fifty squares a row, 25 pixels (500 units) apart but 600 units wide, so neighbours overlap
    // by 5 pixels. Square 51 starts at (500, 500); 1000 squares fill 20 rows and stay inside the
    // frame.
    const std::int32_t x = (i % 50) * 25 * 20, y = (i / 50) * 25 * 20;
    records.push_back(move_to(x, y));
    records.push_back(StraightEdge{600, 0});
    records.push_back(StraightEdge{0, 600});
    records.push_back(StraightEdge{-600, 0});
    records.push_back(StraightEdge{0, -600});
  }
  return records;
}

// Shared body of the synthetic tessellation cases. The one default fill lives in a local that
// outlasts the loop, as the shape input is built from it and from the caller's records.
void tessellate(benchmark::State& state, const std::vector<ShapeRecord>& records, bool non_zero) {
  FillStyle fill;
  const std::vector<FillStyle> fills{fill};
  const ShapeInput shape{1, records, fills, non_zero};
  std::size_t triangles = 0;
  for (auto _ : state) {
    auto mesh = tessellate_shape(shape, swf::Matrix::identity());
    // A call that yields no mesh counts as zero triangles instead of ending the run.
    triangles = mesh ? mesh->indices.size() / 3 : 0;
    benchmark::DoNotOptimize(mesh);
  }
  // This counts records, pen moves included: 1000 squares report 5000, of which 4000 are edges.
  state.counters["edges"] = double(records.size());
  state.counters["triangles"] = double(triangles);
}

// The first argument is the petal count, the second picks the winding rule. The control radius of
// 320 lies just outside the ring of 300, which keeps the petals shallow.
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
  // The fixed seed gives the opaque and the translucent case the same triangles, so their times
  // differ by blending and not by geometry.
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> x(0, kWidth), y(0, kHeight), d(-40, 40), c(0, 1);
  std::vector<DrawItem> items(1);
  Mesh& mesh = items[0].mesh;
  for (std::uint32_t i = 0; i < 5000; ++i) {
    const float cx = x(rng), cy = y(rng);
    for (int k = 0; k < 3; ++k) {
      mesh.vertices.push_back({kGrey, {cx + d(rng), cy + d(rng)}, {0, 0}});
      // Triangles share no vertices: triangle 5 uses 15, 16 and 17. BM_RasteriseSolidItems relies
      // on this when it cuts the vertex list into threes.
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

// The same triangles as 5,000 items of one triangle each.
void BM_RasteriseSolidItems(benchmark::State& state) {
  const std::vector<DrawItem> one = solid_triangles(state.range(0) ? 1.0f : 0.5f);
  std::vector<DrawItem> items;
  for (std::size_t i = 0; i + 2 < one[0].mesh.vertices.size(); i += 3) {
    DrawItem item;
    item.mesh.vertices.assign(one[0].mesh.vertices.begin() + i, one[0].mesh.vertices.begin() + i + 3);
    // Indices count from the item's own first vertex, so they restart at 0 for each triangle.
    item.mesh.indices = {0, 1, 2};
    item.color = one[0].color;
    items.push_back(std::move(item));
  }
  SwfCpuRenderer renderer(kWidth, kHeight);
  for (auto _ : state) {
    auto frame = renderer.render(0xFFFFFFFF, items);
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_RasteriseSolidItems)->ArgName("opaque")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_RasteriseFullFrameBitmap(benchmark::State& state) {
  // The height follows the frame's 16:9 shape: 1280 gives 720, one texel per pixel, and 640 gives
  // 360, so each texel covers two pixels each way.
  const std::uint32_t bw = std::uint32_t(state.range(0)), bh = bw * 9 / 16;
  const std::uint8_t alpha = state.range(1) ? 255 : 200;
  std::vector<std::uint8_t> texels(std::size_t(bw) * bh * 4);
  // Every fourth byte is alpha; the others step by 7 and wrap at 256, so neighbouring texels
  // differ.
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

// Doubles a 640 x 360 image to the frame size. All bytes are 100, so the image has no detail.
void BM_ScaleBitmap(benchmark::State& state) {
  std::vector<std::uint8_t> texels(std::size_t(640) * 360 * 4, 100);
  SwfCpuRenderer renderer(kWidth, kHeight);
  for (auto _ : state) {
    auto frame = renderer.scale_bitmap(texels, 640, 360, 0xFF000000);
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_ScaleBitmap)->Unit(benchmark::kMillisecond);

// The shapes of the corpus movies, with the files that own their records.
struct CorpusShapes {
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<swf::SwfFile> files;
  std::vector<std::pair<std::string, ShapeInput>> shapes;
};

// Descends into sprites, whose shapes get the same file name before the "#". The inputs are built
// from the tags' own records, so the tags must stay in place as long as out.shapes is used.
void collect(const std::vector<swf::Tag>& tags, const std::string& file, CorpusShapes& out) {
  for (const swf::Tag& tag : tags) {
    if (const auto* s = tag.as<swf::DefineShape>()) {
      out.shapes.push_back({file + "#" + std::to_string(s->id),
                            ShapeInput{s->id, s->records, s->fill_styles, s->uses_fill_winding_rule}});
    } else if (const auto* sprite = tag.as<swf::DefineSprite>()) {
      collect(sprite->tags, file, out);
    }
  }
}

// Reads every movie under dir; keeps the `keep` shapes with the most records.
void load_corpus(const std::filesystem::path& dir, std::size_t keep, CorpusShapes& out) {
  std::error_code ec;
  // Without a corpus folder nothing is added, and the synthetic cases still run.
  if (!std::filesystem::is_directory(dir, ec)) return;
  std::vector<std::filesystem::path> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) {
    if (e.path().extension() == ".swf") paths.push_back(e.path());
  }
  // Room for every path up front means neither vector reallocates while shapes already collected
  // refer to earlier files.
  out.bytes.reserve(paths.size());
  out.files.reserve(paths.size());
  for (const auto& p : paths) {
    std::ifstream in(p, std::ios::binary);
    out.bytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    auto file = swf::read_swf(out.bytes.back());
    // An unreadable movie is skipped but its bytes stay, so the indices of bytes and files need
    // not match.
    if (!file.ok()) continue;
    out.files.push_back(std::move(file).value());
    // Collects from the stored file, not from the local result that was just moved out.
    collect(out.files.back().tags, std::filesystem::relative(p, dir).string(), out);
  }
  std::sort(out.shapes.begin(), out.shapes.end(),
            [](const auto& x, const auto& y) { return x.second.records.size() > y.second.records.size(); });
  if (out.shapes.size() > keep) out.shapes.resize(keep);
}

}  // namespace
}  // namespace vorlux::render

int main(int argc, char** argv) {
  using namespace vorlux::render;
  benchmark::Initialize(&argc, argv);
  // The corpus: VORLUX_CORPUS_DIR, else ../shared/corpus beside the sources.
  const char* env = std::getenv("VORLUX_CORPUS_DIR");
  CorpusShapes corpus;
  // An empty variable counts as unset.
  load_corpus(env && *env ? env : VORLUX_DEFAULT_CORPUS_DIR, 5, corpus);
  for (const auto& [name, shape] : corpus.shapes) {
    benchmark::RegisterBenchmark(("BM_TessellateCorpusShape/" + name).c_str(),
                                 [shape = shape](benchmark::State& state) {
                                   std::size_t triangles = 0;
                                   for (auto _ : state) {
                                     auto mesh = tessellate_shape(shape, vorlux::swf::Matrix::identity());
                                     triangles = mesh ? mesh->indices.size() / 3 : 0;
                                     benchmark::DoNotOptimize(mesh);
                                   }
                                   state.counters["records"] = double(shape.records.size());
                                   state.counters["triangles"] = double(triangles);
                                 })
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
