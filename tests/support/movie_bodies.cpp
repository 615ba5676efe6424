/*
 * Writes the bodies of SWF character tags as bytes. Each function appends its fields in file order
 * to a local SwfWriter and returns the data, so calls share no state. The two font writers turn
 * their glyphs into parallel lists of shapes, codes, advances and bounds and hand them to one
 * table writer; the short text and edit-text forms fill a spec and forward to the fuller form.
 * Optional fields set bits in a flag byte and the same conditions decide what is written later, so
 * the two must change together. Counts are cast to their field's width, which callers must
 * respect.
 */
#include "support/movie_bodies.h"

#include <algorithm>
#include <cstdlib>

namespace vorlux::test {
namespace {

// A glyph's shape: header (1 fill bit, 0 line bits) and the records of a
// square from (0, 0) to (size, size) filled with style 1.
ByteVec square_glyph(std::int32_t size) {
  SwfWriter s;
  write_shape_records(s, outline_records({rect_outline(0, 0, size, size)}, 1), 1, 0, 1);
  return s.data();
}

}  // namespace

namespace {

// The font table both font writers share: glyph shapes with their codes,
// and the layout (ascent, descent, leading, then per glyph advance and
// bounds, then kerning) when given.
ByteVec font_table_body(std::uint16_t id, std::string_view name, const std::vector<ByteVec>& shapes,
                        const std::vector<std::uint16_t>& codes, const std::optional<FontLayoutSpec>& layout,
                        const std::vector<std::int16_t>& advances, const std::vector<swf::Rect>& bounds,
                        bool wide_offsets, std::uint8_t style = 0) {
  constexpr std::uint8_t kHasLayout = 0x80, kWideOffsets = 0x08, kWideCodes = 0x04;
  SwfWriter w;
  // Codes are written as 16 bits in every case, so the wide-codes bit is constant, while the other
  // two flags follow the arguments. The mask keeps a larger style value from reaching the
  // neighbouring flag bits.
  w.u16(id).u8(static_cast<std::uint8_t>(kWideCodes | (layout ? kHasLayout : 0) | (wide_offsets ? kWideOffsets : 0) |
                                         (style & 0x03)));
  w.u8(0);  // language
  // The name has a one-byte length and no terminator, so it can be at most 255 bytes long.
  w.u8(static_cast<std::uint8_t>(name.size())).bytes(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
  w.u16(static_cast<std::uint16_t>(shapes.size()));
  const std::size_t entry = wide_offsets ? 4 : 2;
  // Offsets count from the start of the offset table, which holds one entry per glyph and one more
  // for the code table. With two shapes of 10 and 12 bytes and narrow entries, the first offset is
  // 2 * 2 + 2 = 6, the second 16, and the code table is at 28.
  std::size_t offset = entry * shapes.size() + entry;
  auto put_offset = [&](std::size_t v) {
    if (wide_offsets) {
      w.u32(static_cast<std::uint32_t>(v));
    } else {
      // Narrow entries keep 16 bits, so the offset table and all shapes together must fit in 65535
      // bytes; a larger font needs wide_offsets.
      w.u16(static_cast<std::uint16_t>(v));
    }
  };
  for (const ByteVec& s : shapes) {
    put_offset(offset);
    offset += s.size();
  }
  put_offset(offset);  // code table
  for (const ByteVec& s : shapes) w.bytes(s);
  for (std::uint16_t c : codes) w.u16(c);
  if (layout) {
    w.u16(layout->ascent).u16(layout->descent).i16(layout->leading);
    // Readers match advances and bounds to glyphs by position and no count is stored here, so both
    // lists must be as long as shapes and in the same order. Without a layout they are left out.
    for (std::int16_t a : advances) w.i16(a);
    for (const swf::Rect& r : bounds) w.rect(r);
    w.u16(static_cast<std::uint16_t>(layout->kerning.size()));
    for (const KerningSpec& k : layout->kerning) w.u16(k.left).u16(k.right).i16(k.adjustment);
  }
  return w.data();
}

}  // namespace

ByteVec define_font2_body(std::uint16_t id, std::string_view name, const std::vector<GlyphSpec>& glyphs,
                          const std::optional<FontLayoutSpec>& layout) {
  std::vector<ByteVec> shapes;
  std::vector<std::uint16_t> codes;
  std::vector<std::int16_t> advances;
  std::vector<swf::Rect> bounds;
  for (const GlyphSpec& g : glyphs) {
    shapes.push_back(square_glyph(g.size));
    codes.push_back(g.code);
    advances.push_back(g.advance);
    bounds.push_back({0, g.size, 0, g.size});
  }
  return font_table_body(id, name, shapes, codes, layout, advances, bounds, false);
}

ByteVec define_outline_font_body(std::uint16_t id, std::string_view name, const std::vector<OutlineGlyphSpec>& glyphs,
                                 const FontLayoutSpec& layout, bool wide_offsets, std::uint8_t style) {
  std::vector<ByteVec> shapes;
  std::vector<std::uint16_t> codes;
  std::vector<std::int16_t> advances;
  std::vector<swf::Rect> bounds;
  for (const OutlineGlyphSpec& g : glyphs) {
    // Each glyph gets its own writer because the offset table needs the byte size of every shape
    // separately.
    SwfWriter s;
    write_shape_records(s, outline_records(g.outlines, 1), 1, 0, 1);
    shapes.push_back(s.data());
    codes.push_back(g.code);
    advances.push_back(g.advance);
    bounds.push_back(outline_bounds(g.outlines));
  }
  return font_table_body(id, name, shapes, codes, layout, advances, bounds, wide_offsets, style);
}

ByteVec define_text_records_body(int version, std::uint16_t id, const swf::Rect& bounds, const swf::Matrix& matrix,
                                 const std::vector<TextRecordSpec>& records) {
  // The two field widths are written once, before the records, so a first pass over all records
  // has to find the largest values.
  std::uint32_t max_index = 0;
  std::int32_t max_advance = 0;
  for (const TextRecordSpec& r : records) {
    for (const TextGlyph& g : r.glyphs) {
      max_index = std::max(max_index, g.index);
      // Magnitudes are compared, so an advance of -300 asks for as much room as one of 300.
      max_advance = std::max(max_advance, std::abs(g.advance));
    }
  }
  // The lower limits keep the fields at one and two bits even when there are no glyphs or all
  // values are zero.
  const unsigned glyph_bits = std::max(1u, ub_bits(max_index));
  const unsigned advance_bits = std::max(2u, sb_bits(max_advance) + 1);
  SwfWriter w;
  w.u16(id).rect(bounds).matrix(matrix);
  w.u8(static_cast<std::uint8_t>(glyph_bits)).u8(static_cast<std::uint8_t>(advance_bits));
  for (const TextRecordSpec& r : records) {
    // The top bit marks a text record and also keeps a record without any changes from being a
    // zero byte, which would end the list. A record with font and colour only gives 0x80 | 0x08 |
    // 0x04 = 0x8C.
    w.u8(static_cast<std::uint8_t>(0x80 | (r.font_id ? 0x08 : 0) | (r.color ? 0x04 : 0) | (r.y ? 0x02 : 0) |
                                   (r.x ? 0x01 : 0)));
    if (r.font_id) w.u16(*r.font_id);
    if (r.color) {
      if (version == 1) {
        // DefineText has no alpha in its colours, so the alpha given by the caller is dropped
        // here.
        w.u8(r.color->r).u8(r.color->g).u8(r.color->b);
      } else {
        w.rgba(*r.color);
      }
    }
    if (r.x) w.u16(static_cast<std::uint16_t>(*r.x));
    if (r.y) w.u16(static_cast<std::uint16_t>(*r.y));
    // The height belongs to the font change but the format places it after the x and y moves;
    // without a font it is not written, whatever the spec holds.
    if (r.font_id) w.u16(r.height);
    // The count is one byte, so a longer run than 255 glyphs has to be split into several records.
    w.u8(static_cast<std::uint8_t>(r.glyphs.size()));
    for (const TextGlyph& g : r.glyphs) w.ub(g.index, glyph_bits).sb(g.advance, advance_bits);
    // Glyph entries are packed bits, and the next record must start on a whole byte. Two glyphs of
    // 3 index bits and 10 advance bits take 26 bits, which are padded to 32.
    w.align();
  }
  w.u8(0);  // end of records
  return w.data();
}

ByteVec define_text_body(int version, std::uint16_t id, const swf::Rect& bounds, std::uint16_t font_id,
                         std::uint16_t height, swf::Rgba color, const std::vector<TextGlyph>& glyphs) {
  // One record with no x or y move, under an identity matrix, so the glyphs are placed without any
  // offset of their own.
  return define_text_records_body(version, id, bounds, swf::Matrix::identity(),
                                  {TextRecordSpec{font_id, height, color, std::nullopt, std::nullopt, glyphs}});
}

ByteVec define_edit_text_body(std::uint16_t id, const swf::Rect& bounds, std::optional<std::uint16_t> font_id,
                              std::optional<swf::Rgba> color, std::optional<std::string_view> text, bool html,
                              std::uint16_t height) {
  // Options without a parameter here keep the defaults of the spec: no wrapping, one line, no
  // border, no outlines and no layout block.
  EditTextSpec spec;
  spec.id = id;
  spec.bounds = bounds;
  spec.font_id = font_id;
  spec.height = height;
  spec.color = color;
  spec.text = text;
  spec.html = html;
  return define_edit_text_body(spec);
}

ByteVec define_edit_text_body(const EditTextSpec& s) {
  SwfWriter w;
  w.u16(s.id).rect(s.bounds);
  // Two flag bytes announce the optional fields below. Text and font together give 0x81 in the
  // first; the layout, border, HTML and outline bits are in the second.
  w.u8(static_cast<std::uint8_t>((s.text ? 0x80 : 0) | (s.word_wrap ? 0x40 : 0) | (s.multiline ? 0x20 : 0) |
                                 (s.color ? 0x04 : 0) | (s.font_id ? 0x01 : 0)));
  w.u8(static_cast<std::uint8_t>((s.layout ? 0x20 : 0) | (s.border ? 0x08 : 0) | (s.html ? 0x02 : 0) |
                                 (s.use_outlines ? 0x01 : 0)));
  if (s.font_id) w.u16(*s.font_id).u16(s.height);
  if (s.color) w.rgba(*s.color);
  if (s.layout) {
    w.u8(s.layout->align).u16(s.layout->left_margin).u16(s.layout->right_margin).u16(s.layout->indent);
    // The cast keeps the bit pattern of a negative leading, so -40 is stored as 0xFFD8.
    w.u16(static_cast<std::uint16_t>(s.layout->leading));
  }
  w.cstring("");  // variable name
  if (s.text) w.cstring(*s.text);
  return w.data();
}

ByteVec define_button_body(int version, std::uint16_t id, const std::vector<ButtonRecordSpec>& records) {
  SwfWriter w;
  w.u16(id);
  if (version == 2) w.u8(0).u16(0);  // not a menu; no actions
  for (const ButtonRecordSpec& r : records) {
    // A blend mode in a version 1 record is ignored altogether: neither its flag nor its byte is
    // written, as DefineButton has no such field.
    const bool blended = version == 2 && r.blend_mode;
    // Up and over together give 3. A record with no state and no blend mode would give 0, which
    // reads as the end of the list, so callers set at least one state.
    w.u8(static_cast<std::uint8_t>((blended ? 0x20 : 0) | (r.hit ? 8 : 0) | (r.down ? 4 : 0) | (r.over ? 2 : 0) |
                                   (r.up ? 1 : 0)));
    w.u16(r.character_id).u16(r.depth).matrix(r.matrix);
    if (version == 2) w.cxform(r.color_transform, true);
    if (blended) w.u8(static_cast<std::uint8_t>(*r.blend_mode));
  }
  w.u8(0);  // end of records
  if (version == 1) w.u8(0);  // empty action list
  return w.data();
}

ByteVec define_morph_shape_body(std::uint16_t id, const swf::Rect& start, const swf::Rect& end, swf::Rgba start_color,
                                swf::Rgba end_color) {
  SwfWriter styles;
  styles.u8(1).u8(0x00).rgba(start_color).rgba(end_color);  // one solid morph fill
  styles.u8(0);                                              // no line styles
  SwfWriter start_edges;
  write_shape_records(start_edges, outline_records({rect_outline(start.x_min, start.y_min, start.x_max, start.y_max)}, 1),
                      1, 0, 1);
  SwfWriter end_edges;  // the same edges to the end points; styles come from the start
  // Both rectangles come from rect_outline, so their edges match in number and order, which a
  // morph needs to pair them one by one.
  write_shape_records(end_edges, outline_records({rect_outline(end.x_min, end.y_min, end.x_max, end.y_max)}), 0, 0, 1);
  SwfWriter w;
  w.u16(id).rect(start).rect(end);
  const ByteVec& s = styles.data();
  const ByteVec& se = start_edges.data();
  // The offset counts from just after its own field, so it spans the styles and the start edges.
  // The styles take 1 + 1 + 4 + 4 + 1 = 11 bytes; with 14 bytes of start edges it would be 25.
  w.u32(static_cast<std::uint32_t>(s.size() + se.size()));  // offset to the end edges
  w.bytes(s).bytes(se).bytes(end_edges.data());
  return w.data();
}

ByteVec define_video_stream_body(std::uint16_t id, std::uint16_t frames, std::uint16_t width, std::uint16_t height,
                                 std::uint8_t codec, bool smoothing) {
  SwfWriter w;
  // Only the smoothing bit of the flags byte is used; the deblocking bits stay zero. The frame
  // count is written as given, so the caller must match it to the frames it adds.
  w.u16(id).u16(frames).u16(width).u16(height).u8(smoothing ? 1 : 0).u8(codec);
  return w.data();
}

ByteVec video_frame_body(std::uint16_t stream_id, std::uint16_t frame_num, std::span<const std::uint8_t> data) {
  SwfWriter w;
  // The frame data has no length field: it runs to the end of the tag, so nothing may follow it.
  w.u16(stream_id).u16(frame_num).bytes(data);
  return w.data();
}

ByteVec define_bits_jpeg2_body(std::uint16_t id, std::span<const std::uint8_t> image) {
  SwfWriter w;
  w.u16(id).bytes(image);
  return w.data();
}

ByteVec define_bits_jpeg3_body(std::uint16_t id, std::span<const std::uint8_t> image,
                               std::span<const std::uint8_t> alpha_zlib) {
  SwfWriter w;
  // The image size tells a reader where the alpha data starts; the alpha itself simply runs to the
  // end of the tag.
  w.u16(id).u32(static_cast<std::uint32_t>(image.size())).bytes(image).bytes(alpha_zlib);
  return w.data();
}

ByteVec define_bits_lossless_body(std::uint16_t id, std::uint8_t format, std::uint16_t width,
                                  std::uint16_t height, std::uint8_t table_size, std::span<const std::uint8_t> zlib) {
  SwfWriter w;
  w.u16(id).u8(format).u16(width).u16(height);
  // Only the colour-mapped format has this byte, and it holds the number of colours minus one, so
  // a table of 16 is passed as 15.
  if (format == 3) w.u8(table_size);
  w.bytes(zlib);
  return w.data();
}

}  // namespace vorlux::test
