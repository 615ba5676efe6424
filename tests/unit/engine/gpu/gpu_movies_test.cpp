// Generated movies through the whole engine, once on the software renderer
// and once on the GPU renderer (llvmpipe): every gradient kind and spread,
// bitmap fills repeating or clipped and smoothed or not, a placed bitmap,
// a mask, nested masks, a mask inside a sprite and colour transforms on
// sprites, frame by frame, and every blend mode. Every frame must be drawn by
// the GPU itself, but for those in blend modes, which the software rasteriser
// composites.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gpu_support.h"
#include "support/shape_records.h"
#include "unit/engine/render_engine/engine_support.h"

namespace vorlux::test {
namespace {

using render::test_gpu::expect_close;
using swf::TagCode;

constexpr std::int32_t kPx = kTwipsPerPixel;
constexpr std::uint32_t kW = 96, kH = 72;

swf::StyleChange move_to(std::int32_t x, std::int32_t y, std::uint32_t fill1, std::optional<std::uint32_t> line) {
  return select(x, y, std::nullopt, fill1, line);
}

// A DefineShape4 of one style over a quadrilateral (x, y) + the offsets,
// outlined when a line is given.
ByteVec quad_shape(std::uint16_t id, const swf::FillStyle& fill, std::int32_t x, std::int32_t y, std::int32_t w,
                   std::int32_t h, std::optional<swf::LineStyle> line = std::nullopt) {
  swf::DefineShape s;
  s.id = id;
  s.version = 4;
  s.shape_bounds = s.edge_bounds = {0, kW * kPx, 0, kH * kPx};
  s.fill_styles = {fill};
  if (line) s.line_styles = {*line};
  // A slanted quadrilateral, so edges cross rows and columns.
  s.records = {move_to(x, y, 1, line ? std::optional<std::uint32_t>(1) : std::nullopt), edge(w, 3), edge(-2, h),
               edge(-w, -1), edge(2, -h - 2)};
  return define_shape_body(s);
}

swf::FillStyle solid(swf::Rgba c) {
  swf::FillStyle f;
  f.color = c;
  return f;
}

// A gradient whose square is `side` pixels wide around (cx, cy), turned.
swf::FillStyle gradient(swf::FillStyleType type, swf::SpreadMode spread, double cx, double cy, double side) {
  swf::FillStyle g;
  g.type = type;
  g.gradient.spread = spread;
  const double scale = side * kPx / 32768.0, turn = 0.4;
  g.gradient.matrix = {std::int32_t(std::lround(65536 * scale * std::cos(turn))),
                       std::int32_t(std::lround(65536 * scale * std::sin(turn))),
                       std::int32_t(std::lround(-65536 * scale * std::sin(turn))),
                       std::int32_t(std::lround(65536 * scale * std::cos(turn))), std::int32_t(cx * kPx),
                       std::int32_t(cy * kPx)};
  g.gradient.records = {{0, {250, 30, 30, 255}}, {110, {30, 220, 60, 170}}, {255, {20, 40, 240, 255}}};
  g.gradient.focal_point = -0.55f;
  return g;
}

std::vector<std::uint8_t> texels() {
  // 4 x 3, one texel half transparent and one transparent.
  std::vector<std::uint8_t> t;
  for (int i = 0; i < 12; ++i) {
    t.insert(t.end(), {std::uint8_t(30 + i * 19), std::uint8_t(220 - i * 15), std::uint8_t(i % 2 ? 240 : 40),
                       std::uint8_t(i == 5 ? 128 : i == 9 ? 0 : 255)});
  }
  return t;
}

swf::FillStyle bitmap_fill(swf::FillStyleType type, double scale, double turn, std::int32_t x, std::int32_t y) {
  swf::FillStyle b;
  b.type = type;
  b.bitmap_id = 50;
  const double s = scale * kPx;
  b.bitmap_matrix = {std::int32_t(std::lround(65536 * s * std::cos(turn))),
                     std::int32_t(std::lround(65536 * s * std::sin(turn))),
                     std::int32_t(std::lround(-65536 * s * std::sin(turn))),
                     std::int32_t(std::lround(65536 * s * std::cos(turn))), x * kPx, y * kPx};
  return b;
}

ByteVec sprite_tags(const std::vector<std::pair<TagCode, ByteVec>>& tags) {
  ByteVec out;
  for (const auto& [code, body] : tags) {
    const ByteVec t = tag_bytes(code, body);
    out.insert(out.end(), t.begin(), t.end());
  }
  const ByteVec end = tag_bytes(TagCode::End, ByteVec{});
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

std::pair<TagCode, ByteVec> place_tag(const Place& p) { return {TagCode::PlaceObject2, place_body(p)}; }

SwfBuilder gradients_movie() {
  SwfBuilder m = small_movie(kW, kH);
  const swf::FillStyleType types[] = {swf::FillStyleType::LinearGradient, swf::FillStyleType::RadialGradient,
                                      swf::FillStyleType::FocalRadialGradient};
  const swf::SpreadMode spreads[] = {swf::SpreadMode::Pad, swf::SpreadMode::Reflect, swf::SpreadMode::Repeat};
  std::uint16_t id = 1;
  for (int t = 0; t < 3; ++t) {
    for (int s = 0; s < 3; ++s, ++id) {
      const std::int32_t x = 2 + s * 31, y = 2 + t * 23;
      swf::FillStyle g = gradient(types[t], spreads[s], x + 13, y + 9, 12);
      if (t == 0 && s == 1) g.gradient.interpolation = swf::InterpolationMode::LinearRgb;
      m.tag(TagCode::DefineShape4, quad_shape(id, g, x, y, 26, 16));
      m.tag(TagCode::PlaceObject2, place_body({.depth = id, .id = id}));
    }
  }
  m.show_frame();
  return m;
}

SwfBuilder bitmap_fills_movie() {
  SwfBuilder m = small_movie(kW, kH);
  m.tag(TagCode::DefineBitsLossless2, lossless2_body(50, 4, 3, texels()));
  const swf::FillStyleType types[] = {swf::FillStyleType::RepeatingBitmap, swf::FillStyleType::ClippedBitmap,
                                      swf::FillStyleType::NonSmoothedRepeatingBitmap,
                                      swf::FillStyleType::NonSmoothedClippedBitmap};
  std::uint16_t id = 1;
  for (int t = 0; t < 4; ++t, ++id) {
    const std::int32_t x = 2 + (t % 2) * 46, y = 2 + (t / 2) * 34;
    m.tag(TagCode::DefineShape4,
          quad_shape(id, bitmap_fill(types[t], 2.7, 0.3 * t, x + 10, y + 6), x, y, 38, 26));
    m.tag(TagCode::PlaceObject2, place_body({.depth = id, .id = id}));
  }
  // The bitmap itself, placed scaled and turned over the fills.
  m.tag(TagCode::PlaceObject2, place_body({.depth = 10, .id = 50, .matrix = scale_translate(5.0, 4.0, 700, 500)}));
  m.show_frame();
  return m;
}

// Frame 0: one mask over a gradient and a bitmap fill; frame 1: two masks
// on the root nested (depth 1 clips to 6, depth 2 clips to 5); frame 2: a
// sprite holding its own mask, under a root mask.
SwfBuilder masks_movie() {
  SwfBuilder m = small_movie(kW, kH, 3);
  m.tag(TagCode::DefineBitsLossless2, lossless2_body(50, 4, 3, texels()));
  m.tag(TagCode::DefineShape4, quad_shape(1, solid({0, 0, 0, 255}), 10, 6, 60, 50));
  m.tag(TagCode::DefineShape4, quad_shape(2, solid({0, 0, 0, 128}), 30, 20, 60, 40));
  m.tag(TagCode::DefineShape4, quad_shape(3, gradient(swf::FillStyleType::RadialGradient, swf::SpreadMode::Reflect,
                                                       48, 36, 30), 0, 0, 94, 66));
  m.tag(TagCode::DefineShape4,
        quad_shape(4, bitmap_fill(swf::FillStyleType::RepeatingBitmap, 3.0, 0.5, 0, 0), 20, 30, 70, 36));
  m.tag(TagCode::DefineShape4, quad_shape(5, solid({200, 40, 40, 255}), 4, 40, 40, 26));
  m.tag(TagCode::DefineSprite,
        define_sprite_body(60, 1,
                           sprite_tags({place_tag({.depth = 1, .id = 2, .matrix = translate(-300, -200), .clip_depth = 3}),
                                        place_tag({.depth = 2, .id = 3}), place_tag({.depth = 3, .id = 4}),
                                        {TagCode::ShowFrame, {}}})));
  // Frame 0.
  m.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 1, .clip_depth = 4}));
  m.tag(TagCode::PlaceObject2, place_body({.depth = 2, .id = 3}));
  m.tag(TagCode::PlaceObject2, place_body({.depth = 3, .id = 4}));
  m.tag(TagCode::PlaceObject2, place_body({.depth = 8, .id = 5}));
  m.show_frame();
  // Frame 1: a second mask inside the first.
  m.tag(TagCode::RemoveObject2, remove_object2_body(8));
  m.tag(TagCode::PlaceObject2, place_body({.depth = 1, .matrix = translate(0, 0), .clip_depth = 6}));
  m.tag(TagCode::PlaceObject2, place_body({.depth = 4, .id = 2, .clip_depth = 5}));
  m.tag(TagCode::PlaceObject2, place_body({.depth = 5, .id = 5}));
  m.show_frame();
  // Frame 2: the sprite with its own mask, under the root mask.
  for (std::uint16_t d : {2, 3, 4, 5}) m.tag(TagCode::RemoveObject2, remove_object2_body(d));
  m.tag(TagCode::PlaceObject2, place_body({.depth = 2, .id = 60, .matrix = translate(100, 60)}));
  m.show_frame();
  return m;
}

