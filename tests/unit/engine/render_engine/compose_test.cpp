// Frame preparation and composition: sprites with their own timelines,
// buttons, masks, bitmaps and seeking in both directions.
#include <gtest/gtest.h>

#include <map>

#include "core/log.h"
#include "engine_support.h"

namespace vorlux::test {
namespace {

using swf::TagCode;

// Small movies are assembled in memory from SWF tags, loaded into an engine of the same pixel size
// as the stage, and checked by the exact colours of the rendered pixels. As stage and output
// match, 20 twips are one pixel throughout, and expected positions follow from the matrices by
// division. Frames are obtained through frame_at, which prepares a frame before rendering it. An
// engine keeps its display list and bitmap cache between calls, which the seeking and caching
// tests rely on.
constexpr swf::Rgba kRed{255, 0, 0, 255};
constexpr swf::Rgba kGreen{0, 255, 0, 255};
constexpr swf::Rgba kBlue{0, 0, 255, 255};

// A 1 x 1 pixel square shape (20 twips) in a colour.
ByteVec dot(std::uint16_t id, swf::Rgba c) { return shape_body(id, 3, {c}, {rect_outline(0, 0, 20, 20)}); }

// Compares all four channels exactly, so a blended or slightly different shade is not counted.
std::uint32_t count_pixels(const render::RgbaFrame& f, Pixel p) {
  std::uint32_t n = 0;
  for (std::uint32_t y = 0; y < f.height; ++y)
    for (std::uint32_t x = 0; x < f.width; ++x) n += pixel(f, x, y) == p ? 1 : 0;
  return n;
}

// The leftmost column holding colour p on row y, or -1.
int column_of(const render::RgbaFrame& f, std::uint32_t y, Pixel p) {
  // Only row y is searched, so callers must name a row the dot covers.
  for (std::uint32_t x = 0; x < f.width; ++x)
    if (pixel(f, x, y) == p) return static_cast<int>(x);
  return -1;
}

// Sprite 10 of 3 frames moves a red dot to x = 0, 4, 8 pixels (row 1); the
// main timeline of `frames` frames places it at frame `placed_at`.
ByteVec moving_sprite_movie(int placed_at, std::uint16_t frames = 6) {
  // The sprite's own tag stream. Only the first placement names a character; the later two carry
  // just a depth and a matrix, which moves the item already there.
  ByteVec inner;
  auto append = [&inner](TagCode code, const ByteVec& body) {
    ByteVec t = tag_bytes(code, body);
    inner.insert(inner.end(), t.begin(), t.end());
  };
  // The 20 twips down put the dot on row 1, the row the tests search.
  append(TagCode::PlaceObject2, place_body({.depth = 1, .id = 1, .matrix = translate(0, 20)}));
  append(TagCode::ShowFrame, {});
  append(TagCode::PlaceObject2, place_body({.depth = 1, .matrix = translate(80, 20)}));
  append(TagCode::ShowFrame, {});
  append(TagCode::PlaceObject2, place_body({.depth = 1, .matrix = translate(160, 20)}));
  append(TagCode::ShowFrame, {});
  // Two zero bytes form the End tag that closes the sprite's tag stream.
  inner.push_back(0);
  inner.push_back(0);

  SwfBuilder movie = small_movie(16, 4, frames);
  movie.tag(TagCode::DefineShape3, dot(1, kRed));
  movie.tag(TagCode::DefineSprite, define_sprite_body(10, 3, inner));
  // One ShowFrame is written for each frame declared in the header. The sprite is placed once and
  // stays on the display list for the later frames.
  for (int f = 0; f < frames; ++f) {
    if (f == placed_at) movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 10}));
    movie.show_frame();
  }
  return movie.build();
}

TEST(Compose, SpritePlaysItsOwnTimelineFromItsPlacementAndLoops) {
  RenderEngine engine = load_engine(moving_sprite_movie(0), 16, 4);
  // The dot's column is (n % 3) * 4: main frame 4 shows the sprite's frame 1, so x = 4.
  const int want[] = {0, 4, 8, 0, 4, 8};
  for (std::uint32_t n = 0; n < 6; ++n) EXPECT_EQ(column_of(frame_at(engine, n), 1, kRedPx), want[n]) << n;
  // Placed at frame 1, it shows its own first frame there.
  RenderEngine late = load_engine(moving_sprite_movie(1), 16, 4);
  // Before its placement the sprite is absent, so no red is found. From then on its frame is
  // counted from the placement: main frame 2 gives 2 - 1 = 1, hence x = 4.
  EXPECT_EQ(column_of(frame_at(late, 0), 1, kRedPx), -1);
  EXPECT_EQ(column_of(frame_at(late, 1), 1, kRedPx), 0);
  EXPECT_EQ(column_of(frame_at(late, 2), 1, kRedPx), 4);
}

