// The engine's life: creation, size clamping, loading and its errors, and
// shapes drawn under matrices, colour transforms and the stage stretch.
#include <gtest/gtest.h>

#include <cmath>

#include "core/log.h"
#include "engine_support.h"

namespace vorlux::test {
namespace {

using swf::TagCode;

constexpr swf::Rgba kRed{255, 0, 0, 255};

// A 20 x 10 pixel movie with one red square from (2, 2) to (6, 6) pixels
// placed with `m`.
ByteVec square_movie(const swf::Matrix& m, std::optional<swf::ColorTransform> cx = std::nullopt) {
  SwfBuilder movie = small_movie(20, 10);
  // At 20 twips a pixel, 40 to 120 twips are pixels 2 to 6.
  movie.tag(TagCode::DefineShape3, shape_body(1, 3, {kRed}, {rect_outline(40, 40, 120, 120)}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 1, .matrix = m, .cxform = cx}));
  movie.show_frame();
  return movie.build();
}

TEST(RenderEngine, NewEngineDefaultsAndSoftwareFallback) {
  log::LogCapture cap;
  auto engine = RenderEngine::create(64, 32);
  ASSERT_TRUE(engine.ok());
  EXPECT_EQ(engine->total_frames, 0u);
  EXPECT_EQ(engine->fps, 24.0);
  // The default background is opaque white.
  EXPECT_EQ(engine->background, 0xFFFFFFFFu);
  EXPECT_EQ(engine->renderer->size(), (render::FrameSize{64, 32}));
  EXPECT_TRUE(
      cap.contains("WARN vorlux_lib::engine::swf_render_engine] [RenderEngine] GPU renderer failed "
                   "(No suitable GPU adapter found), falling back to CPU\n"));
  // A missing movie is an error even though the count is 0. Once a movie is loaded, a frame at or
  // past its count is accepted instead, so the check for a movie has to come first.
  Status prepared = engine->prepare_frame(0);
  ASSERT_FALSE(prepared.ok());
  // display() puts the kind of error before the message; text(), used in the load tests, gives the
  // message alone.
  EXPECT_EQ(prepared.error().display(), "SWF runtime error: No SWF loaded");
  auto frame = engine->render_frame(0);
  ASSERT_FALSE(frame.ok());
  EXPECT_EQ(frame.error().kind(), ErrorKind::SwfRuntime);
}

// Each side is limited on its own, to 1..7680 and 1..4320, without keeping the aspect ratio: 1 x
// 9000 becomes 1 x 4320. The exact upper limit passes unchanged.
TEST(RenderEngine, SizesAreClampedBeforeTheRendererIsMade) {
  struct Case {
    std::uint32_t w, h;
    render::FrameSize want;
  };
  const Case cases[] = {
      {0, 0, {1, 1}}, {100000, 100000, {7680, 4320}}, {7680, 4320, {7680, 4320}}, {1, 9000, {1, 4320}}};
  for (const Case& c : cases) {
    auto engine = RenderEngine::create(c.w, c.h);
    ASSERT_TRUE(engine.ok());
    EXPECT_EQ(engine->renderer->size(), c.want) << c.w << "x" << c.h;
  }
}

TEST(RenderEngine, LoadErrorsNameTheStep) {
  auto engine = RenderEngine::create(10, 10);
  const ByteVec garbage{'X', 'Y', 'Z', 1, 2, 3, 4, 5, 6, 7};
  Status s = engine->load_swf(garbage);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind(), ErrorKind::SwfParse);
  EXPECT_TRUE(s.error().text().starts_with("SWF decompression failed: ")) << s.error().text();
  // The bytes are stored before they are unpacked, so they remain after a failed load while the
  // movie stays null.
  EXPECT_NE(engine->swf_bytes, nullptr);
  EXPECT_EQ(engine->movie, nullptr);

