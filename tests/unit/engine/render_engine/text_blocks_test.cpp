// Texts laid out as a player shows them: static texts drawn record by
// record (font, height, colour, x/y, the pen moved by each entry's advance),
// and edit texts laid out in their bounds (gutter, alignment, leading, word
// wrap, line breaks) in their embedded font or a device font.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "engine_support.h"

namespace vorlux::test {
namespace {

using swf::TagCode;

constexpr swf::Rgba kTextBlue{0, 0, 255, 255};
constexpr swf::Rgba kTextRed{255, 0, 0, 255};

// Font 2: glyph 0 a full-em square above the baseline (code 65, advance
// 1024), glyph 1 a space (code 32, advance 512); ascent 800, descent 200.
ByteVec square_font() {
  const std::vector<OutlineGlyphSpec> glyphs{{{rect_outline(0, -1024, 1024, 0)}, 65, 1024}, {{}, 32, 512}};
  return define_outline_font_body(2, "Squares", glyphs, FontLayoutSpec{800, 200, 0, {}}, true);
}

ByteVec text_movie(std::int32_t width, std::int32_t height, TagCode code, const ByteVec& text) {
  SwfBuilder movie = small_movie(width, height);
  movie.tag(TagCode::DefineFont2, square_font()).tag(code, text);
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 3})).show_frame();
  return movie.build();
}

// Paints [x0, x1) x [y0, y1) of an image made by block_image.
void paint(std::vector<std::uint8_t>& img, std::uint32_t width, Pixel p, std::uint32_t x0, std::uint32_t y0,
           std::uint32_t x1, std::uint32_t y1) {
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) std::copy(p.begin(), p.end(), img.begin() + (y * width + x) * 4);
}

TEST(StaticText, RecordsKeepTheirFontHeightColourAndPosition) {
  // Record 1: blue, 10 px squares at x = 1 px, baseline 10 px, advances 12 px.
  // Record 2: red, baseline 20 px, the pen where record 1 left it (25 px).
  // Record 3: 5 px squares (a new height) at x = 2 px, baseline 35 px, still red.
  const std::vector<TextRecordSpec> records{
      {.font_id = 2, .height = 200, .color = kTextBlue, .x = 20, .y = 200, .glyphs = {{0, 240}, {0, 260}}},
      {.color = kTextRed, .y = 400, .glyphs = {{0, 200}}},
      {.font_id = 2, .height = 100, .x = 40, .y = 700, .glyphs = {{1, 100}, {0, 0}}},
  };
  const ByteVec text = define_text_records_body(2, 3, {0, 960, 0, 800}, swf::Matrix::identity(), records);
  RenderEngine engine = load_engine(text_movie(48, 40, TagCode::DefineText2, text), 48, 40);
  std::vector<std::uint8_t> want = block_image(48, 40, kWhitePx, kWhitePx, 0, 0, 0, 0);
  paint(want, 48, kBluePx, 1, 0, 11, 10);
  paint(want, 48, kBluePx, 13, 0, 23, 10);
  paint(want, 48, kRedPx, 26, 10, 36, 20);
  paint(want, 48, kRedPx, 7, 30, 12, 35);  // after the space's 5 px
  EXPECT_EQ(frame_at(engine, 0).rgba, want);
}

TEST(StaticText, TheTextMatrixPlacesTheRecords) {
  // The text's own matrix moves everything 10 px right, 5 px down.
  const std::vector<TextRecordSpec> records{{.font_id = 2, .height = 200, .color = kTextBlue, .y = 200,
                                             .glyphs = {{0, 200}}}};
  const ByteVec text = define_text_records_body(1, 3, {0, 400, 0, 400}, translate(200, 100), records);
  RenderEngine engine = load_engine(text_movie(24, 20, TagCode::DefineText, text), 24, 20);
  EXPECT_EQ(frame_at(engine, 0).rgba, block_image(24, 20, kWhitePx, kBluePx, 10, 5, 20, 15));
}

struct WrapCase {
  const char* what;
  std::uint8_t align;
  std::uint32_t second_line_x;  // where the last square starts
};

