// Items placed in blend modes, through the whole engine on the software
// renderer: each mode over a known backdrop, byte for byte, at the root, in
// a sprite, under a layer parent and under a mask; the layer's alpha applied
// to the layer as a whole; the mode kept by the display list across seeks.
#include <gtest/gtest.h>

#include <string>

#include "engine/cpu/swf_cpu_renderer.h"
#include "engine_support.h"

namespace vorlux::test {
namespace {

using swf::BlendMode;
using swf::TagCode;

constexpr std::uint32_t kW = 20, kH = 10;
constexpr swf::Rgba kBackdrop{200, 100, 40, 255};
constexpr swf::Rgba kLayerColour{60, 120, 220, 255};

// Shapes of the movies: the backdrop over the whole stage, the blended
// content (4..16 x 2..8 pixels), a blue and a green rectangle for layer
// parents, and a mask over the left half.
constexpr std::uint16_t kBackdropId = 1, kContentId = 2, kBlueId = 3, kGreenId = 4, kMaskId = 5;
constexpr std::uint16_t kSpriteId = 10;

std::pair<TagCode, ByteVec> place3(std::uint16_t depth, std::uint16_t id, std::optional<BlendMode> mode,
                                   std::optional<swf::ColorTransform> cx = std::nullopt,
                                   std::optional<std::uint16_t> clip_depth = std::nullopt) {
  swf::PlaceObject p;
  p.version = 3;
  p.depth = depth;
  p.character_id = id;
  p.blend_mode = mode;
  p.color_transform = cx;
  p.clip_depth = clip_depth;
  return {TagCode::PlaceObject3, place_object_body(p)};
}

SwfBuilder stage_with_shapes(swf::Rgba content) {
  SwfBuilder m = small_movie(kW, kH);
  auto rect = [&](std::uint16_t id, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, swf::Rgba c) {
    m.tag(TagCode::DefineShape3, shape_body(id, 3, {c}, {rect_outline(x0 * 20, y0 * 20, x1 * 20, y1 * 20)}));
  };
  rect(kBackdropId, 0, 0, kW, kH, kBackdrop);
  rect(kContentId, 4, 2, 16, 8, content);
  rect(kBlueId, 4, 2, 11, 8, {0, 0, 255, 255});
  rect(kGreenId, 9, 2, 16, 8, {0, 255, 0, 255});
  rect(kMaskId, 0, 0, 10, kH, {255, 255, 255, 255});
  return m;
}

render::RgbaFrame draw(const ByteVec& swf, std::uint32_t n = 0) {
  RenderEngine engine = load_engine(swf, kW, kH);
  engine.renderer = std::make_unique<render::SwfCpuRenderer>(kW, kH);
  return frame_at(engine, n);
}

constexpr swf::ColorTransform kHalfAlpha{256, 256, 256, 128, 0, 0, 0, 0};  // alpha byte 255 -> 127

enum class Where {
  kRoot,        // the content placed on the root list in the mode
  kInSprite,    // the content placed in the mode inside a sprite placed normally
  kUnderLayer,  // a sprite in Layer mode: blue (left) and green (right) halves, the content over them in the mode
};

struct BlendCase {
  std::string name;
  BlendMode mode;
  Where where = Where::kRoot;
  std::optional<swf::ColorTransform> cx;  // of the content's placement
  Pixel at_7_5;                           // inside the content (and the blue half)
  std::uint8_t file_value = 0;            // the byte stored when not the mode's own value
};

TEST(BlendModes, EachModeOverAKnownBackdrop) {
  // Backdrop (200, 100, 40), content (60, 120, 220), both opaque.
  const BlendCase cases[] = {
      {"normal", BlendMode::Normal, Where::kRoot, {}, {60, 120, 220, 255}},
      {"normal stored as 1", BlendMode::Normal, Where::kRoot, {}, {60, 120, 220, 255}, 1},
      {"value past hardlight", BlendMode::Normal, Where::kRoot, {}, {60, 120, 220, 255}, 200},
      {"layer", BlendMode::Layer, Where::kRoot, {}, {60, 120, 220, 255}},
      {"multiply", BlendMode::Multiply, Where::kRoot, {}, {47, 47, 34, 255}},
      {"screen", BlendMode::Screen, Where::kRoot, {}, {213, 173, 226, 255}},
      {"lighten", BlendMode::Lighten, Where::kRoot, {}, {200, 120, 220, 255}},
      {"darken", BlendMode::Darken, Where::kRoot, {}, {60, 100, 40, 255}},
      {"difference", BlendMode::Difference, Where::kRoot, {}, {140, 20, 180, 255}},
      {"add", BlendMode::Add, Where::kRoot, {}, {255, 220, 255, 255}},
      {"subtract", BlendMode::Subtract, Where::kRoot, {}, {140, 0, 0, 255}},
      {"invert", BlendMode::Invert, Where::kRoot, {}, {55, 155, 215, 255}},
      {"overlay", BlendMode::Overlay, Where::kRoot, {}, {171, 94, 69, 255}},
      {"hardlight", BlendMode::HardLight, Where::kRoot, {}, {94, 94, 196, 255}},
      // The colour transform applies inside the layer (red halved to 30)...
      {"multiply, red halved", BlendMode::Multiply, Where::kRoot, swf::ColorTransform{128, 256, 256, 256, 0, 0, 0, 0},
       {23, 47, 34, 255}},
      // ... and its alpha to the composite: the inverted backdrop at 127.
      {"invert at half alpha", BlendMode::Invert, Where::kRoot, kHalfAlpha, {127, 127, 127, 255}},
      {"multiply in a sprite", BlendMode::Multiply, Where::kInSprite, {}, {47, 47, 34, 255}},
      {"difference in a sprite", BlendMode::Difference, Where::kInSprite, {}, {140, 20, 180, 255}},
      // Without a layer parent alpha and erase act on the stage's own alpha;
      // its colours stay.
      {"alpha on the stage", BlendMode::Alpha, Where::kRoot, kHalfAlpha, {200, 100, 40, 127}},
      {"opaque alpha on the stage", BlendMode::Alpha, Where::kRoot, {}, {200, 100, 40, 255}},
      {"erase on the stage", BlendMode::Erase, Where::kRoot, kHalfAlpha, {200, 100, 40, 128}},
      {"opaque erase on the stage", BlendMode::Erase, Where::kRoot, {}, {200, 100, 40, 0}},
      {"erase in a sprite, no layer", BlendMode::Erase, Where::kInSprite, {}, {200, 100, 40, 0}},
      // Under a layer parent they act on the layer: the blue shows at the
      // alpha left to it.
      {"alpha under a layer", BlendMode::Alpha, Where::kUnderLayer, kHalfAlpha, {100, 50, 147, 255}},
      {"erase under a layer", BlendMode::Erase, Where::kUnderLayer, kHalfAlpha, {99, 49, 147, 255}},
      {"opaque erase under a layer", BlendMode::Erase, Where::kUnderLayer, {}, {200, 100, 40, 255}},
      {"multiply under a layer", BlendMode::Multiply, Where::kUnderLayer, {}, {0, 0, 220, 255}},
  };
  for (const BlendCase& c : cases) {
    SwfBuilder m = stage_with_shapes(kLayerColour);
    const std::uint8_t stored = c.file_value != 0 ? c.file_value : std::uint8_t(c.mode);
    const auto content = place3(2, kContentId, BlendMode(stored), c.cx);
    m.tag(TagCode::PlaceObject2, place_object2_body(1, kBackdropId));
    switch (c.where) {
      case Where::kRoot:
        m.tag(content.first, content.second);
        break;
      case Where::kInSprite:
        m.tag(TagCode::DefineSprite, define_sprite_body(kSpriteId, 1, tag_stream({content, {TagCode::ShowFrame, {}}})));
        m.tag(TagCode::PlaceObject2, place_object2_body(2, kSpriteId));
        break;
      case Where::kUnderLayer: {
        const auto blue = place3(1, kBlueId, std::nullopt);
        const auto green = place3(3, kGreenId, std::nullopt);
        m.tag(TagCode::DefineSprite,
              define_sprite_body(kSpriteId, 1, tag_stream({blue, content, green, {TagCode::ShowFrame, {}}})));
        const auto sprite = place3(2, kSpriteId, BlendMode::Layer);
        m.tag(sprite.first, sprite.second);
        break;
      }
    }
    m.show_frame();
    const render::RgbaFrame f = draw(m.build());
    ASSERT_EQ(f.width, kW) << c.name;
    EXPECT_EQ(pixel(f, 7, 5), c.at_7_5) << c.name;
    // Away from the content the backdrop shows as it is.
    EXPECT_EQ(pixel(f, 1, 1), Pixel({200, 100, 40, 255})) << c.name;
    if (c.where == Where::kUnderLayer) {
      // The green drawn after the blended content is untouched by it.
      EXPECT_EQ(pixel(f, 14, 5), kGreenPx) << c.name;
    }
  }
}

TEST(BlendModes, LayerAlphaAppliesToTheLayerAsAWhole) {
  // A sprite of blue (left) and green (right) overlapping in the middle, at
  // half alpha: in Layer mode the overlap shows only green over the
  // backdrop; drawn normally, green over blue over the backdrop.
  struct Case {
    std::optional<BlendMode> mode;
    Pixel overlap;
    std::optional<Pixel> blue_only;  // drawn normally, half-transparent triangles may share the pixel
  };
  const Case cases[] = {
      {BlendMode::Layer, {100, 177, 20, 255}, Pixel{100, 50, 147, 255}},
      {std::nullopt, {50, 152, 73, 255}, std::nullopt},
  };
  for (const Case& c : cases) {
    SwfBuilder m = stage_with_shapes(kLayerColour);
    m.tag(TagCode::PlaceObject2, place_object2_body(1, kBackdropId));
    m.tag(TagCode::DefineSprite,
          define_sprite_body(kSpriteId, 1,
                             tag_stream({place3(1, kBlueId, std::nullopt), place3(2, kGreenId, std::nullopt),
                                      {TagCode::ShowFrame, {}}})));
    const auto sprite = place3(2, kSpriteId, c.mode, kHalfAlpha);
    m.tag(sprite.first, sprite.second);
    m.show_frame();
    const render::RgbaFrame f = draw(m.build());
    EXPECT_EQ(pixel(f, 10, 5), c.overlap) << (c.mode ? "layer" : "normal");
    if (c.blue_only) {
      EXPECT_EQ(pixel(f, 6, 5), *c.blue_only) << "layer";
    }
  }
}

TEST(BlendModes, MaskedBlendedItemShowsOnlyInsideTheMask) {
  SwfBuilder m = stage_with_shapes(kLayerColour);
  m.tag(TagCode::PlaceObject2, place_object2_body(1, kBackdropId));
  const auto mask = place3(2, kMaskId, std::nullopt, std::nullopt, std::uint16_t(3));
  const auto content = place3(3, kContentId, BlendMode::Difference);
  m.tag(mask.first, mask.second).tag(content.first, content.second);
  // A mask placed in a blend mode masks as any other does.
  const auto blended_mask = place3(4, kMaskId, BlendMode::Multiply, std::nullopt, std::uint16_t(5));
  const auto under_it = place3(5, kContentId, std::nullopt);
  m.show_frame();
  const render::RgbaFrame f = draw(m.build());
  EXPECT_EQ(pixel(f, 7, 5), Pixel({140, 20, 180, 255}));  // inside the mask: the difference
  EXPECT_EQ(pixel(f, 13, 5), Pixel({200, 100, 40, 255}));  // outside it: the backdrop

  SwfBuilder m2 = stage_with_shapes(kLayerColour);
  m2.tag(TagCode::PlaceObject2, place_object2_body(1, kBackdropId));
  m2.tag(blended_mask.first, blended_mask.second).tag(under_it.first, under_it.second).show_frame();
  const render::RgbaFrame f2 = draw(m2.build());
  EXPECT_EQ(pixel(f2, 7, 5), Pixel({60, 120, 220, 255}));
  EXPECT_EQ(pixel(f2, 13, 5), Pixel({200, 100, 40, 255}));
}

TEST(BlendModes, TheModeSurvivesModifyReplaceAndSeeks) {
  // Frame 0 places the content in multiply mode; frame 1 moves it (no mode
  // given); frame 2 shows another character at the depth (Replace, no mode);
  // frame 3 sets screen; frame 4 places the content anew without a mode
  // (normal).
  SwfBuilder m = stage_with_shapes(kLayerColour);
  m.frames(5);
  m.tag(TagCode::PlaceObject2, place_object2_body(1, kBackdropId));
  const auto first = place3(2, kContentId, BlendMode::Multiply);
  m.tag(first.first, first.second).show_frame();
  swf::PlaceObject move;
  move.version = 3;
  move.depth = 2;
  move.is_move = true;
  move.matrix = translate(0, 0);
  m.tag(TagCode::PlaceObject3, place_object_body(move)).show_frame();
  swf::PlaceObject replace = move;
  replace.character_id = kBlueId;
  m.tag(TagCode::PlaceObject3, place_object_body(replace)).show_frame();
  swf::PlaceObject screen = move;
  screen.blend_mode = BlendMode::Screen;
  m.tag(TagCode::PlaceObject3, place_object_body(screen)).show_frame();
  m.tag(TagCode::RemoveObject2, remove_object2_body(2));
  const auto anew = place3(2, kContentId, std::nullopt);
  m.tag(anew.first, anew.second).show_frame();
  const ByteVec swf = m.build();

  const Pixel want[] = {
      {47, 47, 34, 255},     // multiply
      {47, 47, 34, 255},     // still multiply after a move
      {0, 0, 40, 255},       // blue (0, 0, 255) multiplied
      {200, 100, 255, 255},  // the blue in screen mode
      {60, 120, 220, 255},   // normal
  };
  RenderEngine engine = load_engine(swf, kW, kH);
  engine.renderer = std::make_unique<render::SwfCpuRenderer>(kW, kH);
  ASSERT_EQ(engine.total_frames, 5u);
  for (std::uint32_t n : {4u, 1u, 3u, 0u, 2u, 1u, 4u}) {
    EXPECT_EQ(pixel(frame_at(engine, n), 7, 5), want[n]) << "frame " << n;
  }
}

TEST(BlendModes, ButtonRecordsKeepTheirMode) {
  SwfBuilder m = stage_with_shapes(kLayerColour);
  ButtonRecordSpec up{.up = true, .character_id = kContentId, .depth = 1};
  up.blend_mode = BlendMode::Multiply;
  m.tag(TagCode::DefineButton2, define_button_body(2, 20, {up}));
  m.tag(TagCode::PlaceObject2, place_object2_body(1, kBackdropId));
  m.tag(TagCode::PlaceObject2, place_object2_body(2, 20)).show_frame();
  EXPECT_EQ(pixel(draw(m.build()), 7, 5), Pixel({47, 47, 34, 255}));
}

}  // namespace
}  // namespace vorlux::test