  // A shape tag whose body is cut inside its bounds.
  SwfBuilder broken;
  // The bounds start with a five-bit field width. 0xFF gives 31, so four fields need 5 + 4 * 31 =
  // 129 bits, but one byte is left. The file around the tag is well formed, so the failure comes
  // from parsing and not from decompression.
  broken.tag(TagCode::DefineShape, ByteVec{1, 0, 0xFF});
  s = engine->load_swf(broken.build());
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().text().starts_with("SWF parsing failed: ")) << s.error().text();
  // After two failed loads the engine still answers like one that never had a movie.
  EXPECT_TRUE(engine->prepare_frame(0).error().text() == "No SWF loaded");
}

TEST(RenderEngine, HeaderGivesStageRateAndFrameCount) {
  struct Case {
    swf::Rect stage;
    std::uint16_t rate;
    double fps;
  };
  // The rate is 8.8 fixed point: 0x0C80 is 12 + 128 / 256 = 12.5. The stage lists both x limits
  // before the y limits, and 11000 / 20 by 8000 / 20 twips give 550 x 400 pixels, whatever the
  // engine size.
  const Case cases[] = {{{0, 11000, 0, 8000}, 0x0C80, 12.5}, {{0, 11000, 0, 8000}, 0xF000, 240.0}};
  for (const Case& c : cases) {
    SwfBuilder movie;
    movie.stage(c.stage).frame_rate(c.rate).frames(3).show_frame().show_frame().show_frame();
    log::LogCapture cap;
    RenderEngine engine = load_engine(movie.build(), 16, 16);
    EXPECT_EQ(engine.fps, c.fps);
    EXPECT_EQ(engine.total_frames, 3u);
    EXPECT_NE(engine.movie, nullptr);
    EXPECT_EQ(engine.movie->width, 550u);
    EXPECT_EQ(engine.movie->height, 400u);
    EXPECT_TRUE(cap.contains("[RenderEngine] SWF header: 550x400, "));
    EXPECT_TRUE(cap.contains("[RenderEngine] Stage rect: x_min=0, y_min=0, x_max=11000, y_max=8000 twips"));
    EXPECT_NE(engine.frame_graph, nullptr);
    EXPECT_NE(engine.optimized_graph, nullptr);
  }
}

TEST(RenderEngine, ShapeUnderMatricesIsDrawnPixelForPixel) {
  struct Case {
    const char* what;
    swf::Matrix m;
    std::uint32_t x0, y0, x1, y1;
  };
  // The square covers pixels 2 to 6 before the matrix. A move of 40, 20 twips adds 2 and 1 pixels;
  // doubling x also doubles the distance from the origin, so 2..6 becomes 4..12 while y stays.
  const Case cases[] = {
      {"identity", swf::Matrix{}, 2, 2, 6, 6},
      {"moved 2,1 px", translate(40, 20), 4, 3, 8, 7},
      {"scaled 2", scale_translate(2, 1, 0, 0), 4, 2, 12, 6},
  };
  for (const Case& c : cases) {
    RenderEngine engine = load_engine(square_movie(c.m), 20, 10);
    const render::RgbaFrame f = frame_at(engine, 0);
    EXPECT_EQ(f.rgba, block_image(20, 10, kWhitePx, kRedPx, c.x0, c.y0, c.x1, c.y1)) << c.what;
  }
}