TEST(EditText, WrapsAlignsAndLeadsInItsBounds) {
  // Bounds 29 x 40 px: 25 px inside the gutters. "A A A" at font height 200
  // (10 px squares, 5 px spaces): "A A" fills the first line, the last "A"
  // goes to the second; lines 10 px apart plus 2 px of leading.
  const WrapCase cases[] = {{"left", 0, 2}, {"right", 1, 17}};
  for (const WrapCase& c : cases) {
    const ByteVec text = define_edit_text_body({.id = 3, .bounds = {0, 580, 0, 800}, .font_id = 2, .height = 200,
                                                .color = kTextRed, .text = "A A A", .word_wrap = true,
                                                .multiline = true, .use_outlines = true,
                                                .layout = EditTextLayoutSpec{c.align, 0, 0, 0, 40}});
    RenderEngine engine = load_engine(text_movie(32, 40, TagCode::DefineEditText, text), 32, 40);
    std::vector<std::uint8_t> want = block_image(32, 40, kWhitePx, kWhitePx, 0, 0, 0, 0);
    // Baselines at 2 + 8 and 2 + 8 + 12 pixels.
    paint(want, 32, kRedPx, 2, 0, 12, 10);
    paint(want, 32, kRedPx, 17, 0, 27, 10);
    paint(want, 32, kRedPx, c.second_line_x, 12, c.second_line_x + 10, 22);
    EXPECT_EQ(frame_at(engine, 0).rgba, want) << c.what;
  }
}

TEST(EditText, JustifiedLinesWidenTheirSpacesButNotTheLastLine) {
  // Bounds 39 x 40 px: 35 px inside the gutters. "A A A" wraps after "A A"
  // (25 px); justified, its space grows by the 10 px left over, so the
  // second square ends at the right edge; the last line stays at the left.
  const ByteVec text = define_edit_text_body({.id = 3, .bounds = {0, 780, 0, 800}, .font_id = 2, .height = 200,
                                              .color = kTextRed, .text = "A A A", .word_wrap = true,
                                              .multiline = true, .use_outlines = true,
                                              .layout = EditTextLayoutSpec{3, 0, 0, 0, 40}});
  RenderEngine engine = load_engine(text_movie(40, 40, TagCode::DefineEditText, text), 40, 40);
  std::vector<std::uint8_t> want = block_image(40, 40, kWhitePx, kWhitePx, 0, 0, 0, 0);
  paint(want, 40, kRedPx, 2, 0, 12, 10);
  paint(want, 40, kRedPx, 27, 0, 37, 10);
  paint(want, 40, kRedPx, 2, 12, 12, 22);
  EXPECT_EQ(frame_at(engine, 0).rgba, want);
}

TEST(EditText, LineBreaksMarginsAndIndent) {
  // "A\rA": two lines; a left margin of 3 px and an indent of 4 px on the
  // first line of each paragraph.
  const ByteVec text = define_edit_text_body({.id = 3, .bounds = {0, 600, 0, 800}, .font_id = 2, .height = 200,
                                              .color = kTextBlue, .text = "A\rA", .multiline = true,
                                              .use_outlines = true, .layout = EditTextLayoutSpec{0, 60, 0, 80, 0}});
  RenderEngine engine = load_engine(text_movie(32, 40, TagCode::DefineEditText, text), 32, 40);
  std::vector<std::uint8_t> want = block_image(32, 40, kWhitePx, kWhitePx, 0, 0, 0, 0);
  paint(want, 32, kBluePx, 9, 0, 19, 10);
  paint(want, 32, kBluePx, 9, 10, 19, 20);
  EXPECT_EQ(frame_at(engine, 0).rgba, want);
}

TEST(EditText, TextPastItsBoundsIsClippedToThem) {
  // "A A A" unwrapped in a box 25 px wide inside its gutters: the last square
  // reaches past it, so the glyphs are drawn inside a mask of the bounds (a
  // white rectangle); text that fits needs none.
  for (const bool fits : {false, true}) {
    const ByteVec text = define_edit_text_body({.id = 3, .bounds = {0, fits ? 1000 : 580, 0, 800}, .font_id = 2,
                                                .height = 200, .color = kTextBlue, .text = "A A A",
                                                .use_outlines = true});
    RenderEngine engine = load_engine(text_movie(52, 40, TagCode::DefineEditText, text), 52, 40);
    std::string log;
    engine.renderer = std::make_unique<RecordingRenderer>(log);
    frame_at(engine, 0);
    EXPECT_EQ(log, fits ? "0 0 0" : "begin 255 end 0 0 0 pop");
  }
}

