// Text layout: the fonts of the loaded movie, and texts laid out on one line
// as placed glyphs (GlyphRun) that draw_text_glyphs turns into draw items.
//
// The movie model keeps of a text only its glyph values, font, colour and
// bounds, so every text is one line from the text's origin in one font,
// colour and size (from the bounds' height). Static texts hold glyph indices
// into their font; edit texts hold character codes (tried as codes first,
// then as indices). Units: glyph outlines, advances and kerning are font
// units of a 1024 em square.
//
// The TextLayout belongs to its engine and is used on its thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "engine/model/movie.h"
#include "engine/render/frame.h"

namespace vorlux::engine {

struct LayoutGlyph {
  ShapeCharacter shape;  // the glyph's outline records; no styles; id = the font's id
  float advance = 0.0f;  // font units
  std::uint16_t code = 0;
};

struct LayoutFont {
  std::vector<LayoutGlyph> glyph_list;                  // by index
  std::map<std::uint16_t, LayoutGlyph> glyphs_by_code;  // a later glyph of one code wins
  std::vector<KerningPair> kerning;
  bool has_layout = false;
};

// A run refers to its glyph in the layout's font table: runs are valid until
// the next extract_font_glyphs on that layout.
struct GlyphRun {
  const LayoutGlyph* glyph = nullptr;
  render::ColorF color;
  float pen_x = 0.0f;       // font units from the text's origin
  float baseline_y = 0.0f;  // the baseline offset
  float size_twips = 0.0f;
};

struct TextLayout {
  std::map<std::uint16_t, LayoutFont> fonts;
  float snap_step = 1.0f;
  float ascent_ratio = 0.8f;
  bool ratio_baseline = true;
  bool pen_correction = true;
};

// Adds one font per Font character of the movie (replacing a font of the
// same id; the table is never emptied). Logs one Info line per font.
void extract_font_glyphs(TextLayout& layout, const ParsedMovie& movie);

// The glyphs of one text on a line; none only when the layout has no font.
std::optional<std::vector<GlyphRun>> layout_text_runs(const TextLayout& layout, const TextCharacter& text);

// One draw item per run whose glyph has a visible outline, under the text
// item's matrix; glyphs without one (a space) draw nothing.
std::vector<render::DrawItem> draw_text_glyphs(const std::vector<GlyphRun>& runs, const Matrix& matrix);

}  // namespace vorlux::engine
