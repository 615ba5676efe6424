// Frames per second of the render engine on the software renderer at
// 1280 x 720: a generated movie of 60 moving curved shapes, and the heaviest
// movies of the visual corpus (skipped when it is absent).
//
//   build/test/tools/bench_render_engine --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

#include "core/log.h"
#include "engine/cpu/swf_cpu_renderer.h"
#include "engine/render_engine/swf_render_engine.h"
#include "unit/engine_render_engine/movie_fixtures.h"

namespace vorlux {
namespace {

using test::ByteVec;
using test::SwfBuilder;

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
constexpr int kShapes = 60;
constexpr int kFrames = 120;

// A closed flower of curved petals around its origin, radius in twips.
test::Outline flower(int petals, std::int32_t radius) {
  test::Outline o{radius, 0, {}};
  for (int i = 1; i <= petals; ++i) {
    const double a = 2 * std::numbers::pi * i / petals;
    const double mid = a - std::numbers::pi / petals;
    test::Segment s;
    s.curve = true;
    s.cx = std::int32_t(std::lround(1.6 * radius * std::cos(mid)));
    s.cy = std::int32_t(std::lround(1.6 * radius * std::sin(mid)));
    s.x = std::int32_t(std::lround(radius * std::cos(a)));
    s.y = std::int32_t(std::lround(radius * std::sin(a)));
    o.segments.push_back(s);
  }
  return o;
}

// 60 flowers of 8 petals, each moving along its own line every frame.
ByteVec moving_shapes_movie() {
  SwfBuilder movie;
  movie.stage({0, 1280 * 20, 0, 720 * 20}).frames(kFrames).set_background(0x202040);
  for (int i = 0; i < kShapes; ++i) {
    const swf::Rgba c{std::uint8_t(40 + i * 3), std::uint8_t(200 - i * 2), std::uint8_t(90 + i), 255};
    movie.tag(swf::TagCode::DefineShape3, test::shape_body(std::uint16_t(i + 1), 3, {c}, {flower(8, 400 + 10 * i)}));
  }
  for (int f = 0; f < kFrames; ++f) {
    for (int i = 0; i < kShapes; ++i) {
      const std::int32_t x = (2000 + i * 400 + f * (40 + i)) % (1280 * 20);
      const std::int32_t y = (1500 + i * 217 + f * (25 + i % 7)) % (720 * 20);
      test::Place p;
      p.depth = std::uint16_t(i + 1);
      if (f == 0) p.id = std::uint16_t(i + 1);
      p.matrix = test::translate(x, y);
      movie.tag(swf::TagCode::PlaceObject2, test::place_body(p));
    }
    movie.show_frame();
  }
  return movie.build();
}

void run_frames(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
  auto engine = engine::RenderEngine::create(kWidth, kHeight);
  if (!engine || !engine->load_swf(bytes).ok() || engine->total_frames == 0) {
    state.SkipWithError("movie does not load");
    return;
  }
  // The software path, whatever the machine offers.
  engine->renderer = std::make_unique<render::SwfCpuRenderer>(kWidth, kHeight);
  std::uint32_t n = 0;
  for (auto _ : state) {
    if (!engine->prepare_frame(n).ok()) state.SkipWithError("prepare failed");
    auto frame = engine->render_frame(n);
    benchmark::DoNotOptimize(frame);
    n = (n + 1) % engine->total_frames;
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MovingCurvedShapes(benchmark::State& state) {
  static const ByteVec movie = moving_shapes_movie();
  run_frames(state, movie);
}
BENCHMARK(BM_MovingCurvedShapes)->Unit(benchmark::kMillisecond);

std::vector<std::uint8_t> read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void BM_CorpusMovie(benchmark::State& state, const char* relative) {
  const char* dir = std::getenv("VORLUX_CORPUS_DIR");
  const std::filesystem::path path = std::filesystem::path(dir ? dir : "../shared/corpus") / "ruffle-visual" / relative;
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("corpus absent");
    return;
  }
  run_frames(state, read_all(path));
}
// The largest movies of the corpus, and one of many stroke outlines.
BENCHMARK_CAPTURE(BM_CorpusMovie, acid_large, "from_shumway/acid/acid-large/test.swf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CorpusMovie, acid_blend, "from_shumway/acid/acid-blend/test.swf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CorpusMovie, acid_bitmap_fill, "from_shumway/acid/acid-bitmap-fill/test.swf")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CorpusMovie, masks, "visual/simple_shapes/masks/test.swf")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlux

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