TEST(Compose, LoopingSpritePlacedAtFrameFiveIsPreparedInAnyOrder) {
  // Frames 5 to 8 show the sprite's frames 0, 1, 2 and 0 again, whatever
  // frame was prepared before.
  const std::uint32_t order[] = {8, 0, 6, 5, 7, 4};
  // The column is ((n - 5) % 3) * 4; frame 8 wraps around to 0. Frames missing from the map are
  // expected to be blank.
  const std::map<std::uint32_t, std::uint32_t> dot_at = {{5, 0}, {6, 4}, {7, 8}, {8, 0}};
  RenderEngine engine = load_engine(moving_sprite_movie(5, 9), 16, 4);
  for (std::uint32_t n : order) {
    // The engine is reset before each jump, and the target frame is then asked for directly,
    // without requesting those in between.
    engine.reset();
    const render::RgbaFrame f = frame_at(engine, n);
    auto it = dot_at.find(n);
    if (it == dot_at.end()) {
      // An empty rectangle makes block_image return background only.
      EXPECT_EQ(f.rgba, block_image(16, 4, kWhitePx, kWhitePx, 0, 0, 0, 0)) << n;
    } else {
      // A dot's square covers the pixels on both of its edges: 2 x 2.
      EXPECT_EQ(f.rgba, block_image(16, 4, kWhitePx, kRedPx, it->second, 1, it->second + 1, 2)) << n;
    }
  }
}

TEST(Compose, SeekingEitherWayGivesTheSameFrames) {
  RenderEngine engine = load_engine(moving_sprite_movie(0), 16, 4);
  // Frames rendered in rising order without a reset serve as the reference for the jumps below.
  std::vector<std::vector<std::uint8_t>> forward;
  for (std::uint32_t n = 0; n < 6; ++n) forward.push_back(frame_at(engine, n).rgba);
  // Every frame is visited once, with forward and backward jumps mixed. Whole images are compared,
  // so a leftover item anywhere would show.
  const std::uint32_t order[] = {5, 1, 4, 0, 2, 3};
  for (std::uint32_t n : order) {
    engine.reset();
    EXPECT_EQ(frame_at(engine, n).rgba, forward[n]) << n;
  }
}

TEST(Compose, RemovedItemsDoNotSurviveABackwardSeek) {
  SwfBuilder movie = small_movie(8, 4, 4);
  movie.tag(TagCode::DefineShape3, dot(1, kRed)).tag(TagCode::DefineShape3, dot(2, kBlue));
  // The red dot stands in frames 0 and 1. From frame 2 on it is gone and the blue dot takes over
  // at 60 / 20 = 3 pixels.
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 1})).show_frame().show_frame();
  movie.tag(TagCode::RemoveObject2, remove_object2_body(1));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 2, .id = 2, .matrix = translate(60, 0)})).show_frame();
  movie.show_frame();
  RenderEngine engine = load_engine(movie.build(), 8, 4);
  const render::RgbaFrame late = frame_at(engine, 3);
  EXPECT_EQ(pixel(late, 3, 0), kBluePx);
  EXPECT_EQ(pixel(late, 0, 0), kWhitePx);
  // There is no reset here: prepare_frame itself has to go back from frame 3 to frame 1.
  const render::RgbaFrame early = frame_at(engine, 1);
  EXPECT_EQ(pixel(early, 0, 0), kRedPx);
  EXPECT_EQ(pixel(early, 3, 0), kWhitePx);
  // Only the red dot may be left. The count also catches a stale item that the two pixels above
  // would not reveal.
  EXPECT_EQ(engine.display_list.size(), 1u);
}

