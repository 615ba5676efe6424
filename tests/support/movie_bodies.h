// Test-only tag bodies of the character tags a movie fixture needs beyond
// the basic ones of swf_writer.h: fonts, texts, buttons, morph shapes,
// video and bitmaps. Each returns the body without the tag header; wrap it
// with SwfBuilder::tag(). Small and deliberately plain: one layout per tag.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "support/swf_writer.h"

namespace vorlux::test {

// One glyph: a square from (0, 0) to (size, size) in font units, the code
// and the advance (stored only when the font has a layout).
struct GlyphSpec {
  std::uint16_t code = 0;
  std::int32_t size = 1024;
  std::int16_t advance = 0;
};

struct KerningSpec {
  std::uint16_t left = 0;
  std::uint16_t right = 0;
  std::int16_t adjustment = 0;
};

struct FontLayoutSpec {
  std::uint16_t ascent = 0;
  std::uint16_t descent = 0;
  std::int16_t leading = 0;
  std::vector<KerningSpec> kerning;
};

// DefineFont2 or DefineFont3 (same layout; wide codes, 16-bit offsets).
ByteVec define_font2_body(std::uint16_t id, std::string_view name, const std::vector<GlyphSpec>& glyphs,
                          const std::optional<FontLayoutSpec>& layout);

// A glyph given by its outlines, filled with style 1; no outlines: a glyph
// without outline, such as a space.
struct OutlineGlyphSpec {
  std::vector<Outline> outlines;
  std::uint16_t code = 0;
  std::int16_t advance = 0;
};

// DefineFont2 or DefineFont3 of outlined glyphs with a layout (each glyph's
// bounds those of its outlines); wide codes, 32-bit offsets when
// wide_offsets; `style` bit 0 marks the font bold, bit 1 italic.
ByteVec define_outline_font_body(std::uint16_t id, std::string_view name, const std::vector<OutlineGlyphSpec>& glyphs,
                                 const FontLayoutSpec& layout, bool wide_offsets = false, std::uint8_t style = 0);

struct TextGlyph {
  std::uint32_t index = 0;
  std::int32_t advance = 0;
};

// DefineText (version 1: RGB colours) or DefineText2 (RGBA): one record
// with font, colour and height, then the glyphs. The glyph and advance
// field widths are the smallest that hold them.
ByteVec define_text_body(int version, std::uint16_t id, const swf::Rect& bounds, std::uint16_t font_id,
                         std::uint16_t height, swf::Rgba color, const std::vector<TextGlyph>& glyphs);

// One text record: a font change (with its height), a colour, the x and y
// it moves to, and its glyphs.
struct TextRecordSpec {
  std::optional<std::uint16_t> font_id;
  std::uint16_t height = 0;
  std::optional<swf::Rgba> color;
  std::optional<std::int16_t> x;
  std::optional<std::int16_t> y;
  std::vector<TextGlyph> glyphs;
};

// DefineText or DefineText2 of any records under a text matrix.
ByteVec define_text_records_body(int version, std::uint16_t id, const swf::Rect& bounds, const swf::Matrix& matrix,
                                 const std::vector<TextRecordSpec>& records);

// DefineEditText with the given flags: a font (of the given height) when
// font_id is set, a colour when color is set, the initial text when text is
// set, HTML when html.
ByteVec define_edit_text_body(std::uint16_t id, const swf::Rect& bounds, std::optional<std::uint16_t> font_id,
                              std::optional<swf::Rgba> color, std::optional<std::string_view> text, bool html,
                              std::uint16_t height = 240);

struct EditTextLayoutSpec {
  std::uint8_t align = 0;  // 0 left, 1 right, 2 centre, 3 justify
  std::uint16_t left_margin = 0, right_margin = 0, indent = 0;
  std::int16_t leading = 0;
};

// DefineEditText with every field a layout test needs.
struct EditTextSpec {
  std::uint16_t id = 0;
  swf::Rect bounds;
  std::optional<std::uint16_t> font_id;
  std::uint16_t height = 240;
  std::optional<swf::Rgba> color;
  std::optional<std::string_view> text;
  bool html = false, word_wrap = false, multiline = false, use_outlines = false, border = false;
  std::optional<EditTextLayoutSpec> layout;
};
ByteVec define_edit_text_body(const EditTextSpec& spec);

struct ButtonRecordSpec {
  bool up = false, over = false, down = false, hit = false;
  std::uint16_t character_id = 0;
  std::uint16_t depth = 0;
  swf::Matrix matrix;
  swf::ColorTransform color_transform;  // DefineButton2 only
  std::optional<swf::BlendMode> blend_mode;  // DefineButton2 only
};

// DefineButton (version 1, no actions) or DefineButton2 (no actions).
ByteVec define_button_body(int version, std::uint16_t id, const std::vector<ButtonRecordSpec>& records);

// DefineMorphShape (1): one solid morph fill, a rectangle at the start and
// another at the end (the end edges carry no styles).
ByteVec define_morph_shape_body(std::uint16_t id, const swf::Rect& start, const swf::Rect& end, swf::Rgba start_color,
                                swf::Rgba end_color);

ByteVec define_video_stream_body(std::uint16_t id, std::uint16_t frames, std::uint16_t width, std::uint16_t height,
                                 std::uint8_t codec, bool smoothing);
ByteVec video_frame_body(std::uint16_t stream_id, std::uint16_t frame_num, std::span<const std::uint8_t> data);

// DefineBitsJPEG2 (image only) and DefineBitsJPEG3 (image and zlib alpha).
ByteVec define_bits_jpeg2_body(std::uint16_t id, std::span<const std::uint8_t> image);
ByteVec define_bits_jpeg3_body(std::uint16_t id, std::span<const std::uint8_t> image,
                               std::span<const std::uint8_t> alpha_zlib);
// DefineBitsLossless or DefineBitsLossless2 (same layout) with already
// compressed data; table_size is the stored BitmapColorTableSize (format 3).
ByteVec define_bits_lossless_body(std::uint16_t id, std::uint8_t format, std::uint16_t width,
                                  std::uint16_t height, std::uint8_t table_size, std::span<const std::uint8_t> zlib);

}  // namespace vorlux::test
