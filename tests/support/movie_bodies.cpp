#include "support/movie_bodies.h"

#include <algorithm>

namespace vorlux::test {
namespace {

// A closed square outline from (0, 0) to (size, size): move, four edges.
void square_shape(SwfWriter& w, std::int32_t size, std::int32_t x0 = 0, std::int32_t y0 = 0) {
  w.ub(1, 4).ub(0, 4);  // 1 fill bit, 0 line bits
  const unsigned mb = std::max(1u, sb_bits({x0, y0}));
  w.ub(0, 1).ub(0b00011, 5).ub(mb, 5).sb(x0, mb).sb(y0, mb).ub(1, 1);
  auto hv = [&](bool vertical, std::int32_t delta) {
    const unsigned n = std::max(2u, sb_bits(delta));
    w.ub(1, 1).ub(1, 1).ub(n - 2, 4).ub(0, 1).ub(vertical ? 1 : 0, 1).sb(delta, n);
  };
  hv(false, size);
  hv(true, size);
  hv(false, -size);
  hv(true, -size);
  w.ub(0, 6);
  w.align();
}

}  // namespace

ByteVec define_font2_body(std::uint16_t id, std::string_view name, const std::vector<GlyphSpec>& glyphs,
                          const std::optional<FontLayoutSpec>& layout) {
  constexpr std::uint8_t kHasLayout = 0x80, kWideCodes = 0x04;
  std::vector<ByteVec> shapes;
  for (const GlyphSpec& g : glyphs) {
    SwfWriter s;
    square_shape(s, g.size);
    shapes.push_back(s.data());
  }
  SwfWriter w;
  w.u16(id).u8(static_cast<std::uint8_t>(kWideCodes | (layout ? kHasLayout : 0))).u8(0);
  w.u8(static_cast<std::uint8_t>(name.size())).bytes(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
  w.u16(static_cast<std::uint16_t>(glyphs.size()));
  std::size_t offset = 2 * glyphs.size() + 2;
  for (const ByteVec& s : shapes) {
    w.u16(static_cast<std::uint16_t>(offset));
    offset += s.size();
  }
  w.u16(static_cast<std::uint16_t>(offset));  // code table
  for (const ByteVec& s : shapes) w.bytes(s);
  for (const GlyphSpec& g : glyphs) w.u16(g.code);
  if (layout) {
    w.u16(layout->ascent).u16(layout->descent).i16(layout->leading);
    for (const GlyphSpec& g : glyphs) w.i16(g.advance);
    for (const GlyphSpec& g : glyphs) w.rect({0, g.size, 0, g.size});
    w.u16(static_cast<std::uint16_t>(layout->kerning.size()));
    for (const KerningSpec& k : layout->kerning) w.u16(k.left).u16(k.right).i16(k.adjustment);
  }
  return w.data();
}

ByteVec define_text_body(int version, std::uint16_t id, const swf::Rect& bounds, std::uint16_t font_id,
                         std::uint16_t height, swf::Rgba color, const std::vector<std::uint32_t>& glyph_indices) {
  constexpr unsigned kGlyphBits = 16, kAdvanceBits = 12;
  constexpr std::int32_t kAdvance = 500;
  SwfWriter w;
  w.u16(id).rect(bounds).matrix(swf::Matrix::identity()).u8(kGlyphBits).u8(kAdvanceBits);
  w.u8(0x80 | 0x08 | 0x04);  // a text record with font and colour
  w.u16(font_id);
  if (version == 1) {
    w.u8(color.r).u8(color.g).u8(color.b);
  } else {
    w.rgba(color);
  }
  w.u16(height);
  w.u8(static_cast<std::uint8_t>(glyph_indices.size()));
  for (std::uint32_t g : glyph_indices) w.ub(g, kGlyphBits).sb(kAdvance, kAdvanceBits);
  w.align();
  w.u8(0);  // end of records
  return w.data();
}

ByteVec define_edit_text_body(std::uint16_t id, const swf::Rect& bounds, std::optional<std::uint16_t> font_id,
                              std::optional<swf::Rgba> color, std::optional<std::string_view> text, bool html) {
  SwfWriter w;
  w.u16(id).rect(bounds);
  w.u8(static_cast<std::uint8_t>((text ? 0x80 : 0) | (color ? 0x04 : 0) | (font_id ? 0x01 : 0)));
  w.u8(html ? 0x02 : 0);
  if (font_id) w.u16(*font_id).u16(240);
  if (color) w.rgba(*color);
  w.cstring("");  // variable name
  if (text) w.cstring(*text);
  return w.data();
}

ByteVec define_button_body(int version, std::uint16_t id, const std::vector<ButtonRecordSpec>& records) {
  SwfWriter w;
  w.u16(id);
  if (version == 2) w.u8(0).u16(0);  // not a menu; no actions
  for (const ButtonRecordSpec& r : records) {
    w.u8(static_cast<std::uint8_t>((r.hit ? 8 : 0) | (r.down ? 4 : 0) | (r.over ? 2 : 0) | (r.up ? 1 : 0)));
    w.u16(r.character_id).u16(r.depth).matrix(r.matrix);
    if (version == 2) w.cxform(r.color_transform, true);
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
  square_shape(start_edges, start.x_max - start.x_min, start.x_min, start.y_min);
  SwfWriter end_edges;
  square_shape(end_edges, end.x_max - end.x_min, end.x_min, end.y_min);
  SwfWriter w;
  w.u16(id).rect(start).rect(end);
  const ByteVec& s = styles.data();
  const ByteVec& se = start_edges.data();
  w.u32(static_cast<std::uint32_t>(s.size() + se.size()));  // offset to the end edges
  w.bytes(s).bytes(se).bytes(end_edges.data());
  return w.data();
}

ByteVec define_video_stream_body(std::uint16_t id, std::uint16_t frames, std::uint16_t width, std::uint16_t height,
                                 std::uint8_t codec, bool smoothing) {
  SwfWriter w;
  w.u16(id).u16(frames).u16(width).u16(height).u8(smoothing ? 1 : 0).u8(codec);
  return w.data();
}

ByteVec video_frame_body(std::uint16_t stream_id, std::uint16_t frame_num, std::span<const std::uint8_t> data) {
  SwfWriter w;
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
  w.u16(id).u32(static_cast<std::uint32_t>(image.size())).bytes(image).bytes(alpha_zlib);
  return w.data();
}

ByteVec define_bits_lossless_body(std::uint16_t id, std::uint8_t format, std::uint16_t width,
                                  std::uint16_t height, std::uint8_t table_size, std::span<const std::uint8_t> zlib) {
  SwfWriter w;
  w.u16(id).u8(format).u16(width).u16(height);
  if (format == 3) w.u8(table_size);
  w.bytes(zlib);
  return w.data();
}

}  // namespace vorlux::test
