// What sprites hand down to their content: colour transforms composed with
// the children's own (fades, tints), and the timing of nested instances,
// each playing its own timeline from the frame that placed it.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "engine_support.h"

namespace vorlux::test {
namespace {

using swf::TagCode;

constexpr swf::Rgba kRed{255, 0, 0, 255};

// A 1 x 1 pixel square shape (20 twips), drawn over 2 x 2 pixels.
ByteVec dot(std::uint16_t id, swf::Rgba c) { return shape_body(id, 3, {c}, {rect_outline(0, 0, 20, 20)}); }
// A 5 x 5 pixel square.
ByteVec square(std::uint16_t id, swf::Rgba c) { return shape_body(id, 3, {c}, {rect_outline(0, 0, 100, 100)}); }

// A sprite's tag stream: the tags in order, then End.
ByteVec sprite_tags(std::initializer_list<std::pair<TagCode, ByteVec>> tags) {
  ByteVec out;
  for (const auto& [code, body] : tags) {
    const ByteVec t = tag_bytes(code, body);
    out.insert(out.end(), t.begin(), t.end());
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

std::pair<TagCode, ByteVec> show() { return {TagCode::ShowFrame, {}}; }
std::pair<TagCode, ByteVec> place(const Place& p) { return {TagCode::PlaceObject2, place_body(p)}; }

constexpr swf::ColorTransform kHalfAlpha{256, 256, 256, 128, 0, 0, 0, 0};
constexpr swf::ColorTransform kToGreen{0, 0, 0, 256, 0, 255, 0, 0};

struct TintCase {
  const char* what;
  swf::ColorTransform outer;  // on the sprite
  swf::ColorTransform inner;  // on the dot inside it
  Pixel want;
};

TEST(SpriteTree, ColourTransformsComposeDownTheTree) {
  // Red at alpha 127 over white: (255 * 127 + 255 * 128) / 255 = 255 and
  // (255 * 128) / 255 = 128.
  const TintCase cases[] = {
      {"a fading sprite", kHalfAlpha, {}, {255, 128, 128, 255}},
      {"a tinted sprite", kToGreen, {}, {0, 255, 0, 255}},
      {"a fade over the child's own tint", kHalfAlpha, kToGreen, {128, 255, 128, 255}},
      {"a tint over the child's own fade", kToGreen, kHalfAlpha, {128, 255, 128, 255}},
  };
  for (const TintCase& c : cases) {
    SwfBuilder movie = small_movie(8, 8);
    movie.tag(TagCode::DefineShape3, square(1, kRed));
    movie.tag(TagCode::DefineSprite,
              define_sprite_body(10, 1, sprite_tags({place({.depth = 1, .id = 1, .cxform = c.inner}), show()})));
    movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 10, .matrix = translate(20, 20), .cxform = c.outer}));
    movie.show_frame();
    RenderEngine engine = load_engine(movie.build(), 8, 8);
    const render::RgbaFrame f = frame_at(engine, 0);
    // The square's corners and its middle, on the diagonal its two
    // triangles share, each blended once.
    EXPECT_EQ(pixel(f, 1, 1), c.want) << c.what;
    EXPECT_EQ(pixel(f, 3, 3), c.want) << c.what;
    EXPECT_EQ(pixel(f, 5, 5), c.want) << c.what;
    EXPECT_EQ(pixel(f, 0, 0), kWhitePx) << c.what;
    EXPECT_EQ(pixel(f, 6, 6), kWhitePx) << c.what;
  }
}

// Sprite 20 of 3 frames holds sprite 10 (2 frames: a dot at x = 0, then
// x = 4 pixels) placed in its first frame and kept to its last, and sprite
// 11 (the same timeline, its dot on row 4) placed in its second frame.
ByteVec nested_timing_movie() {
  const ByteVec two_frames_row = sprite_tags({place({.depth = 1, .id = 1, .matrix = translate(0, 0)}), show(),
                                              place({.depth = 1, .matrix = translate(80, 0)}), show()});
  SwfBuilder movie = small_movie(8, 6, 6);
  movie.tag(TagCode::DefineShape3, dot(1, kRed));
  movie.tag(TagCode::DefineSprite, define_sprite_body(10, 2, two_frames_row));
  movie.tag(TagCode::DefineSprite, define_sprite_body(11, 2, two_frames_row));
  movie.tag(TagCode::DefineSprite,
            define_sprite_body(20, 3,
                               sprite_tags({place({.depth = 1, .id = 10}), show(),
                                            place({.depth = 2, .id = 11, .matrix = translate(0, 80)}), show(),
                                            show()})));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 20})).show_frame();
  for (int f = 1; f < 6; ++f) movie.show_frame();
  return movie.build();
}

