// Generated movies of real artwork through the whole engine: shapes of
// several fills, strokes, gradients, bitmap fills and a mask over a sprite,
// each frame small enough to check pixel by pixel.
#include <gtest/gtest.h>

#include "engine_support.h"
#include "support/shape_records.h"

namespace vorlux::test {
namespace {

using swf::TagCode;

constexpr std::int32_t kPx = kTwipsPerPixel;

swf::FillStyle solid(swf::Rgba c) {
  swf::FillStyle f;
  f.color = c;
  return f;
}

// A DefineShape4 of the styles and records, its bounds the stage's.
ByteVec shape4(std::uint16_t id, std::vector<swf::FillStyle> fills, std::vector<swf::LineStyle> lines,
               std::vector<swf::ShapeRecord> records) {
  swf::DefineShape s;
  s.id = id;
  s.version = 4;
  s.shape_bounds = s.edge_bounds = {0, 40 * kPx, 0, 40 * kPx};
  s.fill_styles = std::move(fills);
  s.line_styles = std::move(lines);
  s.records = std::move(records);
  return define_shape_body(s);
}

// The square (x, y)-(x + side, y + side) with `fill` as fill1 and `line`.
std::vector<swf::ShapeRecord> square(std::int32_t x, std::int32_t y, std::int32_t side, std::uint32_t fill,
                                     std::optional<std::uint32_t> line = std::nullopt) {
  return {select(x, y, std::nullopt, fill, line), edge(side, 0), edge(0, side), edge(-side, 0), edge(0, -side)};
}

render::RgbaFrame one_frame(SwfBuilder& movie, std::uint32_t w, std::uint32_t h) {
  RenderEngine engine = load_engine(movie.build(), w, h);
  return frame_at(engine, 0);
}

TEST(ArtworkMovies, EachFillOfAShapeDrawsInItsOwnColourWithItsOutlineOnTop) {
  SwfBuilder movie = small_movie(12, 8);
  swf::LineStyle black;
  black.width = 1 * kPx;
  black.color = {0, 0, 0, 255};
  // Red (1, 1)-(5, 7) and blue (5, 1)-(9, 7) share the edge at x = 5; a
  // black outline one pixel wide goes round both, centred on their edges,
  // so it takes the pixels whose centres lie within half a pixel of them:
  // row 0 and column 0 outside the fills, row 6 and column 8 over them.
  std::vector<swf::ShapeRecord> r = {select(5, 1, 1, 2, std::nullopt), edge(0, 6),
                                     select(std::nullopt, 0, 0, 1, 1), edge(-4, 0), edge(0, -6), edge(4, 0),
                                     select(5, 1, 2, 0, 1), edge(4, 0), edge(0, 6), edge(-4, 0)};
  movie.tag(TagCode::DefineShape4, shape4(1, {solid({255, 0, 0, 255}), solid({0, 0, 255, 255})}, {black}, r));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 1})).show_frame();
  const render::RgbaFrame f = one_frame(movie, 12, 8);
  EXPECT_EQ(pixel(f, 3, 4), kRedPx);
  EXPECT_EQ(pixel(f, 7, 4), kBluePx);
  EXPECT_EQ(pixel(f, 3, 0), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel(f, 0, 4), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel(f, 3, 1), kRedPx);
  EXPECT_EQ(pixel(f, 3, 6), (Pixel{0, 0, 0, 255}));  // the outline over the fill
  EXPECT_EQ(pixel(f, 8, 4), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel(f, 4, 4), kRedPx);   // the shared edge has no stroke, and each
  EXPECT_EQ(pixel(f, 5, 4), kBluePx);  // fill keeps its own side of it
  EXPECT_EQ(pixel(f, 11, 0), kWhitePx);
}

