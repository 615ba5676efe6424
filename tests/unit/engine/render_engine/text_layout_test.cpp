// Text layout: fonts taken from the movie, glyph lookup for static and edit
// texts, kerning, sizes, and texts drawn in DefineFont2 and DefineFont3 fonts.
#include "engine/render_engine/text_layout.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "engine_support.h"

namespace vorlux::test {
namespace {

using engine::FontCharacter;
using engine::GlyphRun;
using engine::KerningPair;
using engine::ParsedMovie;
using engine::TextCharacter;
using engine::TextLayout;
using swf::TagCode;

// Edges are relative steps with y growing downwards: for side 100 the pen goes (0,-100),
// (100,-100), (100,0), (0,0) and back to (0,-100), a closed square standing on the baseline.
engine::ShapeRecords square_records(std::int32_t side) {
  return {swf::StyleChange{.move_x = 0, .move_y = -side}, swf::StraightEdge{side, 0}, swf::StraightEdge{0, side},
          swf::StraightEdge{-side, 0}, swf::StraightEdge{0, -side}};
}

// Builds font 1, the id text_of refers to. The number of codes sets the number of glyphs, so pass
// one advance per code: glyphs left without one get the default of 512.
ParsedMovie movie_with_font(std::vector<std::uint16_t> codes, std::vector<std::int32_t> advances,
                            std::vector<KerningPair> kerning = {}) {
  FontCharacter font;
  font.id = 1;
  // Must run before codes is moved into the font below, since the loop takes its length from it.
  for (std::size_t i = 0; i < codes.size(); ++i) font.glyph_shapes.push_back(square_records(100));
  font.glyph_codes = std::move(codes);
  font.advances = std::move(advances);
  font.kerning = std::move(kerning);
  font.has_layout = true;
  ParsedMovie movie;
  movie.characters.emplace(1, font);
  return movie;
}

// The values land in glyph_indices for both kinds of text; editable alone decides whether the
// layout reads them as glyph indices or as character codes. The bounds start at zero, so the last
// one is the height itself.
TextCharacter text_of(std::vector<std::uint16_t> values, bool editable, float height = 10.0f) {
  TextCharacter t;
  t.id = 7;
  t.glyph_indices = std::move(values);
  t.editable = editable;
  t.font_id = 1;
  t.bounds = {0, 0, 100, height};
  return t;
}

// Four outlines meet two codes and three advances. A glyph without a code takes its own index as
// its code, here 2 and 3, and one without an advance gets 512, so short tables do not drop glyphs.
TEST(TextLayout, FontsAreExtractedWithCodesAndDefaultAdvances) {
  FontCharacter font;
  font.id = 4;
  font.glyph_shapes.assign(4, square_records(10));
  font.glyph_codes = {65, 66};
  font.advances = {1, 2, 3};
  ParsedMovie movie;
  movie.characters.emplace(4, font);
  TextLayout layout;
  // The capture has to exist before the extraction, whose log line is checked at the end.
  log::LogCapture cap;
  engine::extract_font_glyphs(layout, movie);
  const engine::LayoutFont& f = layout.fonts.at(4);
  ASSERT_EQ(f.glyph_list.size(), 4u);
  EXPECT_EQ(f.glyph_list[2].code, 2u);
  EXPECT_EQ(f.glyph_list[3].code, 3u);
  EXPECT_EQ(f.glyph_list[3].advance, 512.0f);
  // The shape carries the id of its font, 4, not the index of the glyph.
  EXPECT_EQ(f.glyph_list[0].shape.id, 4u);
  EXPECT_TRUE(cap.contains(
      "INFO vorlux_lib::engine::text_layout] [TextLayout] Extracted font id=4, glyphs=4, has_layout=false\n"));
}

TEST(TextLayout, StaticTextLooksGlyphsUpByIndex) {
  // Glyph 0 has the code 1: the static value 1 still means glyph 1.
  ParsedMovie movie = movie_with_font({1, 2}, {500, 500});
  TextLayout layout;
  engine::extract_font_glyphs(layout, movie);
  const auto runs = engine::layout_text_runs(layout, text_of({0, 1}, false));
  ASSERT_TRUE(runs.has_value());
  ASSERT_EQ(runs->size(), 2u);
  // Addresses are compared, not contents: a run points into the glyph list of the layout, so the
  // layout must outlive its runs and keep its fonts unchanged meanwhile.
  EXPECT_EQ((*runs)[0].glyph, &layout.fonts.at(1).glyph_list[0]);
  EXPECT_EQ((*runs)[1].glyph, &layout.fonts.at(1).glyph_list[1]);
  // The pen starts at 0 and moves by the first advance in font units; it is not scaled to the text
  // size.
  EXPECT_EQ((*runs)[1].pen_x, 500.0f);
}

TEST(TextLayout, StaticTextKernsByTheFoundGlyphsCodes) {
  ParsedMovie movie = movie_with_font({65, 86}, {500, 500}, {{65, 86, -80}});
  TextLayout layout;
  engine::extract_font_glyphs(layout, movie);
  const auto runs = engine::layout_text_runs(layout, text_of({0, 1}, false));
  ASSERT_EQ(runs->size(), 2u);
  // 500 - 80. The pair is stored under the codes 65 and 86 while the text holds the indices 0 and
  // 1, so a search by the raw values would miss it and leave the pen at 500.
  EXPECT_EQ((*runs)[1].pen_x, 420.0f);
  // An index outside the font gives no run and does not move the pen.
  const auto gap = engine::layout_text_runs(layout, text_of({0, 500, 0}, false));
  ASSERT_EQ(gap->size(), 2u);
  // Only the first glyph has moved the pen; index 500 adds neither an advance nor a default one.
  EXPECT_EQ((*gap)[1].pen_x, 500.0f);
}

// The values are far beyond the four glyphs of the font, so reading them as indices would match
// nothing. They are also out of font order, which shows that each glyph brings its own advance
// along.
TEST(TextLayout, EditTextLooksUpCodesAndKernsByValues) {
  ParsedMovie movie = movie_with_font({65, 66, 67, 86}, {100, 200, 300, 400}, {{65, 86, -50}});
  TextLayout layout;
  engine::extract_font_glyphs(layout, movie);
  const auto runs = engine::layout_text_runs(layout, text_of({67, 65, 86}, true));
  ASSERT_EQ(runs->size(), 3u);
  EXPECT_EQ((*runs)[0].glyph->code, 67u);
  EXPECT_EQ((*runs)[1].glyph->code, 65u);
  EXPECT_EQ((*runs)[2].glyph->code, 86u);
  // Code 67 is the third glyph, advance 300, and no kerning pair joins 67 to 65.
  EXPECT_EQ((*runs)[1].pen_x, 300.0f);
  EXPECT_EQ((*runs)[2].pen_x, 350.0f);  // 300 + 100 - 50
}

TEST(TextLayout, SizeAndBaselineFromTheBoundsHeight) {
  ParsedMovie movie = movie_with_font({65}, {500});
  TextLayout layout;
  engine::extract_font_glyphs(layout, movie);
  struct Case {
    float height, size, baseline;
  };
  // A height of 30 px gives 30 x 20 = 600 twips. A height of 10 px would give 200 but yields 240,
  // as does a height that is not a number. The baseline is 0.8 of the size: 192 for 240, 480 for
  // 600.
  const Case cases[] = {{10, 240, 192}, {30, 600, 480}, {std::nanf(""), 240, 192}};
  for (const Case& c : cases) {
    const auto runs = engine::layout_text_runs(layout, text_of({0}, false, c.height));
    ASSERT_EQ(runs->size(), 1u);
    EXPECT_EQ((*runs)[0].size_twips, c.size);
    EXPECT_EQ((*runs)[0].baseline_y, c.baseline);
  }
}

// Two outcomes are kept apart: a layout without fonts returns no value, while a font in which no
// glyph matches returns an empty list and logs a warning.
TEST(TextLayout, NoFontGivesNoneAndNoMatchWarns) {
  TextLayout empty;
  EXPECT_FALSE(engine::layout_text_runs(empty, text_of({0}, false)).has_value());
  ParsedMovie movie = movie_with_font({65, 66}, {1, 1});
  TextLayout layout;
  engine::extract_font_glyphs(layout, movie);
  log::LogCapture cap;
  // Both indices lie past the two glyphs; the warning lists the codes of the font beside the
  // indices asked for, so a mix-up of the two shows in the log.
  const auto runs = engine::layout_text_runs(layout, text_of({9, 10}, false));
  ASSERT_TRUE(runs.has_value());
  EXPECT_TRUE(runs->empty());
  EXPECT_TRUE(
      cap.contains("[TextLayout] Text id=7: 0/2 glyphs matched! Font 1 has 2 glyph entries with codes: "
                   "[65, 66]. Indices: [9, 10]"));
}

// A 40 x 30 movie: a font with glyph 0 a full-em square (code 65, advance
// 1024) and glyph 1 a space (code 32, no outline, advance 512), then a text.
ByteVec text_movie(int font_version, const ByteVec& text_tag_body, TagCode text_code) {
  // DefineFont3 stores coordinates 20 times finer than DefineFont2, so outlines, advances and
  // layout are scaled alike to describe the same glyphs. The largest, 1024 x 20 = 20480, still
  // fits the 16-bit advance.
  const std::int32_t unit = font_version == 3 ? 20 : 1;
  std::vector<OutlineGlyphSpec> glyphs{
      {{rect_outline(0, -1024 * unit, 1024 * unit, 0)}, 65, static_cast<std::int16_t>(1024 * unit)},
      {{}, 32, static_cast<std::int16_t>(512 * unit)},
  };
  const FontLayoutSpec layout{static_cast<std::uint16_t>(800 * unit), static_cast<std::uint16_t>(200 * unit), 0, {}};
  SwfBuilder movie = small_movie(40, 30);
  movie.tag(font_version == 3 ? TagCode::DefineFont3 : TagCode::DefineFont2,
            define_outline_font_body(2, "Test", glyphs, layout, true));
  movie.tag(text_code, text_tag_body);
  // Places character 3, so the text body passed in must define that id, and name font 2 to find
  // its glyphs. The offsets are twips: 2 px right and 20 px down.
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 3, .matrix = translate(40, 400)})).show_frame();
  return movie.build();
}