// An engine of a one-frame movie of the edit text `text` (character 3) at
// depth 1, with two fonts of one name: "Squares" with a full-em square for
// "A" (kerned 256 units closer to a following "A"), and its bold face, whose
// "A" is the square's lower half.
RenderEngine squares_text_engine(const ByteVec& text, std::int32_t width, std::int32_t height) {
  const std::vector<OutlineGlyphSpec> regular{{{rect_outline(0, -1024, 1024, 0)}, 65, 1024}, {{}, 32, 512}};
  const std::vector<OutlineGlyphSpec> bold{{{rect_outline(0, -512, 1024, 0)}, 65, 1024}};
  SwfBuilder movie = small_movie(width, height);
  movie.tag(TagCode::DefineFont2, define_outline_font_body(2, "Squares", regular, {800, 200, 0, {{65, 65, -256}}}));
  movie.tag(TagCode::DefineFont2, define_outline_font_body(4, "squares", bold, {800, 200, 0, {}}, false, 0x01));
  movie.tag(TagCode::DefineEditText, text).tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 3}));
  return load_engine(movie.show_frame().build(), std::uint32_t(width), std::uint32_t(height));
}

TEST(EditText, HtmlRunsKeepTheirFontsSizesColoursAndAlignment) {
  // Line 1: two blue "A"s kerned together (10 px squares, the second moved
  // 2.5 px left), then a bold "A" in the text's red, from the bold font of
  // the same name. Line 2, aligned right: a 5 px "A".
  const std::string_view html =
      "<p><font color=\"#0000ff\" kerning=\"1\">AA</font><b>A</b></p>"
      "<p align=\"right\"><font size=\"5\">A</font></p>";
  const ByteVec text = define_edit_text_body({.id = 3, .bounds = {0, 1600, 0, 800}, .font_id = 2, .height = 200,
                                              .color = kTextRed, .text = html, .html = true, .multiline = true,
                                              .use_outlines = true});
  RenderEngine engine = squares_text_engine(text, 80, 40);
  std::vector<std::uint8_t> want = block_image(80, 40, kWhitePx, kWhitePx, 0, 0, 0, 0);
  // Baseline 1 at 2 + 7.8 px; the next line starts 2 px (the descent) below
  // it and its baseline lies 3.9 px lower: 15.7 px.
  paint(want, 80, kBluePx, 2, 0, 12, 10);
  paint(want, 80, kBluePx, 9, 0, 19, 10);
  paint(want, 80, kRedPx, 19, 5, 29, 10);
  paint(want, 80, kRedPx, 73, 11, 78, 16);
  EXPECT_EQ(frame_at(engine, 0).rgba, want);
}

TEST(EditText, HtmlLetterSpacingFollowsEveryCharacter) {
  // 3 px after each 10 px square: the second starts at 2 + 10 + 3 pixels.
  const ByteVec text = define_edit_text_body({.id = 3, .bounds = {0, 800, 0, 600}, .font_id = 2, .height = 200,
                                              .color = kTextBlue,
                                              .text = "<font letterSpacing=\"3\">AA</font>", .html = true,
                                              .use_outlines = true});
  RenderEngine engine = squares_text_engine(text, 40, 30);
  std::vector<std::uint8_t> want = block_image(40, 30, kWhitePx, kWhitePx, 0, 0, 0, 0);
  paint(want, 40, kBluePx, 2, 0, 12, 10);
  paint(want, 40, kBluePx, 15, 0, 25, 10);
  EXPECT_EQ(frame_at(engine, 0).rgba, want);
}