TEST(SpriteTree, NestedInstancesKeepTheirOwnTime) {
  // Sprite 10 lives through sprite 20's loops and alternates every frame;
  // sprite 11 is placed anew in each pass at sprite 20's frame 1 and gone at
  // its frame 0.
  struct Want {
    int top_x;     // sprite 10's dot
    int bottom_x;  // sprite 11's dot, or -1
  };
  const Want want[] = {{0, -1}, {4, 0}, {0, 4}, {4, -1}, {0, 0}, {4, 4}};
  RenderEngine engine = load_engine(nested_timing_movie(), 8, 6);
  for (std::uint32_t n : {5u, 2u, 0u, 4u, 1u, 3u}) {
    engine.reset();
    const render::RgbaFrame f = frame_at(engine, n);
    std::vector<std::uint8_t> expected = block_image(8, 6, kWhitePx, kRedPx, want[n].top_x, 0, want[n].top_x + 1, 1);
    if (want[n].bottom_x >= 0) {
      const std::vector<std::uint8_t> bottom =
          block_image(8, 6, kWhitePx, kRedPx, want[n].bottom_x, 4, want[n].bottom_x + 1, 5);
      for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = std::min(expected[i], bottom[i]);
    }
    EXPECT_EQ(f.rgba, expected) << "frame " << n;
  }
}

TEST(SpriteTree, ButtonUpStateSpritePlaysFromTheButtonsPlacement) {
  // Button 30's up state holds sprite 10 (a dot at x = 0, then x = 4 px,
  // tinted green by the part's transform); the button is placed at frame 1.
  const ByteVec two_frames = sprite_tags({place({.depth = 1, .id = 1}), show(),
                                          place({.depth = 1, .matrix = translate(80, 0)}), show()});
  SwfBuilder movie = small_movie(8, 2, 4);
  movie.tag(TagCode::DefineShape3, dot(1, kRed));
  movie.tag(TagCode::DefineSprite, define_sprite_body(10, 2, two_frames));
  movie.tag(TagCode::DefineButton2,
            define_button_body(2, 30, {{.up = true, .character_id = 10, .depth = 1, .color_transform = kToGreen}}));
  movie.show_frame();
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 30})).show_frame().show_frame().show_frame();
  RenderEngine engine = load_engine(movie.build(), 8, 2);
  EXPECT_EQ(frame_at(engine, 0).rgba, block_image(8, 2, kWhitePx, kWhitePx, 0, 0, 0, 0));
  const std::uint32_t dot_x[] = {0, 0, 4, 0};
  for (std::uint32_t n = 1; n < 4; ++n) {
    EXPECT_EQ(frame_at(engine, n).rgba, block_image(8, 2, kWhitePx, kGreenPx, dot_x[n], 0, dot_x[n] + 1, 1)) << n;
  }
}

TEST(SpriteTree, MaskOverASpriteWithANestedMaskShowsOnlyTheirIntersection) {
  // Root: a mask 10 px wide (to depth 2) over sprite 20; sprite 20 holds a
  // red square 20 x 10 px, then a mask 5 px high (to depth 3) over a blue
  // square of the same size. A green square at depth 3 of the root lies
  // outside the masks.
  const ByteVec sprite = sprite_tags(
      {place({.depth = 1, .id = 2}), place({.depth = 2, .id = 4, .clip_depth = 3}), place({.depth = 3, .id = 3}), show()});
  SwfBuilder movie = small_movie(24, 16);
  movie.tag(TagCode::DefineShape3, shape_body(1, 3, {kRed}, {rect_outline(0, 0, 200, 300)}));  // the root's mask
  movie.tag(TagCode::DefineShape3, shape_body(2, 3, {kRed}, {rect_outline(0, 0, 400, 200)}));
  movie.tag(TagCode::DefineShape3, shape_body(3, 3, {swf::Rgba{0, 0, 255, 255}}, {rect_outline(0, 0, 400, 200)}));
  movie.tag(TagCode::DefineShape3, shape_body(4, 3, {kRed}, {rect_outline(0, 0, 400, 100)}));  // the sprite's mask
  movie.tag(TagCode::DefineShape3, shape_body(5, 3, {swf::Rgba{0, 255, 0, 255}}, {rect_outline(0, 0, 60, 60)}));
  movie.tag(TagCode::DefineSprite, define_sprite_body(20, 1, sprite));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 1, .clip_depth = 2}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 2, .id = 20}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 3, .id = 5, .matrix = translate(300, 260)})).show_frame();
  RenderEngine engine = load_engine(movie.build(), 24, 16);
  std::vector<std::uint8_t> want = block_image(24, 16, kWhitePx, kRedPx, 0, 0, 10, 10);
  const std::vector<std::uint8_t> blue = block_image(24, 16, kWhitePx, kBluePx, 0, 0, 10, 5);
  const std::vector<std::uint8_t> green = block_image(24, 16, kWhitePx, kGreenPx, 15, 13, 18, 16);
  for (std::size_t i = 0; i < want.size(); i += 4) {
    if (blue[i] != 255 || blue[i + 1] != 255) std::copy(blue.begin() + i, blue.begin() + i + 4, want.begin() + i);
    if (green[i] != 255 || green[i + 2] != 255) std::copy(green.begin() + i, green.begin() + i + 4, want.begin() + i);
  }
  EXPECT_EQ(frame_at(engine, 0).rgba, want);
}