// A sprite of a gradient, a bitmap fill and an outlined solid, placed twice
// with a tint and a fade that change every frame.
SwfBuilder colour_transforms_movie() {
  constexpr std::uint16_t kFrames = 3;
  SwfBuilder m = small_movie(kW, kH, kFrames);
  m.tag(TagCode::DefineBitsLossless2, lossless2_body(50, 4, 3, texels()));
  swf::LineStyle line;
  line.width = 2 * kPx;
  line.color = {20, 20, 20, 200};
  m.tag(TagCode::DefineShape4, quad_shape(1, gradient(swf::FillStyleType::LinearGradient, swf::SpreadMode::Repeat,
                                                       20, 14, 10), 2, 2, 36, 24));
  m.tag(TagCode::DefineShape4,
        quad_shape(2, bitmap_fill(swf::FillStyleType::ClippedBitmap, 4.0, 0.2, 10, 20), 8, 18, 30, 20));
  m.tag(TagCode::DefineShape4, quad_shape(3, solid({60, 200, 90, 220}), 20, 8, 20, 20, line));
  m.tag(TagCode::DefineSprite,
        define_sprite_body(60, 1,
                           sprite_tags({place_tag({.depth = 1, .id = 1}), place_tag({.depth = 2, .id = 2}),
                                        place_tag({.depth = 3, .id = 3}), {TagCode::ShowFrame, {}}})));
  for (int f = 0; f < kFrames; ++f) {
    const bool first = f == 0;
    Place tinted{.depth = 1, .matrix = translate(0, 0),
                 .cxform = swf::ColorTransform{std::int16_t(256 - 60 * f), 256, std::int16_t(128 + 40 * f), 256,
                                               std::int16_t(20 * f), -30, 40, 0}};
    Place faded{.depth = 2, .matrix = translate(900, 500),
                .cxform = swf::ColorTransform{256, 256, 256, std::int16_t(200 - 50 * f), 0, 0, 0, 0}};
    if (first) tinted.id = faded.id = 60;
    m.tag(TagCode::PlaceObject2, place_body(tinted));
    m.tag(TagCode::PlaceObject2, place_body(faded));
    m.show_frame();
  }
  return m;
}