TEST(EditText, CharactersStandOnWholeTwips) {
  // Full-em squares 10 px (200 twips) tall and wide, each advancing 1029
  // font units: 200.98 twips, cut to 200. Twenty-one of them abut in one bar
  // from x = 2 to 212; uncut, the fractions would carry the last square a
  // pixel further right.
  const std::vector<OutlineGlyphSpec> glyphs{{{rect_outline(0, -1024, 1024, 0)}, 65, 1029}};
  SwfBuilder movie = small_movie(220, 12);
  movie.tag(TagCode::DefineFont2,
            define_outline_font_body(2, "Squares", glyphs, FontLayoutSpec{800, 200, 0, {}}, true));
  movie.tag(TagCode::DefineEditText,
            define_edit_text_body({.id = 3, .bounds = {0, 4400, 0, 240}, .font_id = 2, .height = 200,
                                   .color = kTextBlue, .text = std::string(21, 'A'), .use_outlines = true}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 3})).show_frame();
  RenderEngine engine = load_engine(movie.build(), 220, 12);
  std::vector<std::uint8_t> want = block_image(220, 12, kWhitePx, kWhitePx, 0, 0, 0, 0);
  paint(want, 220, kBluePx, 2, 0, 212, 10);
  EXPECT_EQ(frame_at(engine, 0).rgba, want);
}

TEST(EditText, HtmlFacesFindTheFirstFontOfTheirName) {
  // The text names the bold font but its HTML asks for the plain face of
  // that name: the first such font draws it, a full square.
  const ByteVec text = define_edit_text_body({.id = 3, .bounds = {0, 600, 0, 600}, .font_id = 4, .height = 200,
                                              .color = kTextBlue, .text = "<font face=\"SQUARES\">A</font>",
                                              .html = true, .use_outlines = true});
  RenderEngine engine = squares_text_engine(text, 30, 30);
  EXPECT_EQ(frame_at(engine, 0).rgba, block_image(30, 30, kWhitePx, kBluePx, 2, 0, 12, 10));
}

// The rows holding ink, grouped into bands of consecutive rows.
std::vector<std::pair<std::uint32_t, std::uint32_t>> ink_bands(const render::RgbaFrame& f, Pixel ink,
                                                                std::uint32_t& left) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> bands;
  left = f.width;
  for (std::uint32_t y = 0; y < f.height; ++y) {
    bool any = false;
    for (std::uint32_t x = 0; x < f.width; ++x) {
      const Pixel p = pixel(f, x, y);
      if (p == kWhitePx) continue;
      EXPECT_EQ(p, ink) << x << "," << y;  // drawn in the text's colour, aliased
      any = true;
      left = std::min(left, x);
    }
    if (!any) continue;
    if (!bands.empty() && bands.back().second + 1 == y) {
      bands.back().second = y;
    } else {
      bands.push_back({y, y});
    }
  }
  return bands;
}

TEST(EditText, DeviceFontTextWrapsIntoLines) {
  // No embedded outlines (the font it names is not in the movie): a device
  // sans-serif face at 20 px. Wrapped in a box 110 px wide, the words take
  // three lines; unwrapped, one.
  const std::string_view words = "Wrap these words";
  for (const bool wrap : {true, false}) {
    const ByteVec text = define_edit_text_body({.id = 3, .bounds = {0, 2200, 0, 2000}, .font_id = 9, .height = 400,
                                                .color = kTextBlue, .text = words, .word_wrap = wrap,
                                                .multiline = true});
    SwfBuilder movie = small_movie(240, 100);
    movie.tag(TagCode::DefineEditText, text);
    movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 3})).show_frame();
    RenderEngine engine = load_engine(movie.build(), 240, 100);
    const render::RgbaFrame f = frame_at(engine, 0);
    std::uint32_t left = 0;
    const auto bands = ink_bands(f, kBluePx, left);
    ASSERT_EQ(bands.size(), wrap ? 3u : 1u) << (wrap ? "wrapped" : "one line");
    // The ink starts just inside the 2 px gutter and stays within the line.
    EXPECT_GE(left, 2u);
    EXPECT_LE(left, 5u);
    EXPECT_LE(bands.front().second - bands.front().first + 1, 24u);
    if (wrap) {
      EXPECT_GT(bands[1].first, bands[0].second + 2);
    }
  }
}

}  // namespace
}  // namespace vorlux::test