// Shapes whose red byte names them: 10, 20, ... 90.
ByteVec named_shape(std::uint16_t id) {
  return shape_body(id, 3, {swf::Rgba{static_cast<std::uint8_t>(id * 10), 0, 0, 255}}, {rect_outline(0, 0, 20, 20)});
}

TEST(SpriteTree, MasksWrapWhatTheyMaskOnTheRootAndInsideSprites) {
  // Root: mask 1 (to depth 3) over sprite 20 and shape 4; shape 5 above.
  // Sprite 20: shape 2, mask 6 (to depth 4) over shape 3, then shape 7 above
  // it; its masks close at the end of its list.
  const ByteVec sprite = sprite_tags({place({.depth = 1, .id = 2}), place({.depth = 2, .id = 6, .clip_depth = 4}),
                                      place({.depth = 3, .id = 3}), place({.depth = 5, .id = 7}), show()});
  SwfBuilder movie = small_movie(4, 4);
  for (std::uint16_t id = 1; id <= 7; ++id) movie.tag(TagCode::DefineShape3, named_shape(id));
  movie.tag(TagCode::DefineSprite, define_sprite_body(20, 1, sprite));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 1, .clip_depth = 3}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 2, .id = 20}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 3, .id = 4}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 4, .id = 5})).show_frame();
  RenderEngine engine = load_engine(movie.build(), 4, 4);
  std::string log;
  engine.renderer = std::make_unique<RecordingRenderer>(log);
  frame_at(engine, 0);
  EXPECT_EQ(log, "begin 10 end 20 begin 60 end 30 pop 70 40 pop 50");
}

TEST(SpriteTree, NestedMasksAndAMaskThatMasksNothing) {
  // Mask 1 to depth 5 holds mask 2 to depth 4 inside it; shape 6 at depth 6
  // names depth 6 itself as its clip depth, masks nothing and is drawn.
  SwfBuilder movie = small_movie(4, 4);
  for (std::uint16_t id = 1; id <= 7; ++id) movie.tag(TagCode::DefineShape3, named_shape(id));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 1, .clip_depth = 5}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 2, .id = 2, .clip_depth = 4}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 3, .id = 3}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 5, .id = 4}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 6, .id = 6, .clip_depth = 6}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 7, .id = 7})).show_frame();
  RenderEngine engine = load_engine(movie.build(), 4, 4);
  std::string log;
  engine.renderer = std::make_unique<RecordingRenderer>(log);
  frame_at(engine, 0);
  EXPECT_EQ(log, "begin 10 end begin 20 end 30 pop 40 pop 60 70");
}

TEST(SpriteTree, AMasksOwnMasksTakeNoPartInIt) {
  // Root: sprite 20 masks shape 4 (to depth 2). Inside sprite 20, shape 2
  // masks shape 3: as part of a mask that inner mask draws nothing and
  // clips nothing, so all of shape 3 makes the mask.
  const ByteVec sprite =
      sprite_tags({place({.depth = 1, .id = 2, .clip_depth = 2}), place({.depth = 2, .id = 3}), show()});
  SwfBuilder movie = small_movie(4, 4);
  for (std::uint16_t id = 1; id <= 4; ++id) movie.tag(TagCode::DefineShape3, named_shape(id));
  movie.tag(TagCode::DefineSprite, define_sprite_body(20, 1, sprite));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 20, .clip_depth = 2}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 2, .id = 4}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 3, .id = 20})).show_frame();
  RenderEngine engine = load_engine(movie.build(), 4, 4);
  std::string log;
  engine.renderer = std::make_unique<RecordingRenderer>(log);
  frame_at(engine, 0);
  // Drawn on its own, the same sprite still masks with its inner mask.
  EXPECT_EQ(log, "begin 30 end 40 pop begin 20 end 30 pop");
}

}  // namespace
}  // namespace vorlux::test