TEST(Compose, NestedSpritesComposeMatricesAndColourTransforms) {
  // Sprite 11 holds sprite 10 (holding a red dot at 100 twips) at 200 twips,
  // scaled 2; a colour transform on sprite 11 turns its content green.
  ByteVec inner10 = tag_bytes(TagCode::PlaceObject2, place_body({.depth = 1, .id = 1, .matrix = translate(100, 0)}));
  // The same ShowFrame tag closes the single frame of both sprites.
  ByteVec tmp = tag_bytes(TagCode::ShowFrame, {});
  inner10.insert(inner10.end(), tmp.begin(), tmp.end());
  inner10.push_back(0), inner10.push_back(0);
  ByteVec inner11 =
      tag_bytes(TagCode::PlaceObject2, place_body({.depth = 1, .id = 10, .matrix = scale_translate(2, 2, 200, 0)}));
  inner11.insert(inner11.end(), tmp.begin(), tmp.end());
  inner11.push_back(0), inner11.push_back(0);

  SwfBuilder movie = small_movie(40, 8);
  movie.tag(TagCode::DefineShape3, dot(1, kRed));
  movie.tag(TagCode::DefineSprite, define_sprite_body(10, 1, inner10));
  movie.tag(TagCode::DefineSprite, define_sprite_body(11, 1, inner11));
  // The multipliers clear red, green and blue and keep alpha, 256 being a factor of 1; the added
  // 255 then makes green. A red of 255 becomes 0 and a green of 0 becomes 255.
  const swf::ColorTransform to_green{0, 0, 0, 256, 0, 255, 0, 0};
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 11, .cxform = to_green})).show_frame();
  RenderEngine engine = load_engine(movie.build(), 40, 8);
  const render::RgbaFrame f = frame_at(engine, 0);
  // The dot lies at 200 + 2 * 100 twips = 20 pixels, two pixels wide.
  EXPECT_EQ(column_of(f, 1, kGreenPx), 20);
  // No red may remain, which shows that the transform on the outer sprite passes through the inner
  // one to the dot.
  EXPECT_EQ(count_pixels(f, kRedPx), 0u);
}

TEST(Compose, SpritePlacingItselfStopsAtElevenLevels) {
  // Sprite 10 places a dot and itself, moved 1 pixel right each level.
  ByteVec inner = tag_bytes(TagCode::PlaceObject2, place_body({.depth = 1, .id = 1}));
  // The sprite's own id inside its own timeline makes the nesting endless unless the engine stops
  // it.
  ByteVec self = tag_bytes(TagCode::PlaceObject2, place_body({.depth = 2, .id = 10, .matrix = translate(20, 0)}));
  ByteVec show = tag_bytes(TagCode::ShowFrame, {});
  inner.insert(inner.end(), self.begin(), self.end());
  inner.insert(inner.end(), show.begin(), show.end());
  inner.push_back(0), inner.push_back(0);
  // The stage is wider than eleven pixels, so a dot drawn past the limit would be visible.
  SwfBuilder movie = small_movie(20, 2);
  movie.tag(TagCode::DefineShape3, dot(1, kRed));
  movie.tag(TagCode::DefineSprite, define_sprite_body(10, 1, inner));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 10})).show_frame();
  RenderEngine engine = load_engine(movie.build(), 20, 2);
  // The capture must exist before the frame is prepared, or the warning would be missed.
  log::LogCapture cap;
  const render::RgbaFrame f = frame_at(engine, 0);
  // Dots of depths 0 to 10 at x = 0..10, one column each.
  EXPECT_EQ(column_of(f, 0, kRedPx), 0);
  // x = 10 belongs to the last level allowed and x = 11 to the first one refused, so the pair pins
  // the limit exactly.
  EXPECT_EQ(pixel(f, 10, 0), kRedPx);
  EXPECT_EQ(pixel(f, 11, 0), kWhitePx);
  EXPECT_TRUE(cap.contains("WARN vorlux_lib::engine::swf_render_engine] Sprite recursion depth exceeded 10, stopping"));
}

TEST(Compose, SpriteWithoutFramesDrawsNothing) {
  SwfBuilder movie = small_movie(4, 4);
  movie.tag(TagCode::DefineShape3, dot(1, kRed));
  // The sprite declares 0 frames and holds nothing but an End tag, so there is no frame to show or
  // loop to.
  movie.tag(TagCode::DefineSprite, define_sprite_body(10, 0, ByteVec{0, 0}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 10}));
  // A dot above the empty sprite shows that drawing goes on with the next item.
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 2, .id = 1})).show_frame();
  RenderEngine engine = load_engine(movie.build(), 4, 4);
  const render::RgbaFrame f = frame_at(engine, 0);
  EXPECT_EQ(f.rgba, block_image(4, 4, kWhitePx, kRedPx, 0, 0, 1, 1));
}

TEST(Compose, MaskIsNotDrawnAndMaskedItemsAreDrawnWhole) {
  SwfBuilder movie = small_movie(10, 10);
  movie.tag(TagCode::DefineShape3, shape_body(1, 3, {kGreen}, {rect_outline(0, 0, 200, 200)}));
  movie.tag(TagCode::DefineShape3, shape_body(2, 3, {kRed}, {rect_outline(0, 0, 60, 200)}));
  // Clip depth 3 makes this shape a mask for depths 2 and 3 instead of something drawn.
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 1, .clip_depth = 3}));
  // The red bar is 60 twips wide and moved by 100, so it covers columns 5 to 7, fully inside the
  // 10 x 10 mask.
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 2, .id = 2, .matrix = translate(100, 0)})).show_frame();
  RenderEngine engine = load_engine(movie.build(), 10, 10);
  const render::RgbaFrame f = frame_at(engine, 0);
  EXPECT_EQ(count_pixels(f, kGreenPx), 0u);
  EXPECT_EQ(f.rgba, block_image(10, 10, kWhitePx, kRedPx, 5, 0, 8, 10));
}