const swf::Rgba kTextBlue{0, 0, 255, 255};

TEST(TextRender, StaticTextInFont2AndFont3DrawsTheSameGlyphs) {
  // Height 240 twips: a square of 12 px from x = 2, the space, then one from
  // x = 20, the pen moved by each entry's advance; the baseline at y = 20.
  const ByteVec text = define_text_body(1, 3, {0, 800, 0, 200}, 2, 240, kTextBlue, {{0, 240}, {1, 120}, {0, 240}});
  RenderEngine e2 = load_engine(text_movie(2, text, TagCode::DefineText), 40, 30);
  const render::RgbaFrame f = frame_at(e2, 0);
  // The squares cover x 2 to 14 and 20 to 32, y 8 to 20. The samples hit each square, the space
  // between them, the area right of the last, and the rows above the top and below the baseline.
  EXPECT_EQ(pixel(f, 8, 16), kBluePx);
  EXPECT_EQ(pixel(f, 17, 16), kWhitePx);
  EXPECT_EQ(pixel(f, 26, 16), kBluePx);
  EXPECT_EQ(pixel(f, 36, 16), kWhitePx);
  EXPECT_EQ(pixel(f, 8, 5), kWhitePx);
  EXPECT_EQ(pixel(f, 8, 22), kWhitePx);

  RenderEngine e3 = load_engine(text_movie(3, text, TagCode::DefineText), 40, 30);
  // Comparing whole frames shows that the finer units cancel out completely, edges included.
  EXPECT_EQ(frame_at(e3, 0).rgba, f.rgba);
  // DefineText2 adds alpha to the colour; with this opaque blue the picture must stay the same.
  const ByteVec text2 = define_text_body(2, 3, {0, 800, 0, 200}, 2, 240, kTextBlue, {{0, 240}, {1, 120}, {0, 240}});
  RenderEngine t2 = load_engine(text_movie(2, text2, TagCode::DefineText2), 40, 30);
  EXPECT_EQ(frame_at(t2, 0).rgba, f.rgba);
}

