// Frames per second of the render engine on the software renderer at
// 1280 x 720: the generated movies of 60 moving curved shapes and of
// gradient-filled stroked shapes under masks, one engine and a conversion's
// render workers (per worker and all together), and the heaviest movies of
// the visual corpus (skipped when it is absent).
//
//   build/test/tools/bench_render_engine --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench_movies.h"
#include "core/log.h"
#include "engine/conversion/frame_source.h"
#include "engine/conversion/render_thread.h"
#include "engine/cpu/swf_cpu_renderer.h"
#include "engine/render_engine/swf_render_engine.h"
#include "unit/engine_render_engine/movie_fixtures.h"

namespace vorlux {
namespace {

using test::ByteVec;
using test::SwfBuilder;

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
constexpr std::uint16_t kFrames = 120;

ByteVec moving_shapes_movie() { return bench::moving_shapes_movie(kFrames); }
ByteVec painted_shapes_movie() { return bench::painted_shapes_movie(kFrames); }

// Engines as the conversion's workers make them: the software renderer on
// a machine without a GPU (renderer selection takes hardware devices only).
pipeline::FrameSourceFactory worker_sources() {
  return pipeline::engine_frame_source_factory(AppSettings::make_default());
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
    // Done with the frame, as a render loop is once it has been sent on.
    if (frame) engine->recycle_frame(std::move(frame).value());
    n = (n + 1) % engine->total_frames;
    // A conversion renders each frame once: start every pass over the movie
    // with the caches it would have, so placements met in an earlier pass
    // are not served from the mesh cache.
    if (n == 0) engine->mesh_cache.clear();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MovingCurvedShapes(benchmark::State& state) {
  static const ByteVec movie = moving_shapes_movie();
  run_frames(state, movie);
}
BENCHMARK(BM_MovingCurvedShapes)->Unit(benchmark::kMillisecond);

void BM_PaintedShapesWithMasks(benchmark::State& state) {
  static const ByteVec movie = painted_shapes_movie();
  run_frames(state, movie);
}
BENCHMARK(BM_PaintedShapesWithMasks)->Unit(benchmark::kMillisecond);

// The render workers of a conversion over the whole movie, frames taken in
// order as the encoder would (without encoding): frames per second with all
// workers, and per worker. Argument: the worker count (0: the conversion's).
void run_workers(benchmark::State& state, const ByteVec& movie) {
  const std::size_t capacity = pipeline::frame_queue_capacity(kWidth, kHeight);
  const std::uint32_t workers =
      pipeline::render_worker_count(static_cast<std::uint32_t>(state.range(0)), kFrames, capacity);
  std::uint64_t frames = 0;
  for (auto _ : state) {
    pipeline::RenderJob job = pipeline::render_job(movie, {}, kWidth, kHeight, 0, kFrames, capacity, workers);
    pipeline::RenderWorkers run(std::move(job), worker_sources());
    while (auto f = run.next()) {
      ++frames;
      run.give_back(std::move(*f));
    }
    if (!run.join().value_or(Status(AppError::render("abnormal end"))).ok()) state.SkipWithError("render failed");
  }
  state.counters["workers"] = workers;
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["fps_per_worker"] = benchmark::Counter(double(frames) / workers, benchmark::Counter::kIsRate);
}

void BM_WorkersMovingCurvedShapes(benchmark::State& state) {
  static const ByteVec movie = moving_shapes_movie();
  run_workers(state, movie);
}
BENCHMARK(BM_WorkersMovingCurvedShapes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WorkersPaintedShapesWithMasks(benchmark::State& state) {
  static const ByteVec movie = painted_shapes_movie();
  run_workers(state, movie);
}
BENCHMARK(BM_WorkersPaintedShapesWithMasks)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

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