// A sprite of a gradient and an outlined half-transparent solid over a
// gradient backdrop, in blend mode k in frame k (every stored value 0 to
// 14), then a sprite in Layer mode holding an erasing and an alpha child.
constexpr std::uint16_t kBlendFrames = 16;
SwfBuilder blend_modes_movie() {
  SwfBuilder m = small_movie(kW, kH, kBlendFrames);
  swf::LineStyle line;
  line.width = 2 * kPx;
  line.color = {20, 20, 120, 200};
  m.tag(TagCode::DefineShape4, quad_shape(1, gradient(swf::FillStyleType::LinearGradient, swf::SpreadMode::Pad, 48,
                                                       36, 90), 0, 0, kW - 4, kH - 4));
  m.tag(TagCode::DefineShape4, quad_shape(2, gradient(swf::FillStyleType::RadialGradient, swf::SpreadMode::Reflect,
                                                       30, 30, 30), 6, 6, 50, 40));
  m.tag(TagCode::DefineShape4, quad_shape(3, solid({60, 200, 90, 160}), 30, 20, 50, 40, line));
  const auto place3 = [](std::uint16_t depth, std::optional<std::uint16_t> id, std::optional<swf::BlendMode> mode) {
    swf::PlaceObject p;
    p.version = 3;
    p.depth = depth;
    p.character_id = id;
    p.is_move = !id;
    p.blend_mode = mode;
    return std::pair{TagCode::PlaceObject3, place_object_body(p)};
  };
  m.tag(TagCode::DefineSprite, define_sprite_body(60, 1, sprite_tags({place_tag({.depth = 1, .id = 2}),
                                                                      place_tag({.depth = 2, .id = 3}),
                                                                      {TagCode::ShowFrame, {}}})));
  m.tag(TagCode::DefineSprite,
        define_sprite_body(61, 1, sprite_tags({place_tag({.depth = 1, .id = 2}),
                                               place3(2, 3, swf::BlendMode::Erase), place3(3, 2, swf::BlendMode::Alpha),
                                               {TagCode::ShowFrame, {}}})));
  m.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 1}));
  for (std::uint16_t k = 0; k + 1 < kBlendFrames; ++k) {
    const auto placed = place3(2, k == 0 ? std::optional<std::uint16_t>(60) : std::nullopt, swf::BlendMode(k));
    m.tag(placed.first, placed.second).show_frame();
  }
  m.tag(TagCode::RemoveObject2, remove_object2_body(2));
  const auto layer = place3(2, 61, swf::BlendMode::Layer);
  m.tag(layer.first, layer.second).show_frame();
  return m;
}