TEST(Compose, ButtonDrawsItsUpStateAtComposedMatrices) {
  SwfBuilder movie = small_movie(12, 4);
  movie.tag(TagCode::DefineShape3, dot(1, kRed)).tag(TagCode::DefineShape3, dot(2, kBlue));
  // Only the first record belongs to the up state. The blue one is for the over state and would
  // show at the button's own origin if states were mixed up.
  movie.tag(TagCode::DefineButton2, define_button_body(2, 5, {{.up = true, .character_id = 1, .depth = 1, .matrix = translate(40, 0)},
                                                           {.over = true, .character_id = 2, .depth = 2}}));
  const swf::ColorTransform to_green{0, 0, 0, 256, 0, 255, 0, 0};
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 5, .matrix = translate(100, 20), .cxform = to_green}));
  movie.show_frame();
  RenderEngine engine = load_engine(movie.build(), 12, 4);
  // The part's 40 twips add to the button's 100, giving 140 / 20 = 7 pixels across, while the
  // button's 20 twips give row 1.
  const render::RgbaFrame f = frame_at(engine, 0);
  // The button's colour transform reaches its parts.
  EXPECT_EQ(f.rgba, block_image(12, 4, kWhitePx, kGreenPx, 7, 1, 8, 2));
}

TEST(Compose, BitmapIsDrawnFromItsTexelsAndCached) {
  // A 2 x 2 bitmap: red, green / blue, transparent; scaled 4 and placed at
  // (1, 1) px, and a second copy at (10, 1). Pixels are read away from the
  // quad's diagonal, where its two triangles overlap.
  std::vector<std::uint8_t> rgba{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0};
  // Each texel becomes 4 x 4 pixels, so the first copy covers 1 to 8 both ways and the second
  // starts at column 10.
  SwfBuilder movie = small_movie(20, 10, 2);
  movie.tag(TagCode::DefineBitsLossless2, lossless2_body(3, 2, 2, rgba));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 3, .matrix = scale_translate(4, 4, 20, 20)}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 2, .id = 3, .matrix = scale_translate(4, 4, 200, 20)}));
  movie.show_frame().show_frame();
  RenderEngine engine = load_engine(movie.build(), 20, 10);
  const render::RgbaFrame f = frame_at(engine, 0);
  EXPECT_EQ(pixel(f, 0, 0), kWhitePx);
  EXPECT_EQ(pixel(f, 2, 4), kRedPx);
  // (7 - 1) / 4 = 1 and (2 - 1) / 4 = 0 in whole numbers: the second texel of the first row, which
  // is green.
  EXPECT_EQ(pixel(f, 7, 2), kGreenPx);
  EXPECT_EQ(pixel(f, 2, 7), kBluePx);
  EXPECT_EQ(pixel(f, 7, 8), kWhitePx);  // a transparent texel leaves the background
  EXPECT_EQ(pixel(f, 11, 4), kRedPx);
  // Both copies use character 3: the first placement misses the cache and the second finds the
  // entry.
  EXPECT_EQ(engine.bitmap_cache.misses, 1u);
  EXPECT_EQ(engine.bitmap_cache.hits, 1u);
  // The next frame draws both copies again from the cache, taking the hits from 1 to 3. The image
  // itself is not needed.
  frame_at(engine, 1);
  EXPECT_EQ(engine.bitmap_cache.hits, 3u);
  EXPECT_EQ(engine.bitmap_cache.entries.size(), 1u);
}

TEST(Compose, MissingCharacterIsSkippedWithAWarning) {
  SwfBuilder movie = small_movie(4, 4);
  // No tag defines character 77, so the placement is valid but has nothing to draw.
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 3, .id = 77})).show_frame();
  RenderEngine engine = load_engine(movie.build(), 4, 4);
  log::LogCapture cap;
  const render::RgbaFrame f = frame_at(engine, 0);
  // The bounds 9 to 0 hold no pixel, so the expected image is all white and the fill colour is
  // never used.
  EXPECT_EQ(f.rgba, block_image(4, 4, kWhitePx, {}, 9, 9, 0, 0));
  EXPECT_TRUE(cap.contains("  [DL] Character id=77 (depth=3) NOT FOUND in dictionary"));
}

}  // namespace
}  // namespace vorlux::test
