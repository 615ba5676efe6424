// Dictionary entries of fonts, texts and buttons, built from their tags.
#include <fmt/format.h>

#include "core/log.h"
#include "core/utf8.h"
#include "engine/model/parse_log.h"
#include "engine/model/parse_movie.h"
#include "engine/model/text_markup.h"

namespace vorlux::engine {
namespace {

// DefineFont3 keeps outlines and metrics on a 20480-unit em square.
constexpr std::int32_t kFont3UnitsPerFont2Unit = 20;
// Metrics for a version 2 or 3 font that carries no layout, in units of the 1024 em square.
constexpr std::uint16_t kDefaultAscent = 800;
constexpr std::uint16_t kDefaultDescent = 200;
constexpr float kTwipsPerPixel = 20.0f;

// Turns a rectangle in twips into its minimum corner and size in pixels: x from -40 to 400 gives x
// -2 and width 22.
TextBounds bounds_of(const swf::Rect& r) {
  // Differences in 64 bits: the rectangle's fields may span the whole range.
  const auto w = static_cast<std::int64_t>(r.x_max) - r.x_min;
  const auto h = static_cast<std::int64_t>(r.y_max) - r.y_min;
  return {static_cast<float>(r.x_min) / kTwipsPerPixel, static_cast<float>(r.y_min) / kTwipsPerPixel,
          static_cast<float>(w) / kTwipsPerPixel, static_cast<float>(h) / kTwipsPerPixel};
}

// Decodes UTF-8 text into the low 16 bits of each code point.
std::vector<std::uint16_t> code_units_of(const std::string& utf8) {
  std::vector<std::uint16_t> out;
  for (std::size_t i = 0; i < utf8.size();) {
    // The first byte tells how many bytes the code point takes and holds its top bits. The ranges
    // rely on valid UTF-8, so callers pass their text through utf8_lossy first; a stray
    // continuation byte would be taken for a two-byte lead.
    const auto b0 = static_cast<std::uint8_t>(utf8[i]);
    std::uint32_t cp;
    std::size_t n;
    if (b0 < 0x80) {
      cp = b0;
      n = 1;
    } else if (b0 < 0xE0) {
      cp = b0 & 0x1F;
      n = 2;
    } else if (b0 < 0xF0) {
      cp = b0 & 0x0F;
      n = 3;
    } else {
      cp = b0 & 0x07;
      n = 4;
    }
    // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC. The size check
    // ends the loop when a sequence is cut short by the end of the text.
    for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    // One entry per code point, with no surrogate pairs: U+1F600 is stored as 0xF600.
    out.push_back(static_cast<std::uint16_t>(cp & 0xFFFF));
    i += n;
  }
  return out;
}

std::uint16_t scale_metric(std::int32_t v, std::int32_t divisor) {
  return static_cast<std::uint16_t>(divide_rounded(v, divisor));
}

}  // namespace

// Version 1 fills only the id and outlines. Later versions add a code and an advance per glyph, so
// one index serves all three lists.
FontCharacter font_character(const swf::DefineFont& font) {
  FontCharacter f;
  f.id = font.id;
  if (font.version == 1) {
    // Outlines only: static texts find them by index and move by their own advances.
    for (const swf::Glyph& g : font.glyphs) f.glyph_shapes.push_back(g.records);
    return f;
  }
  f.name = std::string(font.name);
  f.bold = font.is_bold;
  f.italic = font.is_italic;
  // Outlines, advances, kerning and metrics must all use this one divisor, or glyphs and their
  // spacing would end up on different scales.
  const std::int32_t divisor = font.version == 3 ? kFont3UnitsPerFont2Unit : 1;
  for (const swf::Glyph& g : font.glyphs) {
    f.glyph_shapes.push_back(divisor == 1 ? g.records : scale_down_records(g.records, divisor));
    f.glyph_codes.push_back(g.code);
    f.advances.push_back(static_cast<std::int32_t>(divide_rounded(g.advance, divisor)));
  }
  if (font.layout) {
    for (const swf::KerningRecord& k : font.layout->kerning) {
      f.kerning.push_back({k.left_code, k.right_code, static_cast<std::int32_t>(divide_rounded(k.adjustment, divisor))});
    }
    f.ascent = scale_metric(font.layout->ascent, divisor);
    f.descent = scale_metric(font.layout->descent, divisor);
    f.leading = scale_metric(font.layout->leading, divisor);
    f.has_layout = true;
  } else {
    // has_layout stays false here, which tells these defaults from metrics the font itself gave.
    f.ascent = kDefaultAscent;
    f.descent = kDefaultDescent;
    f.leading = 0;
  }
  return f;
}

// Keeps only the id; the outlines stay empty and the metrics keep FontCharacter's initial values.
FontCharacter font_character(const swf::DefineFont4& font) {
  FontCharacter f;
  f.id = font.id;
  return f;
}

TextCharacter text_character(const swf::DefineText& text) {
  TextCharacter t;
  t.id = text.id;
  t.bounds = bounds_of(text.bounds);
  // The text-wide colour and font come from the first record alone; if it has no colour, opaque
  // black stays. Changes made by later records are found only in the records.
  if (!text.records.empty()) {
    const swf::TextRecord& first = text.records.front();
    if (first.color) t.color = *first.color;
    t.font_id = first.font_id;
  }
  t.matrix = text.matrix;
  for (const swf::TextRecord& r : text.records) {
    StaticTextRecord record;
    record.font_id = r.font_id;
    record.color = r.color;
    // An absent offset stays unset instead of becoming 0, because 0 is a real pen position.
    if (r.x_offset) record.x = *r.x_offset;
    if (r.y_offset) record.y = *r.y_offset;
    record.height = r.height;
    record.glyphs.reserve(r.glyphs.size());
    for (const swf::GlyphEntry& g : r.glyphs) {
      // This flat list runs across all records and holds 16 bits per glyph; the record keeps the
      // full index together with its advance.
      t.glyph_indices.push_back(static_cast<std::uint16_t>(g.index & 0xFFFF));
      record.glyphs.push_back({g.index, g.advance});
    }
    t.records.push_back(std::move(record));
  }
  t.editable = false;
  return t;
}

TextCharacter text_character(const swf::DefineEditText& text) {
  TextCharacter t;
  t.id = text.id;
  t.bounds = bounds_of(text.bounds);
  if (text.color) t.color = *text.color;
  t.font_id = text.font_id;
  EditTextFacts facts;
  if (text.initial_text && text.html) {
    for (HtmlSegment& segment : parse_html_text(*text.initial_text)) {
      const std::vector<std::uint16_t> units = code_units_of(utf8_lossy(segment.text));
      t.glyph_indices.insert(t.glyph_indices.end(), units.begin(), units.end());
      // The end is the running count after this segment's characters were added, so runs follow
      // each other without gaps: segments of 2 and 3 characters end at 2 and 5.
      facts.formats.push_back({t.glyph_indices.size(), std::move(segment.format)});
    }
  } else if (text.initial_text) {
    t.glyph_indices = code_units_of(utf8_lossy(std::string(*text.initial_text)));
  }
  // The bounds are kept a second time in whole twips, since t.bounds has them in pixels as floats.
  facts.x_min = text.bounds.x_min;
  facts.y_min = text.bounds.y_min;
  facts.x_max = text.bounds.x_max;
  facts.y_max = text.bounds.y_max;
  facts.font_height = text.height;
  if (text.layout) {
    // The cast relies on the tag using the numbers of TextAlign, 0 left to 3 justify. Without a
    // layout the text stays left-aligned with zero margins.
    facts.align = static_cast<TextAlign>(text.layout->align);
    facts.left_margin = text.layout->left_margin;
    facts.right_margin = text.layout->right_margin;
    facts.indent = text.layout->indent;
    facts.leading = text.layout->leading;
  }
  facts.word_wrap = text.word_wrap;
  facts.multiline = text.multiline;
  facts.use_outlines = text.use_outlines;
  facts.border = text.border;
  t.edit = facts;
  t.editable = true;
  return t;
}

ButtonCharacter button_character(const swf::DefineButton& button) {
  ButtonCharacter b;
  b.id = button.id;
  auto part_of = [&](const swf::ButtonRecord& r) {
    // Version 1 buttons get a neutral transform whatever the record holds.
    return ButtonPart{button.version == 1 ? ColorTransform::neutral() : r.color_transform, r.matrix, r.character_id,
                      r.depth, r.blend_mode};
  };
  for (const swf::ButtonRecord& r : button.records) {
    if (r.state_up) b.up_records.push_back(part_of(r));
  }
  // With no record marked for the up state, every record is used so that the button still shows
  // something. A button without records stays empty.
  if (b.up_records.empty()) {
    if (button.version == 1) {
      VX_LOG_WARN(kDisplayListTarget,
                  "  [Button] No UP state records found for button id={}, using all {} records as fallback", button.id,
                  button.records.size());
    } else {
      VX_LOG_WARN(kDisplayListTarget,
                  "  [Button] No UP state records found for button2 id={}, using all {} records as fallback",
                  button.id, button.records.size());
    }
    for (const swf::ButtonRecord& r : button.records) b.up_records.push_back(part_of(r));
  }
  return b;
}

}  // namespace vorlux::engine
