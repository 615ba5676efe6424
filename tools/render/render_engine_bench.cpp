// Frames per second of the render engine on the software renderer at
// 1280 x 720: the generated movies of 60 moving curved shapes, of
// gradient-filled stroked shapes under masks, of masked, faded and
// looping sprites and of sprites drawn in blend modes; one engine, and a conversion's render workers (per worker
// and all together); and the heaviest movies of the visual corpus (skipped
// when it is absent).
//
//   build/test/tools/bench_render_engine --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <utility>
#include <vector>

#include "bench_movies.h"
#include "core/log.h"
#include "engine/conversion/frame_source.h"
#include "engine/conversion/render_thread.h"
#include "engine/cpu/swf_cpu_renderer.h"
#include "engine/render_engine/swf_render_engine.h"
#include "unit/engine/render_engine/movie_fixtures.h"

namespace vorlux {
namespace {

using test::ByteVec;
using test::SwfBuilder;

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
constexpr std::uint16_t kFrames = 120;

using bench::flower;

ByteVec moving_shapes_movie() { return bench::moving_shapes_movie(kFrames); }
ByteVec painted_shapes_movie() { return bench::painted_shapes_movie(kFrames); }
ByteVec blended_sprites_movie() { return bench::blended_sprites_movie(kFrames); }

// Engines as the conversion's workers make them: the software renderer on
// a machine without a GPU (renderer selection takes hardware devices only).
pipeline::FrameSourceFactory worker_sources() {
  return pipeline::engine_frame_source_factory(AppSettings::make_default());
}

ByteVec sprite_tags(const std::vector<std::pair<swf::TagCode, ByteVec>>& tags) {
  ByteVec out;
  for (const auto& [code, body] : tags) {
    const ByteVec t = test::tag_bytes(code, body);
    out.insert(out.end(), t.begin(), t.end());
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

// 30 sprites of 4 looping frames, each a mask (a large flower) over three
// moving flowers and a nested sprite with a mask of its own; the sprites
// move, fade and tint on the main timeline.
ByteVec masked_sprites_movie() {
  constexpr int kSprites = 30;
  SwfBuilder movie;
  movie.stage({0, 1280 * 20, 0, 720 * 20}).frames(kFrames).set_background(0x204020);
  for (int i = 0; i < 4; ++i) {
    const swf::Rgba c{std::uint8_t(60 + i * 40), std::uint8_t(220 - i * 30), std::uint8_t(80 + i * 20), 255};
    movie.tag(swf::TagCode::DefineShape3, test::shape_body(std::uint16_t(i + 1), 3, {c}, {flower(8, 500 + 150 * i)}));
  }
  using P = std::pair<swf::TagCode, ByteVec>;
  auto place = [](const test::Place& p) { return P{swf::TagCode::PlaceObject2, test::place_body(p)}; };
  test::Place mask;
  mask.depth = 1;
  mask.id = 1;
  mask.clip_depth = 2;
  test::Place masked;
  masked.depth = 2;
  masked.id = 2;
  masked.matrix = test::translate(300, 0);
  const P show{swf::TagCode::ShowFrame, {}};
  // Sprite 50: shape 1 masking shape 2.
  movie.tag(swf::TagCode::DefineSprite,
            test::define_sprite_body(50, 1, sprite_tags({place(mask), place(masked), show})));
  std::vector<P> frames;
  for (int f = 0; f < 4; ++f) {
    const std::int32_t step = f * 200;
    const bool first = f == 0;
    auto at = [&](std::uint16_t depth, std::uint16_t id, std::int32_t x, std::int32_t y) {
      test::Place p;
      p.depth = depth;
      if (first) p.id = id;
      p.matrix = test::translate(x, y);
      if (first && depth == 1) p.clip_depth = 5;
      return place(p);
    };
    frames.push_back(at(1, 4, 0, 0));
    frames.push_back(at(2, 2, step, 0));
    frames.push_back(at(3, 3, 0, step));
    frames.push_back(at(4, 50, -step, step));
    frames.push_back(at(6, 2, 1200 - step, 0));
    frames.push_back(show);
  }
  movie.tag(swf::TagCode::DefineSprite, test::define_sprite_body(60, 4, sprite_tags(frames)));
  for (int f = 0; f < kFrames; ++f) {
    for (int i = 0; i < kSprites; ++i) {
      test::Place p;
      p.depth = std::uint16_t(i + 1);
      if (f == 0) p.id = 60;
      p.matrix = test::translate((1500 + i * 800 + f * (30 + i)) % (1280 * 20), (1500 + i * 431 + f * 20) % (720 * 20));
      const auto fade = std::int16_t(128 + (f * 3 + i * 11) % 128);
      p.cxform = swf::ColorTransform{256, std::int16_t(256 - i * 4), 256, fade, 0, 0, std::int16_t(i * 2), 0};
      movie.tag(swf::TagCode::PlaceObject2, test::place_body(p));
    }
    movie.show_frame();
  }
  return movie.build();
}

// A DefineShape4 of one flower filled with the style and outlined with the
// line style.
ByteVec styled_flower(std::uint16_t id, std::int32_t radius, const swf::FillStyle& fill, const swf::LineStyle& line) {
  const test::Outline o = flower(8, radius);
  swf::DefineShape s;
  s.id = id;
  s.version = 4;
  s.shape_bounds = s.edge_bounds = {-2 * radius, 2 * radius, -2 * radius, 2 * radius};
  s.fill_styles = {fill};
  s.line_styles = {line};
  s.records = test::outline_records({o}, 1);
  std::get<swf::StyleChange>(s.records.front()).line_style = 1;
  return test::define_shape_body(s);
}

swf::FillStyle gradient_fill(int i, std::int32_t radius) {
  swf::FillStyle f;
  f.type = i % 3 == 0 ? swf::FillStyleType::LinearGradient
           : i % 3 == 1 ? swf::FillStyleType::RadialGradient
                        : swf::FillStyleType::FocalRadialGradient;
  f.gradient.spread = swf::SpreadMode(i % 3);
  f.gradient.interpolation = i % 2 ? swf::InterpolationMode::LinearRgb : swf::InterpolationMode::Rgb;
  f.gradient.focal_point = 0.4f;
  const std::int32_t s = std::int32_t(65536.0 * 2 * radius / 32768);
  f.gradient.matrix = {s, 0, 0, s, 0, 0};
  f.gradient.records = {{0, {std::uint8_t(200 - i), 40, 60, 255}},
                        {128, {250, 220, std::uint8_t(i * 4), 255}},
                        {255, {20, std::uint8_t(90 + i), 200, 255}}};
  return f;
}

swf::LineStyle outline(int i) {
  swf::LineStyle l;
  l.width = std::uint16_t(40 + (i % 4) * 20);
  l.color = {10, 10, 10, 255};
  l.join = i % 2 ? swf::JoinStyle::Miter : swf::JoinStyle::Round;
  return l;
}

// Moves, turns and scales each placed shape a little every frame.
swf::Matrix wander(int i, int f) {
  const double a = 0.02 * f * (1 + i % 5);
  const double k = 0.8 + 0.3 * std::sin(0.05 * f + i);
  const auto fixed = [](double v) { return std::int32_t(std::lround(v * 65536)); };
  const std::int32_t x = (2000 + i * 400 + f * (40 + i)) % (1280 * 20);
  const std::int32_t y = (1500 + i * 217 + f * (25 + i % 7)) % (720 * 20);
  return {fixed(k * std::cos(a)), fixed(k * std::sin(a)), fixed(-k * std::sin(a)), fixed(k * std::cos(a)), x, y};
}

// 40 gradient-filled flowers with outlines of several widths and joins,
// each moving, turning and breathing every frame.
ByteVec gradient_stroke_movie() {
  SwfBuilder movie;
  movie.stage({0, 1280 * 20, 0, 720 * 20}).frames(kFrames).set_background(0x202040);
  constexpr int kCount = 40;
  for (int i = 0; i < kCount; ++i) {
    const std::int32_t r = 500 + 15 * i;
    movie.tag(swf::TagCode::DefineShape4, styled_flower(std::uint16_t(i + 1), r, gradient_fill(i, r), outline(i)));
  }
  for (int f = 0; f < kFrames; ++f) {
    for (int i = 0; i < kCount; ++i) {
      test::Place p;
      p.depth = std::uint16_t(i + 1);
      if (f == 0) p.id = std::uint16_t(i + 1);
      p.matrix = wander(i, f);
      movie.tag(swf::TagCode::PlaceObject2, test::place_body(p));
    }
    movie.show_frame();
  }
  return movie.build();
}

// 8 masks, each a moving, turning flower over a sprite of 6 outlined
// gradient flowers that stand still.
ByteVec mask_movie() {
  SwfBuilder movie;
  movie.stage({0, 1280 * 20, 0, 720 * 20}).frames(kFrames).set_background(0x204020);
  constexpr int kMasks = 8, kInner = 6;
  for (int i = 0; i < kInner; ++i) {
    const std::int32_t r = 900 + 60 * i;
    movie.tag(swf::TagCode::DefineShape4, styled_flower(std::uint16_t(10 + i), r, gradient_fill(i, r), outline(i)));
  }
  swf::FillStyle plain;
  plain.color = {255, 255, 255, 255};
  movie.tag(swf::TagCode::DefineShape4, styled_flower(20, 1800, plain, outline(0)));
  std::vector<std::pair<swf::TagCode, ByteVec>> inner;
  for (int i = 0; i < kInner; ++i) {
    test::Place p;
    p.depth = std::uint16_t(i + 1);
    p.id = std::uint16_t(10 + i);
    p.matrix = test::translate(i * 700 - 1800, (i % 2) * 900 - 450);
    inner.emplace_back(swf::TagCode::PlaceObject2, test::place_body(p));
  }
  inner.emplace_back(swf::TagCode::ShowFrame, ByteVec{});
  movie.tag(swf::TagCode::DefineSprite, test::define_sprite_body(30, 1, sprite_tags(inner)));
  for (int f = 0; f < kFrames; ++f) {
    for (int i = 0; i < kMasks; ++i) {
      test::Place mask, masked;
      mask.depth = std::uint16_t(2 * i + 1);
      masked.depth = std::uint16_t(2 * i + 2);
      if (f == 0) {
        mask.id = 20;
        mask.clip_depth = masked.depth;
        masked.id = 30;
        masked.matrix = test::translate(2500 + (i % 4) * 6000, 4000 + (i / 4) * 7000);
      }
      mask.matrix = wander(i, f);
      mask.matrix->tx = 2500 + (i % 4) * 6000 + std::int32_t(1500 * std::sin(0.05 * f + i));
      mask.matrix->ty = 4000 + (i / 4) * 7000;
      movie.tag(swf::TagCode::PlaceObject2, test::place_body(mask));
      if (f == 0) movie.tag(swf::TagCode::PlaceObject2, test::place_body(masked));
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

void BM_GradientStrokedShapes(benchmark::State& state) {
  static const ByteVec movie = gradient_stroke_movie();
  run_frames(state, movie);
}
BENCHMARK(BM_GradientStrokedShapes)->Unit(benchmark::kMillisecond);

void BM_MaskedSprites(benchmark::State& state) {
  static const ByteVec movie = mask_movie();
  run_frames(state, movie);
}
BENCHMARK(BM_MaskedSprites)->Unit(benchmark::kMillisecond);

void BM_PaintedShapesWithMasks(benchmark::State& state) {
  static const ByteVec movie = painted_shapes_movie();
  run_frames(state, movie);
}
BENCHMARK(BM_PaintedShapesWithMasks)->Unit(benchmark::kMillisecond);

void BM_BlendedSprites(benchmark::State& state) {
  static const ByteVec movie = blended_sprites_movie();
  run_frames(state, movie);
}
BENCHMARK(BM_BlendedSprites)->Unit(benchmark::kMillisecond);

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

void BM_MaskedLoopingSprites(benchmark::State& state) {
  static const ByteVec movie = masked_sprites_movie();
  run_frames(state, movie);
}
BENCHMARK(BM_MaskedLoopingSprites)->Unit(benchmark::kMillisecond);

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