TEST(TextRender, SpaceDrawsNothing) {
  const ByteVec text = define_text_body(1, 3, {0, 800, 0, 200}, 2, 200, kTextBlue, {{1, 0}});
  RenderEngine engine = load_engine(text_movie(2, text, TagCode::DefineText), 40, 30);
  // The block's corners, 99,99 to 0,0, enclose nothing, so the picture wanted is plain white.
  EXPECT_EQ(frame_at(engine, 0).rgba, block_image(40, 30, kWhitePx, {}, 99, 99, 0, 0));
}

TEST(TextRender, EditTextDrawsByCharacterCodes) {
  // Font height 200: squares of 10 px; the first from x = 2 + 2 (the
  // gutter), the space of 5 px, the second from x = 19; the baseline at
  // 20 + 2 + 8 (the ascent) pixels.
  const ByteVec text = define_edit_text_body({.id = 3, .bounds = {0, 800, 0, 200}, .font_id = 2, .height = 200,
                                              .color = kTextBlue, .text = "A A", .use_outlines = true});
  RenderEngine engine = load_engine(text_movie(2, text, TagCode::DefineEditText), 40, 30);
  const render::RgbaFrame f = frame_at(engine, 0);
  // The squares cover x 4 to 14 and 19 to 29, y 20 to 30; x = 16 falls in the space and y = 18
  // lies above the glyphs.
  EXPECT_EQ(pixel(f, 8, 26), kBluePx);
  EXPECT_EQ(pixel(f, 16, 26), kWhitePx);
  EXPECT_EQ(pixel(f, 24, 26), kBluePx);
  EXPECT_EQ(pixel(f, 8, 18), kWhitePx);
}

TEST(TextRender, TextWithoutFontsDrawsItsBoundsInItsColour) {
  SwfBuilder movie = small_movie(20, 20);
  // Font 9 is not in the movie, so the bounds of 200 x 100 twips are filled instead: 10 x 5 px,
  // moved to 2,2 by the placement.
  movie.tag(TagCode::DefineText, define_text_body(1, 3, {0, 200, 0, 100}, 9, 200, kTextBlue, {{0, 0}}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 3, .matrix = translate(40, 40)})).show_frame();
  RenderEngine engine = load_engine(movie.build(), 20, 20);
  EXPECT_EQ(frame_at(engine, 0).rgba, block_image(20, 20, kWhitePx, kBluePx, 2, 2, 12, 7));
}

}  // namespace
}  // namespace vorlux::test