TEST(RenderEngine, ColourTransformsColourTheFill) {
  struct Case {
    swf::ColorTransform cx;
    Pixel want;
  };
  // Factors are in 256ths and the added terms follow them: 255 * 128 / 256 rounds down to 127, and
  // -255 on red with +255 on blue turns red to blue. Half alpha is 127 as well, so green over
  // white is 255 * 128 / 255 = 128.
  const Case cases[] = {
      {{128, 256, 256, 256, 0, 0, 0, 0}, {127, 0, 0, 255}},
      {{256, 256, 256, 256, -255, 0, 255, 0}, {0, 0, 255, 255}},
      {{256, 256, 256, 128, 0, 0, 0, 0}, {255, 128, 128, 255}},  // half alpha over white
  };
  for (const Case& c : cases) {
    RenderEngine engine = load_engine(square_movie(swf::Matrix{}, c.cx), 20, 10);
    const render::RgbaFrame f = frame_at(engine, 0);
    // A pixel away from both diagonals, so no two triangles of the square
    // blend it twice.
    EXPECT_EQ(pixel(f, 2, 4), c.want);
    // The transform belongs to the placed shape, so the stage beside it must stay white.
    EXPECT_EQ(pixel(f, 10, 4), kWhitePx);
  }
}

TEST(RenderEngine, StageIsStretchedToTheEngineSize) {
  // 20 x 10 stage on 40 x 10: horizontal stretch only.
  RenderEngine engine = load_engine(square_movie(swf::Matrix{}), 40, 10);
  // Each axis has its own factor: x is 40 / 20 = 2, so 2..6 becomes 4..12, while y is 10 / 10 = 1
  // and stays 2..6.
  EXPECT_EQ(frame_at(engine, 0).rgba, block_image(40, 10, kWhitePx, kRedPx, 4, 2, 12, 6));
  RenderEngine doubled = load_engine(square_movie(swf::Matrix{}), 40, 20);
  EXPECT_EQ(frame_at(doubled, 0).rgba, block_image(40, 20, kWhitePx, kRedPx, 4, 4, 12, 12));
}

TEST(RenderEngine, FramesAreStampedAndEmptyFramesAreBackground) {
  SwfBuilder movie = small_movie(8, 4, 50);
  movie.set_background(0x336699);
  for (int i = 0; i < 50; ++i) movie.show_frame();
  RenderEngine engine = load_engine(movie.build(), 8, 4);
  EXPECT_EQ(engine.total_frames, 50u);
  log::LogCapture cap;
  const render::RgbaFrame f = frame_at(engine, 48);
  // The stamp is in seconds: frame 48 at 24 frames a second is 2.0.
  EXPECT_EQ(f.timestamp, 2.0);
  EXPECT_EQ(f.frame_index, 48u);
  EXPECT_EQ(f.rgba, block_image(8, 4, {0x33, 0x66, 0x99, 255}, {}, 9, 9, 0, 0));
  // This goes back from frame 48 to 3 without a reset.
  frame_at(engine, 3);
  EXPECT_TRUE(cap.contains("[Render] Frame 3: no shapes to render, using background color fallback"));
  // A frame at or beyond the count is success without change.
  EXPECT_TRUE(engine.prepare_frame(50).ok());
}

// The start bounds are pixels 2..6 on both axes and the end bounds 10..19 by 5..9. Both colours
// are red, so the position alone tells which shape was drawn. The placement gives no ratio.
TEST(RenderEngine, MorphShapeShowsItsStartShape) {
  SwfBuilder movie = small_movie(20, 10);
  movie.tag(TagCode::DefineMorphShape, define_morph_shape_body(1, {40, 120, 40, 120}, {200, 380, 100, 180}, kRed, kRed));
  Place p{.depth = 1, .id = 1};
  ByteVec place = place_body(p);
  movie.tag(TagCode::PlaceObject2, place).show_frame();
  RenderEngine engine = load_engine(movie.build(), 20, 10);
  EXPECT_EQ(frame_at(engine, 0).rgba, block_image(20, 10, kWhitePx, kRedPx, 2, 2, 6, 6));
}


