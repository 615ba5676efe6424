// Text layout: the fonts of the loaded movie, and texts turned into placed
// glyphs that become draw items.
//
// Static texts draw their records as stored: each record's font, height,
// colour and x/y, the pen moved by each glyph entry's advance. Edit texts are
// laid out inside their bounds (gutter, margins, indent, alignment, leading,
// word wrap, line breaks) at the tag's font height, in their embedded font
// when they use its outlines, else in a device font (device_font.h). A text
// without records or edit facts (built by hand) is laid out on one line from
// its origin (layout_text_runs). Units: glyph outlines, advances and kerning
// are font units of a 1024 em square.
//
// The TextLayout belongs to its engine and is used on its thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <memory>
#include <span>
#include <string>

#include "engine/model/movie.h"
#include "engine/render/frame.h"
#include "engine/render_engine/device_font.h"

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
  float ascent = 800.0f;  // font units
  float descent = 200.0f;
  bool has_layout = false;
  std::string name;  // the font's own name; HTML texts find fonts by it
  bool bold = false;
  bool italic = false;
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

struct EditTextScratch;

struct TextLayout {
  TextLayout();
  ~TextLayout();
  TextLayout(TextLayout&&) noexcept;
  TextLayout& operator=(TextLayout&&) noexcept;

  std::map<std::uint16_t, LayoutFont> fonts;
  float snap_step = 1.0f;
  float ascent_ratio = 0.8f;
  bool ratio_baseline = true;
  bool pen_correction = true;
  std::unique_ptr<DeviceFonts> device_fonts;  // made when a text first needs one
  std::unique_ptr<EditTextScratch> edit_scratch;  // the edit-text layout's work space, kept between texts
};

// A glyph placed in a text's own space: its outline (font units) scaled by
// `scale` twips per unit, its origin at (x, y) twips on the baseline.
struct PlacedGlyph {
  const ShapeRecords* outline = nullptr;  // never null
  render::ColorF color;
  float scale = 0.0f;
  float x = 0.0f;
  float y = 0.0f;
  std::uint16_t font_id = 0;
};

// The glyphs of a static text's records, appended to `out`. Glyphs of a font
// the layout lacks, or past its glyph count, draw nothing but still move the pen.
void static_text_glyphs(const TextLayout& layout, const TextCharacter& text, std::vector<PlacedGlyph>& out);

// The glyphs of an edit text laid out in its bounds, appended to `out`;
// lines that start below the bounds are left out. True when some of the text
// reaches past the bounds (a line wider than the box, or lines below it), so
// that it must be clipped to them.
bool edit_text_glyphs(TextLayout& layout, const TextCharacter& text, std::vector<PlacedGlyph>& out);

// One draw item per glyph whose outline gives a mesh, under the matrix of the
// text's space, appended to `out`.
void draw_placed_glyphs(std::span<const PlacedGlyph> glyphs, const Matrix& matrix,
                        std::vector<render::DrawItem>& out);

// The adjustment of the font's first kerning pair (left, right), in font units.
std::optional<std::int32_t> kerning_of(const LayoutFont& font, std::uint16_t left, std::uint16_t right);

// Adds one font per Font character of the movie (replacing a font of the
// same id; the table is never emptied). Logs one Info line per font.
void extract_font_glyphs(TextLayout& layout, const ParsedMovie& movie);

// The glyphs of one text on a line; none only when the layout has no font.
std::optional<std::vector<GlyphRun>> layout_text_runs(const TextLayout& layout, const TextCharacter& text);

// One draw item per run whose glyph has a visible outline, under the text
// item's matrix; glyphs without one (a space) draw nothing.
std::vector<render::DrawItem> draw_text_glyphs(const std::vector<GlyphRun>& runs, const Matrix& matrix);

}  // namespace vorlux::engine