TEST(ArtworkMovies, GradientFillsSpreadAcrossTheirShapes) {
  struct Case {
    swf::FillStyleType type;
    swf::SpreadMode spread;
    std::uint32_t x;  // a pixel of the 20 x 4 strip
    Pixel want;
  };
  // A black-to-white gradient square of 10 pixels centred at (10, 2), so
  // the gradient's x runs from -1 at x = 5 to 1 at x = 15. Pixel 16's centre
  // lies at 1.3: position 1.15 for the linear gradient, 0.15 repeated, 0.85
  // reflected. Pixel (10, 1) lies 0.141 from the radial gradient's centre;
  // (12, 1) lies 0.1 below the focal point (0.5, 0), whose ray reaches the
  // circle after 0.866: position 0.115.
  const auto grey = [](std::uint8_t v) { return Pixel{v, v, v, 255}; };
  const Case cases[] = {
      {swf::FillStyleType::LinearGradient, swf::SpreadMode::Pad, 0, grey(0)},
      {swf::FillStyleType::LinearGradient, swf::SpreadMode::Pad, 19, grey(255)},
      {swf::FillStyleType::LinearGradient, swf::SpreadMode::Repeat, 16, grey(38)},
      {swf::FillStyleType::LinearGradient, swf::SpreadMode::Reflect, 16, grey(217)},
      {swf::FillStyleType::RadialGradient, swf::SpreadMode::Pad, 10, grey(36)},
      {swf::FillStyleType::RadialGradient, swf::SpreadMode::Pad, 0, grey(255)},
      {swf::FillStyleType::FocalRadialGradient, swf::SpreadMode::Pad, 12, grey(29)},
  };
  for (const Case& c : cases) {
    swf::FillStyle g;
    g.type = c.type;
    g.gradient.spread = c.spread;
    g.gradient.matrix = {std::int32_t(65536 * 10.0 * kPx / 32768), 0, 0, std::int32_t(65536 * 10.0 * kPx / 32768),
                         10 * kPx, 2 * kPx};
    g.gradient.records = {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}};
    g.gradient.focal_point = 0.5f;
    SwfBuilder movie = small_movie(20, 4);
    movie.tag(TagCode::DefineShape4, shape4(1, {g}, {}, square(0, 0, 20, 1)));
    movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 1})).show_frame();
    EXPECT_EQ(pixel(one_frame(movie, 20, 4), c.x, 1), c.want) << int(c.type) << " " << int(c.spread) << " " << c.x;
  }
}

TEST(ArtworkMovies, BitmapFillsRepeatOrHoldTheirEdge) {
  // A 2 x 1 bitmap, red and green, each texel 2 pixels, filling a 12 pixel
  // strip: repeating, or clipped (its right column held).
  const std::vector<std::uint8_t> texels = {255, 0, 0, 255, 0, 255, 0, 255};
  for (const auto type : {swf::FillStyleType::NonSmoothedRepeatingBitmap, swf::FillStyleType::NonSmoothedClippedBitmap}) {
    swf::FillStyle b;
    b.type = type;
    b.bitmap_id = 5;
    b.bitmap_matrix = {2 * 65536 * kPx, 0, 0, 2 * 65536 * kPx, 0, 0};
    SwfBuilder movie = small_movie(13, 3);
    movie.tag(TagCode::DefineBitsLossless2, lossless2_body(5, 2, 1, texels));
    movie.tag(TagCode::DefineShape4, shape4(1, {b}, {}, square(0, 0, 12, 1)));
    movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 1})).show_frame();
    const render::RgbaFrame f = one_frame(movie, 13, 3);
    const bool repeat = type == swf::FillStyleType::NonSmoothedRepeatingBitmap;
    EXPECT_EQ(pixel(f, 1, 1), kRedPx);
    EXPECT_EQ(pixel(f, 3, 1), kGreenPx);
    EXPECT_EQ(pixel(f, 5, 1), repeat ? kRedPx : kGreenPx) << repeat;
    EXPECT_EQ(pixel(f, 9, 1), repeat ? kRedPx : kGreenPx) << repeat;
  }
}

TEST(ArtworkMovies, AMaskOverASpriteShowsItOnlyInsideTheMask) {
  SwfBuilder movie = small_movie(10, 10);
  movie.tag(TagCode::DefineShape4, shape4(1, {solid({0, 0, 255, 255})}, {}, square(2, 2, 4, 1)));
  movie.tag(TagCode::DefineShape4, shape4(2, {solid({255, 0, 0, 255})}, {}, square(0, 0, 9, 1)));
  ByteVec inner = tag_bytes(TagCode::PlaceObject2, place_body({.depth = 1, .id = 2}));
  const ByteVec show = tag_bytes(TagCode::ShowFrame, ByteVec{});
  inner.insert(inner.end(), show.begin(), show.end());
  movie.tag(TagCode::DefineSprite, define_sprite_body(3, 1, inner));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 1, .clip_depth = 2}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 2, .id = 3})).show_frame();
  const render::RgbaFrame f = one_frame(movie, 10, 10);
  EXPECT_EQ(pixel(f, 4, 4), kRedPx);    // the sprite, inside the mask
  EXPECT_EQ(pixel(f, 1, 1), kWhitePx);  // outside it
  EXPECT_EQ(pixel(f, 8, 8), kWhitePx);
}

}  // namespace
}  // namespace vorlux::test