struct MovieCase {
  std::string name;
  SwfBuilder movie;
  // Frames the GPU hands to the software rasteriser: those with an item in
  // a blend mode, composited on the CPU.
  std::uint64_t software_frames = 0;
};

TEST(GpuMovies, EveryFrameMatchesTheSoftwareRenderer) {
  const MovieCase cases[] = {{"gradients", gradients_movie()},
                             {"bitmap fills", bitmap_fills_movie()},
                             {"masks", masks_movie()},
                             {"colour transforms", colour_transforms_movie()},
                             {"blend modes", blend_modes_movie(), kBlendFrames - 2}};
  for (const MovieCase& c : cases) {
    const ByteVec swf = c.movie.build();
    RenderEngine cpu = load_engine(swf, kW, kH);
    cpu.renderer = std::make_unique<render::SwfCpuRenderer>(kW, kH);
    RenderEngine gpu = load_engine(swf, kW, kH);
    auto renderer = render::test_gpu::software_gpu(kW, kH);
    ASSERT_TRUE(renderer);
    const render::SwfGpuRenderer* drawn_by = renderer.get();
    gpu.renderer = std::move(renderer);
    ASSERT_GT(cpu.total_frames, 0u);
    for (std::uint32_t n = 0; n < cpu.total_frames; ++n) {
      const render::RgbaFrame want = frame_at(cpu, n);
      const render::RgbaFrame got = frame_at(gpu, n);
      // The frame shows something besides the background.
      std::size_t inked = 0;
      for (std::size_t i = 0; i < want.rgba.size(); i += 4) inked += want.rgba[i] != 255 || want.rgba[i + 2] != 255;
      EXPECT_GT(inked, want.rgba.size() / 4 / 10) << c.name << " frame " << n;
      expect_close(got, want, c.name + " frame " + std::to_string(n));
    }
    EXPECT_EQ(drawn_by->software_frames(), c.software_frames) << c.name;
  }
}

}  // namespace
}  // namespace vorlux::test
