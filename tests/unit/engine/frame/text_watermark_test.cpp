/*
 * Checks the text watermark from the outline rule up to the finished, placed canvas.
 * compose_text_canvas is tested on tiny hand-made coverage rows, and render_text_watermark on real
 * fonts. As the installed fonts vary, those tests read the chosen font file from the captured log
 * and open it with FreeType to check coverage or derive the expected size. A LogCapture therefore
 * has to exist before the render whose font is looked up.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <string>

#include "core/log.h"
#include "engine/frame/text_canvas.h"
#include "engine/frame/watermark.h"
#include "platform/fonts/font_lookup.h"

namespace vorlux::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Px = std::array<std::uint8_t, 4>;

// The colours keep their defaults, which the drawing test relies on when it expects the default
// text colour.
TextWatermarkConfig text_config(std::string text, std::uint32_t size, WatermarkPosition pos = WatermarkPosition::TopLeft) {
  TextWatermarkConfig c;
  c.text = std::move(text);
  c.font_size = size;
  c.position = pos;
  c.opacity = 0.8f;
  return c;
}

Px at(const Bytes& rgba, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  const std::size_t o = (static_cast<std::size_t>(y) * w + x) * 4;
  return {rgba[o], rgba[o + 1], rgba[o + 2], rgba[o + 3]};
}

// The font file named by the "Using font" log line.
std::string used_font(const log::LogCapture& cap) {
  // The first matching line wins, and its last character is cut off so that the bare file path
  // remains. Without a match the result is empty, which font_covers cannot open and so reports as
  // false.
  const std::string marker = "[Watermark] Using font ";
  for (const auto& line : cap.lines()) {
    const auto p = line.find(marker);
    if (p != std::string::npos) return line.substr(p + marker.size(), line.size() - p - marker.size() - 1);
  }
  return {};
}

// Glyph index 0 is FreeType's answer for a character that the font lacks. The && chain stops after
// a failed open, so no glyph is looked up in a null face, and the face is released before its
// library.
bool font_covers(const std::string& file, std::u32string_view chars) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return false;
  bool ok = FT_New_Face(lib, file.c_str(), 0, &face) == 0;
  for (char32_t c : chars) ok = ok && FT_Get_Char_Index(face, c) != 0;
  if (face != nullptr) FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return ok;
}

TEST(TextWatermark, OutlineRadiusFollowsTheSize) {
  // The radius is the size divided by 32 and rounded, but at least 1: 10 / 32 would round to 0, 40
  // / 32 = 1.25 gives 1, and 256 / 32 gives 8.
  EXPECT_EQ(text_outline_radius(10), 1u);
  EXPECT_EQ(text_outline_radius(16), 1u);  // 0.5 rounds up
  EXPECT_EQ(text_outline_radius(40), 1u);
  EXPECT_EQ(text_outline_radius(48), 2u);  // 1.5 rounds up
  EXPECT_EQ(text_outline_radius(256), 8u);
}

TEST(TextWatermark, FaintPixelsNextToCoverageTakeTheOutline) {
  // 5 x 1: solid, faint, empty, empty, empty; radius 1.
  const Bytes cov = {255, 20, 0, 0, 0};
  // Coverage of 32 or more is drawn in the text colour with the coverage as alpha. A pixel below
  // that takes the outline, at a fixed alpha of 220, if another pixel within the radius has any
  // coverage. Column 3 is two away from the faint pixel and stays clear.
  const Bytes rgba = compose_text_canvas(cov, 5, 1, 1, Rgb{1, 2, 3}, Rgb{7, 8, 9});
  EXPECT_EQ(at(rgba, 5, 0, 0), (Px{1, 2, 3, 255}));
  EXPECT_EQ(at(rgba, 5, 1, 0), (Px{7, 8, 9, 220}));
  EXPECT_EQ(at(rgba, 5, 2, 0), (Px{7, 8, 9, 220}));  // next to the faint pixel
  EXPECT_EQ(at(rgba, 5, 3, 0), (Px{0, 0, 0, 0}));
  // A lone faint pixel has no other covered pixel near it.
  const Bytes lone = compose_text_canvas(Bytes{0, 0, 5, 0, 0}, 5, 1, 1, Rgb{1, 2, 3}, Rgb{7, 8, 9});
  EXPECT_EQ(at(lone, 5, 2, 0), (Px{0, 0, 0, 0}));
  EXPECT_EQ(at(lone, 5, 1, 0), (Px{7, 8, 9, 220}));
  // Coverage 32 is text, 31 outline.
  const Bytes edge = compose_text_canvas(Bytes{32, 31}, 2, 1, 1, Rgb{1, 2, 3}, Rgb{7, 8, 9});
  EXPECT_EQ(at(edge, 2, 0, 0), (Px{1, 2, 3, 32}));
  EXPECT_EQ(at(edge, 2, 1, 0), (Px{7, 8, 9, 220}));
}

TEST(TextWatermark, BlankTextIsAnError) {
  // The last text ends in U+3000, the ideographic space, so trimming has to know Unicode white
  // space and not only ASCII.
  for (const char* text : {"", "   ", "\t\n \xE3\x80\x80"}) {
    auto r = render_text_watermark(text_config(text, 20), 640, 360);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Pipeline error: Text watermark is empty");
  }
}

// A zero-width space has no outline: the canvas is the empty layout's,
// max(advance, size) + 2 border wide and size + 2 border high.
TEST(TextWatermark, GlyphsWithoutOutlinesGiveTheEmptyCanvas) {
  struct Case {
    std::uint32_t font_size, side;
  } cases[] = {{4, 20}, {10, 20}, {20, 30}, {48, 60}, {1000, 280}};
  // The font size is held between 10 and 256. Size 4 counts as 10 and gives 10 + 2 * (1 + 4) = 20,
  // and size 1000 counts as 256 and gives 256 + 2 * (8 + 4) = 280.
  for (const auto& c : cases) {
    auto r = render_text_watermark(text_config("\xE2\x80\x8B", c.font_size), 640, 360);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->width, c.side) << c.font_size;
    EXPECT_EQ(r->height, c.side) << c.font_size;
    EXPECT_EQ(r->rgba, Bytes(std::size_t{c.side} * c.side * 4, 0));
  }
}

TEST(TextWatermark, DrawsTextAndOutlineColoursAndPlacesTheCanvas) {
  log::LogCapture cap;
  auto c = text_config("  Hi  ", 40, WatermarkPosition::BottomRight);
  // Neither colour can be parsed, so both fall back to their defaults, while the log line still
  // shows the strings as given. The opacity of 1.5 is cut to 1, logged as 100%.
  c.color = "not a colour";
  c.outline_color = "#12345";
  c.opacity = 1.5f;
  auto r = render_text_watermark(c, 640, 360);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_GE(r->width, 8u);
  // The canvas keeps 10 pixels from the right and bottom sides of the video, measured from its
  // full size with the clear border included.
  EXPECT_EQ(r->x, 640 - r->width - 10);
  EXPECT_EQ(r->y, 360 - r->height - 10);
  EXPECT_EQ(r->opacity, 1.0f);
  // Every pixel is transparent, the default text colour, or the white outline.
  bool text = false, outline = false;
  for (std::size_t i = 0; i < r->rgba.size(); i += 4) {
    const Px p{r->rgba[i], r->rgba[i + 1], r->rgba[i + 2], r->rgba[i + 3]};
    if (p == Px{0, 0, 0, 0}) continue;
    if (p == Px{255, 255, 255, 220}) {
      outline = true;
    } else {
      // The alpha is zeroed on both sides of the comparison because it carries the glyph's
      // coverage and varies along the edges; it is checked by itself below.
      ASSERT_EQ((Px{p[0], p[1], p[2], 0}), (Px{255, 51, 51, 0}));
      ASSERT_GE(p[3], 32);
      text = text || p[3] == 255;
    }
  }
  EXPECT_TRUE(text);
  EXPECT_TRUE(outline);
  // The border of radius + 4 pixels around the glyphs stays clear.
  for (std::uint32_t x = 0; x < r->width; ++x) EXPECT_EQ(at(r->rgba, r->width, x, 0)[3], 0);
  EXPECT_TRUE(cap.contains(fmt::format(
      "INFO vorlux_lib::engine::watermark] [Watermark] text \"Hi\" {}x{} at ({}, {}), color=not a colour, "
      "outline=#12345, opacity=100%",
      r->width, r->height, r->x, r->y)));
  const std::string font = used_font(cap);
  EXPECT_TRUE(font_covers(font, U"Hi")) << font;
}

TEST(TextWatermark, SizeIsTheLineHeightNotTheEm) {
  // "H" stands on the baseline: its ink is yMax font units high, drawn at
  // size / (ascender - descender) pixels per unit.
  log::LogCapture cap;
  auto r = render_text_watermark(text_config("H", 100), 640, 360);
  ASSERT_TRUE(r);
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  ASSERT_EQ(FT_New_Face(lib, used_font(cap).c_str(), 0, &face), 0);
  // Without scaling the outline stays in font units, so no pixel size has to be set on this face.
  ASSERT_EQ(FT_Load_Char(face, 'H', FT_LOAD_NO_SCALE), 0);
  FT_BBox box;
  FT_Outline_Get_CBox(&face->glyph->outline, &box);
  // The descender is negative in FreeType, so the subtraction adds the part below the baseline to
  // the part above it.
  const double scale = 100.0 / (face->ascender - face->descender);
  const double em_scale = 100.0 / face->units_per_EM;
  const double want = box.yMax * scale;
  const double em_based = box.yMax * em_scale;
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  // The start values are reversed on purpose: if no opaque pixel is found, first stays above last
  // and the assertion after the loop fails.
  std::uint32_t first = r->height, last = 0;
  for (std::uint32_t y = 0; y < r->height; ++y)
    for (std::uint32_t x = 0; x < r->width; ++x)
      if (at(r->rgba, r->width, x, y)[3] == 255) {
        first = std::min(first, y);
        last = std::max(last, y);
      }
  ASSERT_LE(first, last);
  const double ink = last - first + 1;
  // Only alpha 255 was counted, which leaves out the outline at 220 and partly covered edge rows.
  // The tolerance of 1.5 allows for such a row at the top and at the bottom.
  EXPECT_NEAR(ink, want, 1.5) << "em-based would be " << em_based;
}

TEST(TextWatermark, FindsAFontCoveringCjkText) {
  log::LogCapture cap;
  auto r = render_text_watermark(text_config("\xE6\xB0\xB4\xE5\x8D\xB0", 32), 640, 360);  // 水印
  ASSERT_TRUE(r) << r.error().display();
  const std::string font = used_font(cap);
  EXPECT_TRUE(font_covers(font, U"\u6C34\u5370")) << font;
  // The outline has alpha 220, so an alpha of 255 can come only from the glyphs themselves.
  bool opaque = false;
  for (std::size_t i = 3; i < r->rgba.size(); i += 4) opaque = opaque || r->rgba[i] == 255;
  EXPECT_TRUE(opaque);
}

TEST(TextWatermark, FallsBackToDejaVuSansWhenNoFontCoversTheText) {
  // U+10FFFD is a private-use character that fonts are not expected to have. The lookup still
  // returns files, with DejaVu Sans last, and the render below must settle on that one.
  const auto files = platform::font_files_for_text(U"A\U0010FFFD");
  ASSERT_FALSE(files.empty());
  EXPECT_NE(files.back().filename().string().find("DejaVuSans"), std::string::npos) << files.back();
  log::LogCapture cap;
  auto r = render_text_watermark(text_config("A\xF4\x8F\xBF\xBD", 20), 640, 360);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_NE(used_font(cap).find("DejaVuSans"), std::string::npos) << used_font(cap);
}

TEST(TextWatermark, OverlongTextIsRefusedBeforeItsCanvasExists) {
  // For 400 letters to fit in 16384 pixels each could advance by at most 40, far less than a W
  // needs at size 256. The limit is reported as an error and the text is not shortened.
  auto r = render_text_watermark(text_config(std::string(400, 'W'), 256), 640, 360);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "Pipeline error: Text watermark is too large (at most 16777216 pixels, 16384 a side)");
}

}  // namespace
}  // namespace vorlux::engine