// A 60 x 40 movie of `frames` frames: a half-transparent curved petal shape
// that moves, turns and grows a little every frame, over a second shape.
ByteVec moving_shape_movie(int frames) {
  SwfBuilder movie = small_movie(60, 40, frames);
  Outline petal{0, 0, {}};
  // Control points lie outside the square of corners, so the sides bulge outward. The last segment
  // returns to the start at (0, 0) and closes the outline.
  petal.segments = {{.x = 300, .y = 0, .curve = true, .cx = 150, .cy = -260},
                    {.x = 300, .y = 300, .curve = true, .cx = 520, .cy = 150},
                    {.x = 0, .y = 300, .curve = true, .cx = 150, .cy = 560},
                    {.x = 0, .y = 0, .curve = true, .cx = -220, .cy = 150}};
  movie.tag(TagCode::DefineShape3, shape_body(1, 3, {{20, 120, 240, 150}}, {petal}));
  movie.tag(TagCode::DefineShape3, shape_body(2, 3, {kRed}, {rect_outline(100, 100, 700, 500)}));
  for (int f = 0; f < frames; ++f) {
    // Turn is in radians. By frame 11 the petal has turned 1.43 and grown to 1.55 times its size.
    const double turn = 0.13 * f, grow = 1.0 + 0.05 * f;
    // Matrix factors are 16.16 fixed point, rounded to nearest: 1.05 becomes 68813.
    const auto fixed = [](double v) { return std::int32_t(std::lround(v * 65536)); };
    // The move is 37 by 13 twips a frame, not a whole number of pixels, so the edges fall at
    // changing positions within a pixel.
    const swf::Matrix m{fixed(grow * std::cos(turn)), fixed(grow * std::sin(turn)), fixed(-grow * std::sin(turn)),
                        fixed(grow * std::cos(turn)), 160 + f * 37, 120 + f * 13};
    if (f == 0) movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 2}));
    Place p{.depth = 2, .matrix = m};
    // Only the first placement names the character; later ones carry just a matrix and move what
    // is already at depth 2.
    if (f == 0) p.id = 1;
    movie.tag(TagCode::PlaceObject2, place_body(p));
    movie.show_frame();
  }
  return movie.build();
}

TEST(RenderEngine, MovingShapeFramesEqualFramesOfFreshEngines) {
  constexpr int kFrames = 12;
  const ByteVec swf = moving_shape_movie(kFrames);
  // One engine through the movie, handing every frame back for reuse: its
  // mesh cache places the moving shape from its first tessellation.
  RenderEngine engine = load_engine(swf, 120, 80);
  std::vector<std::uint8_t> previous;
  for (int n = 0; n < kFrames; ++n) {
    render::RgbaFrame frame = frame_at(engine, std::uint32_t(n));
    // Guards the comparison below: if the shape stood still, a cached mesh would match without
    // proving anything. The empty start value lets frame 0 pass.
    EXPECT_NE(frame.rgba, previous) << "the shape moves in frame " << n;
    // Copied now, because the frame's own buffer may be overwritten and is then given away.
    previous = frame.rgba;
    // A new engine for this frame alone tessellates under the frame's matrix.
    RenderEngine fresh = load_engine(swf, 120, 80);
    const render::RgbaFrame expected = frame_at(fresh, std::uint32_t(n));
    EXPECT_EQ(frame.rgba, expected.rgba) << "frame " << n;
    EXPECT_EQ(frame.frame_index, expected.frame_index);
    EXPECT_EQ(frame.timestamp, expected.timestamp);
    EXPECT_EQ(frame.width, 120u);
    EXPECT_EQ(frame.height, 80u);
    // Frames 1, 4, 7 and 10 hand back 140 bytes instead of the 120 * 80 * 4 = 38400 of a full
    // frame.
    if (n % 3 == 1) {
      // A buffer of another size, or full of other pixels, changes nothing.
      frame.rgba.assign(std::size_t(7) * 5 * 4, 0xAB);
    }
    // The frame gives up its buffer here, so the checks on it have to come earlier.
    engine.recycle_frame(std::move(frame));
  }
  // Two shapes leave two meshes after 12 frames; a mesh for each new matrix would leave more.
  EXPECT_EQ(engine.mesh_cache.local_size(), 2u);
}

}  // namespace
}  // namespace vorlux::test
