/*
 * Writes the bodies of SWF tags for test movies: shapes, morphs, bitmaps, fonts, texts, buttons,
 * placements and video. The body functions return bytes without the tag's code and length, which
 * are added when the movie is put together. Outlines come in absolute coordinates; write_records
 * follows the pen and turns them into the relative, bit-packed records that shapes, morphs and
 * glyphs share. Where a format stores a size or offset ahead of the data, the parts are built in
 * writers of their own first and then joined.
 */
#include "movie_fixtures.h"

#include <png.h>

#include <algorithm>
#include <cmath>

namespace vorlux::test {
namespace {

// The count is one byte and 255 is the format's mark for a longer count, so pass at most 254
// fills. Alpha is written from version 3 on and dropped below that.
void write_fill_styles(SwfWriter& w, int version, const std::vector<swf::Rgba>& fills) {
  w.u8(static_cast<std::uint8_t>(fills.size()));
  for (const swf::Rgba& c : fills) {
    w.u8(0x00);
    if (version >= 3) {
      w.rgba(c);
    } else {
      w.rgb(std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b);
    }
  }
}

// A move is measured from the shape's origin, not from the pen as lines and curves are. fill_bits
// must be the width announced ahead of the records, or the reader loses its place.
void write_move(SwfWriter& w, std::int32_t x, std::int32_t y, std::optional<std::uint32_t> fill0, unsigned fill_bits) {
  const unsigned mb = std::max(1u, sb_bits({x, y}));
  // Type 0; flags: new styles, line, fill1, fill0, move-to.
  w.ub(0, 1).ub(0, 1).ub(0, 1).ub(0, 1).ub(fill0 ? 1 : 0, 1).ub(1, 1);
  w.ub(mb, 5).sb(x, mb).sb(y, mb);
  if (fill0) w.ub(*fill0, fill_bits);
}

// The width is stored less 2 in four bits, so n must stay within 2 to 17; a width of 8 is stored
// as 6. Both deltas are written even for a level line.
void write_line(SwfWriter& w, std::int32_t dx, std::int32_t dy) {
  const unsigned n = std::max(2u, sb_bits({dx, dy}));
  w.ub(1, 1).ub(1, 1).ub(n - 2, 4).ub(1, 1).sb(dx, n).sb(dy, n);
}

// The anchor is relative to the control point, not to the pen: from (0, 0) by way of (10, 0) to
// (10, 10) the deltas are (10, 0) and (0, 10).
void write_curve(SwfWriter& w, std::int32_t cdx, std::int32_t cdy, std::int32_t adx, std::int32_t ady) {
  const unsigned n = std::max(2u, sb_bits({cdx, cdy, adx, ady}));
  w.ub(1, 1).ub(0, 1).ub(n - 2, 4).sb(cdx, n).sb(cdy, n).sb(adx, n).sb(ady, n);
}

// Shape records of the outlines (no style arrays), ending with the end record.
void write_records(SwfWriter& w, const std::vector<Outline>& outlines, bool with_fill, unsigned fill_bits) {
  bool first = true;
  for (const Outline& o : outlines) {
    // Only the first move selects fill 1; it stays in force for the outlines after it.
    write_move(w, o.x, o.y, first && with_fill ? std::optional<std::uint32_t>(1) : std::nullopt, fill_bits);
    first = false;
    std::int32_t px = o.x, py = o.y;
    for (const Segment& s : o.segments) {
      if (s.curve) {
        write_curve(w, s.cx - px, s.cy - py, s.x - s.cx, s.y - s.cy);
      } else {
        write_line(w, s.x - px, s.y - py);
      }
      px = s.x;
      py = s.y;
    }
  }
  // Six zero bits are the end mark. The padding after it lets the next part start on a whole byte.
  w.ub(0, 6);
  w.align();
}

swf::Rect bounds_of(const std::vector<Outline>& outlines) {
  swf::Rect r{0, 0, 0, 0};
  bool any = false;
  auto add = [&](std::int32_t x, std::int32_t y) {
    // The first point replaces the zero rectangle, so a shape far from the origin does not stretch
    // its box to (0, 0). Without outlines the box stays zero.
    if (!any) {
      r = {x, x, y, y};
      any = true;
    }
    r.x_min = std::min(r.x_min, x);
    r.x_max = std::max(r.x_max, x);
    r.y_min = std::min(r.y_min, y);
    r.y_max = std::max(r.y_max, y);
  };
  for (const Outline& o : outlines) {
    add(o.x, o.y);
    for (const Segment& s : o.segments) {
      add(s.x, s.y);
      // A control point can lie outside its curve, so the box may be larger than the shape but not
      // smaller.
      if (s.curve) add(s.cx, s.cy);
    }
  }
  return r;
}

// libpng calls this for each piece of output; the io pointer is the vector given to
// png_set_write_fn.
void png_write_to_vector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<ByteVec*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

}  // namespace

Outline rect_outline(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  return Outline{x0, y0, {{x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}};
}

ByteVec shape_body(std::uint16_t id, int version, const std::vector<swf::Rgba>& fills,
                   const std::vector<Outline>& outlines, bool non_zero) {
  SwfWriter w;
  const swf::Rect b = bounds_of(outlines);
  w.u16(id).rect(b);
  // Version 4 adds the edge bounds and a flag byte; non_zero has no effect in other versions.
  if (version == 4) w.rect(b).u8(non_zero ? 0x04 : 0x00);
  write_fill_styles(w, version, fills);
  w.u8(0);  // no line styles
  // Index 0 means no fill, so the largest index equals the fill count: 3 fills need 2 bits, 4 need
  // 3.
  const unsigned fill_bits = fills.empty() ? 0 : std::max(1u, ub_bits(static_cast<std::uint32_t>(fills.size())));
  w.ub(fill_bits, 4).ub(0, 4);
  write_records(w, outlines, !fills.empty(), fill_bits);
  return w.data();
}

ByteVec morph_shape_body(std::uint16_t id, const swf::Rect& start, const swf::Rect& end, swf::Rgba color) {
  SwfWriter starts;
  starts.ub(1, 4).ub(0, 4);
  write_records(starts, {rect_outline(start.x_min, start.y_min, start.x_max, start.y_max)}, true, 1);
  SwfWriter ends;
  // The end edges carry no styles and use those of the start. Both outlines have four lines, so
  // the edges pair up.
  ends.ub(0, 4).ub(0, 4);
  write_records(ends, {rect_outline(end.x_min, end.y_min, end.x_max, end.y_max)}, false, 0);

  SwfWriter styles;
  styles.u8(1).u8(0x00).rgba(color).rgba(color);  // one morph fill
  styles.u8(0);                                   // no morph line styles

  SwfWriter w;
  w.u16(id).rect(start).rect(end);
  // Distance from the end of this field to the end edges: 11 bytes of styles plus the start edges.
  w.u32(static_cast<std::uint32_t>(styles.size() + starts.size()));
  w.bytes(styles.data()).bytes(starts.data()).bytes(ends.data());
  return w.data();
}

ByteVec lossless2_body(std::uint16_t id, std::uint16_t width, std::uint16_t height,
                       const std::vector<std::uint8_t>& rgba) {
  ByteVec argb;
  argb.reserve(rgba.size());
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    argb.push_back(static_cast<std::uint8_t>(a));
    // Colours are stored multiplied by alpha and rounded down: 200 at alpha 128 becomes 200 * 128
    // / 255 = 100.
    for (int c = 0; c < 3; ++c) argb.push_back(static_cast<std::uint8_t>(rgba[i + c] * a / 255));
  }
  SwfWriter w;
  w.u16(id).u8(5).u16(width).u16(height).bytes(zlib_pack(argb));
  return w.data();
}

ByteVec encode_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
  ByteVec out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, and the caller then gets an empty vector.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, png_write_to_vector, nullptr);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y) {
    png_write_row(png, const_cast<png_bytep>(rgba.data() + std::size_t(y) * width * 4));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

ByteVec png_jpeg2_body(std::uint16_t id, std::uint32_t width, std::uint32_t height,
                       const std::vector<std::uint8_t>& rgba) {
  SwfWriter w;
  w.u16(id).bytes(encode_png(width, height, rgba));
  return w.data();
}

ByteVec font_body(std::uint16_t id, int version, const std::vector<FontGlyph>& glyphs,
                  const std::vector<Kerning>& kerning) {
  std::vector<ByteVec> shapes;
  for (const FontGlyph& g : glyphs) {
    SwfWriter s;
    s.ub(1, 4).ub(0, 4);
    write_records(s, g.outlines, !g.outlines.empty(), 1);
    shapes.push_back(s.data());
  }
  // 32-bit offsets, wide codes.
  const std::uint32_t table = static_cast<std::uint32_t>(4 * glyphs.size() + 4);
  SwfWriter offsets;
  // Offsets count from the start of the offset table, which has an entry for each glyph and one
  // for the code table. Two glyphs of 10 and 8 bytes give 12, 22 and, for the codes, 30.
  std::uint32_t at = table;
  for (const ByteVec& s : shapes) {
    offsets.u32(at);
    at += static_cast<std::uint32_t>(s.size());
  }
  offsets.u32(at);  // code table offset

  SwfWriter w;
  w.u16(id);
  w.u8(0x80 | 0x08 | 0x04);  // layout, wide offsets, wide codes
  w.u8(1);                   // language
  const std::string name = "Test";
  w.u8(static_cast<std::uint8_t>(name.size()));
  for (char c : name) w.u8(static_cast<std::uint8_t>(c));
  w.u16(static_cast<std::uint16_t>(glyphs.size()));
  w.bytes(offsets.data());
  for (const ByteVec& s : shapes) w.bytes(s);
  for (const FontGlyph& g : glyphs) w.u16(g.code);
  // Version 3 measures 20 times finer, so 800 becomes 16000. Advances are written as given and
  // must already be in the version's units.
  const std::int32_t unit = version == 3 ? 20 : 1;
  w.u16(static_cast<std::uint16_t>(800 * unit)).u16(static_cast<std::uint16_t>(200 * unit)).i16(0);
  for (const FontGlyph& g : glyphs) w.i16(static_cast<std::int16_t>(g.advance));
  // The boxes are empty but one per glyph must be there, or the kerning count would be read from
  // the wrong place.
  for (std::size_t i = 0; i < glyphs.size(); ++i) w.rect({0, 0, 0, 0});
  w.u16(static_cast<std::uint16_t>(kerning.size()));
  for (const Kerning& k : kerning) w.u16(k.left).u16(k.right).i16(k.adjustment);
  return w.data();
}

ByteVec text_body(std::uint16_t id, int version, const swf::Rect& bounds, std::uint16_t font_id, std::uint16_t height,
                  swf::Rgba color, const std::vector<TextGlyph>& glyphs) {
  std::uint32_t max_index = 0;
  std::int32_t max_adv = 0;
  for (const TextGlyph& g : glyphs) {
    max_index = std::max(max_index, g.index);
    max_adv = std::max(max_adv, std::abs(g.advance));
  }
  // All entries share these two widths, so the largest index and the largest absolute advance set
  // them.
  const unsigned glyph_bits = std::max(1u, ub_bits(max_index));
  const unsigned adv_bits = std::max(2u, sb_bits(max_adv) + 1);
  SwfWriter w;
  w.u16(id)
      .rect(bounds)
      .matrix(swf::Matrix{})
      .u8(static_cast<std::uint8_t>(glyph_bits))
      .u8(static_cast<std::uint8_t>(adv_bits));
  w.u8(0x80 | 0x08 | 0x04);  // record with font and colour
  w.u16(font_id);
  if (version == 2) {
    w.rgba(color);
  } else {
    w.rgb(std::uint32_t(color.r) << 16 | std::uint32_t(color.g) << 8 | color.b);
  }
  w.u16(height);
  w.u8(static_cast<std::uint8_t>(glyphs.size()));
  for (const TextGlyph& g : glyphs) w.ub(g.index, glyph_bits).sb(g.advance, adv_bits);
  w.align();
  w.u8(0);  // end of records
  return w.data();
}

ByteVec edit_text_body(std::uint16_t id, const swf::Rect& bounds, std::uint16_t font_id, std::uint16_t height,
                       swf::Rgba color, const std::string& text) {
  SwfWriter w;
  w.u16(id).rect(bounds);
  w.u8(0x80 | 0x04 | 0x01);  // has text, text colour, font
  w.u8(0x00);
  w.u16(font_id).u16(height).rgba(color);
  // No flag covers this field, so it has to be written; without it the text would be read as the
  // variable name.
  w.cstring("");  // variable name
  w.cstring(text);
  return w.data();
}

ByteVec button2_body(std::uint16_t id, const std::vector<ButtonPartSpec>& parts) {
  SwfWriter w;
  w.u16(id).u8(0).u16(0);
  for (const ButtonPartSpec& p : parts) {
    w.u8(p.up ? 0x01 : 0x02);
    w.u16(p.character_id).u16(p.depth).matrix(p.matrix).cxform(swf::ColorTransform{}, true);
  }
  w.u8(0);
  return w.data();
}

ByteVec place_body(const Place& p) {
  std::uint8_t flags = 0;
  // 0x01 acts on what is already at the depth. Without an id it is changed in place; an id with
  // replace gives 0x03 and swaps the character; an id alone gives 0x02, a new placement.
  if (!p.id || p.replace) flags |= 0x01;
  if (p.id) flags |= 0x02;
  if (p.matrix) flags |= 0x04;
  if (p.cxform) flags |= 0x08;
  if (p.clip_depth) flags |= 0x40;
  SwfWriter w;
  // The optional fields follow in the order of their flag bits, lowest first.
  w.u8(flags).u16(p.depth);
  if (p.id) w.u16(*p.id);
  if (p.matrix) w.matrix(*p.matrix);
  if (p.cxform) w.cxform(*p.cxform, true);
  if (p.clip_depth) w.u16(*p.clip_depth);
  return w.data();
}

ByteVec remove_body(std::uint16_t depth) {
  SwfWriter w;
  w.u16(depth);
  return w.data();
}

ByteVec video_stream_body(std::uint16_t id, std::uint16_t frames, std::uint16_t width, std::uint16_t height,
                          std::uint8_t codec) {
  SwfWriter w;
  w.u16(id).u16(frames).u16(width).u16(height).u8(0).u8(codec);
  return w.data();
}

ByteVec video_frame_body(std::uint16_t stream_id, std::uint16_t frame_num, const std::vector<std::uint8_t>& data) {
  SwfWriter w;
  w.u16(stream_id).u16(frame_num).bytes(data);
  return w.data();
}

// 65536 is 1.0 in the 16.16 fixed point of the scale fields.
swf::Matrix translate(std::int32_t tx, std::int32_t ty) { return swf::Matrix{65536, 0, 0, 65536, tx, ty}; }

swf::Matrix scale_translate(double sx, double sy, std::int32_t tx, std::int32_t ty) {
  return swf::Matrix{static_cast<std::int32_t>(std::lround(sx * 65536)), 0,  0,
                     static_cast<std::int32_t>(std::lround(sy * 65536)), tx, ty};
}

// Alpha is not multiplied into the colours; lossless2_body does that itself.
std::vector<std::uint8_t> solid_rgba(std::uint32_t width, std::uint32_t height, swf::Rgba c) {
  std::vector<std::uint8_t> out(std::size_t(width) * height * 4);
  for (std::size_t i = 0; i < out.size(); i += 4) {
    out[i] = c.r;
    out[i + 1] = c.g;
    out[i + 2] = c.b;
    out[i + 3] = c.a;
  }
  return out;
}

}  // namespace vorlux::test
