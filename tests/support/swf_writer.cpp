/*
 * Turns numbers and tag records into SWF bytes for test fixtures. SwfWriter appends to one byte
 * vector, and bit_pos_ tells how much of the last byte is taken, so byte and bit fields can be
 * mixed in one chain. The body functions fill a local writer and return a copy of its bytes;
 * tag_bytes puts a header in front, and SwfBuilder gathers finished tags until build() adds the
 * movie header and packs the rest. The outline helpers sit on top: they turn absolute points into
 * edge deltas for define_shape_body.
 */
#include "support/swf_writer.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

namespace vorlux::test {

unsigned ub_bits(std::uint32_t v) { return v == 0 ? 0 : 32 - static_cast<unsigned>(std::countl_zero(v)); }

unsigned sb_bits(std::int32_t v) {
  if (v == 0) return 0;
  // The complement of a negative value turns its leading ones into zeros, so the bits left plus
  // one sign bit give the narrowest width: 5 needs 3 + 1 = 4, -4 becomes 3 and needs 2 + 1 = 3, -1
  // becomes 0 and needs 1.
  const std::uint32_t mag = v < 0 ? ~static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  return ub_bits(mag) + 1;
}

unsigned sb_bits(std::initializer_list<std::int32_t> values) {
  unsigned n = 0;
  for (auto v : values) n = std::max(n, sb_bits(v));
  return n;
}

SwfWriter& SwfWriter::align() {
  // No padding has to be written: ub() starts each byte as zero, so its unused low bits are
  // already clear. Resetting the position makes the next bit field open a new byte.
  bit_pos_ = 0;
  return *this;
}

SwfWriter& SwfWriter::u8(std::uint8_t v) {
  align();
  out_.push_back(v);
  return *this;
}

SwfWriter& SwfWriter::u16(std::uint16_t v) { return u8(v & 0xff).u8(static_cast<std::uint8_t>(v >> 8)); }

SwfWriter& SwfWriter::u32(std::uint32_t v) {
  return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16));
}

SwfWriter& SwfWriter::f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }

// Rounds to the nearest 1/256, so 1.5 becomes 384 and is stored as 80 01. The value must lie
// between -128 and just under 128 to fit.
SwfWriter& SwfWriter::fixed8(float v) { return i16(static_cast<std::int16_t>(std::lround(v * 256.0f))); }

SwfWriter& SwfWriter::fixed16(double v) { return i32(static_cast<std::int32_t>(std::lround(v * 65536.0))); }

// Seven bits a byte, lowest group first, with the top bit set while more bytes follow: 300 becomes
// AC 02. The loop tests at its end so that zero still writes one byte.
SwfWriter& SwfWriter::encoded_u32(std::uint32_t v) {
  do {
    std::uint8_t b = v & 0x7f;
    v >>= 7;
    if (v) b |= 0x80;
    u8(b);
  } while (v);
  return *this;
}

SwfWriter& SwfWriter::bytes(std::span<const std::uint8_t> b) {
  align();
  out_.insert(out_.end(), b.begin(), b.end());
  return *this;
}

SwfWriter& SwfWriter::cstring(std::string_view s) {
  align();
  out_.insert(out_.end(), s.begin(), s.end());
  out_.push_back(0);
  return *this;
}

SwfWriter& SwfWriter::rgb(std::uint32_t c) {
  return u8(static_cast<std::uint8_t>(c >> 16)).u8(static_cast<std::uint8_t>(c >> 8)).u8(c & 0xff);
}

SwfWriter& SwfWriter::rgba(swf::Rgba c) { return u8(c.r).u8(c.g).u8(c.b).u8(c.a); }

SwfWriter& SwfWriter::ub(std::uint32_t v, unsigned bits) {
  for (unsigned i = bits; i > 0; --i) {
    // A byte is opened only when a bit is about to go into it, so a width of 0 writes nothing and
    // a field ending on a byte boundary leaves no empty byte behind. From an aligned position, 5
    // in 3 bits gives A0 and leaves bit_pos_ at 3.
    if (bit_pos_ == 0) out_.push_back(0);
    const unsigned bit = (v >> (i - 1)) & 1u;
    out_.back() |= static_cast<std::uint8_t>(bit << (7 - bit_pos_));
    bit_pos_ = (bit_pos_ + 1) & 7;
  }
  return *this;
}

SwfWriter& SwfWriter::sb(std::int32_t v, unsigned bits) {
  // Shifting a 32-bit value by 32 is undefined, so the full width gets its mask separately. For
  // narrower fields the mask cuts the sign extension: -2 in 3 bits becomes 6.
  const std::uint32_t mask = bits >= 32 ? ~0u : ((1u << bits) - 1u);
  return ub(static_cast<std::uint32_t>(v) & mask, bits);
}

SwfWriter& SwfWriter::rect(const swf::Rect& r) {
  // The four fields share one width, so the widest value sets it. For 0 to 11000 by 0 to 8000 that
  // is 15 bits, and 5 + 4 * 15 = 65 bits fill 9 bytes after padding.
  const unsigned n = sb_bits({r.x_min, r.x_max, r.y_min, r.y_max});
  ub(n, 5).sb(r.x_min, n).sb(r.x_max, n).sb(r.y_min, n).sb(r.y_max, n);
  return align();
}

SwfWriter& SwfWriter::matrix(const swf::Matrix& m) {
  // 65536 is 1.0 in 16.16 fixed point. The scale pair is left out only when both terms are 1.0, as
  // a reader then assumes; the identity matrix shrinks to two clear flags and a zero width, one
  // byte in all.
  const bool has_scale = m.a != 65536 || m.d != 65536;
  flag(has_scale);
  if (has_scale) {
    // A scale of zero on both axes would give a width of 0; this keeps at least one bit for each
    // term.
    const unsigned n = std::max(1u, sb_bits({m.a, m.d}));
    ub(n, 5).fb(m.a, n).fb(m.d, n);
  }
  const bool has_rotate = m.b != 0 || m.c != 0;
  flag(has_rotate);
  if (has_rotate) {
    const unsigned n = std::max(1u, sb_bits({m.b, m.c}));
    ub(n, 5).fb(m.b, n).fb(m.c, n);
  }
  const unsigned n = sb_bits({m.tx, m.ty});
  ub(n, 5).sb(m.tx, n).sb(m.ty, n);
  return align();
}

SwfWriter& SwfWriter::cxform(const swf::ColorTransform& c, bool with_alpha) {
  // Alpha counts only when it will be written, so an alpha change alone sets no flag in the form
  // without alpha.
  const bool has_add = c.r_add || c.g_add || c.b_add || (with_alpha && c.a_add);
  const bool has_mult =
      c.r_mult != 256 || c.g_mult != 256 || c.b_mult != 256 || (with_alpha && c.a_mult != 256);
  flag(has_add).flag(has_mult);
  // Both groups share one width, stored in 4 bits, so no term may need more than 15. The neutral
  // multiplier 256 already needs 10 bits when its group is written. Without alpha a 0 stands in,
  // which cannot widen the fields.
  unsigned n = 1;
  auto widest = [](std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t w) {
    return std::max({sb_bits(x), sb_bits(y), sb_bits(z), sb_bits(w)});
  };
  if (has_mult) n = std::max(n, widest(c.r_mult, c.g_mult, c.b_mult, with_alpha ? c.a_mult : 0));
  if (has_add) n = std::max(n, widest(c.r_add, c.g_add, c.b_add, with_alpha ? c.a_add : 0));
  ub(n, 4);
  // The add flag comes first, but the multiply terms are written before the add terms.
  if (has_mult) {
    sb(c.r_mult, n).sb(c.g_mult, n).sb(c.b_mult, n);
    if (with_alpha) sb(c.a_mult, n);
  }
  if (has_add) {
    sb(c.r_add, n).sb(c.g_add, n).sb(c.b_add, n);
    if (with_alpha) sb(c.a_add, n);
  }
  return align();
}

// Ends a pending bit field, so bits written after this call start a new byte. The reference is to
// the writer's own buffer and lives only as long as the writer.
const ByteVec& SwfWriter::data() {
  align();
  return out_;
}

ByteVec tag_bytes(std::uint16_t code, std::span<const std::uint8_t> body, bool force_long) {
  SwfWriter w;
  // The low six bits of the header hold the length, and 0x3f there means that a 32-bit length
  // follows. A body of 62 bytes is therefore the longest with a short header. Code 9 with 3 bytes
  // gives 0x0243, stored as 43 02.
  const bool long_form = force_long || body.size() >= 0x3f;
  w.u16(static_cast<std::uint16_t>((code << 6) | (long_form ? 0x3f : body.size())));
  if (long_form) w.u32(static_cast<std::uint32_t>(body.size()));
  w.bytes(body);
  return w.data();
}

ByteVec zlib_pack(std::span<const std::uint8_t> data) {
  // compressBound gives the worst-case size, so the output cannot run out of room. len goes in as
  // the capacity and comes back as the bytes used, which the resize below needs.
  uLongf len = compressBound(static_cast<uLong>(data.size()));
  ByteVec out(len);
  if (compress2(out.data(), &len, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("zlib compress failed");
  out.resize(len);
  return out;
}

ByteVec lzma_alone_pack(std::span<const std::uint8_t> data) {
  lzma_options_lzma opt;
  // lzma_lzma_preset returns true on failure, unlike the calls below that return a status code.
  if (lzma_lzma_preset(&opt, 6)) throw std::runtime_error("lzma preset failed");
  lzma_stream ls = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&ls, &opt) != LZMA_OK) throw std::runtime_error("lzma encoder failed");
  // The whole stream is encoded in one lzma_code call, so the buffer must hold all of it. The
  // extra half and 4096 bytes cover the header and data that does not shrink: 1000 bytes get 5596.
  // Running out of room would end without LZMA_STREAM_END and throw.
  ByteVec out(data.size() + data.size() / 2 + 4096);
  ls.next_in = data.data();
  ls.avail_in = data.size();
  ls.next_out = out.data();
  ls.avail_out = out.size();
  const lzma_ret rc = lzma_code(&ls, LZMA_FINISH);
  const std::size_t used = out.size() - ls.avail_out;
  // The encoder's memory is released before the result is checked, so the throw below does not
  // leak it.
  lzma_end(&ls);
  if (rc != LZMA_STREAM_END) throw std::runtime_error("lzma encode failed");
  out.resize(used);
  return out;
}

SwfBuilder& SwfBuilder::tag(std::uint16_t code, std::span<const std::uint8_t> body, bool force_long) {
  return raw(tag_bytes(code, body, force_long));
}

SwfBuilder& SwfBuilder::raw(std::span<const std::uint8_t> bytes) {
  tags_.insert(tags_.end(), bytes.begin(), bytes.end());
  return *this;
}

SwfBuilder& SwfBuilder::set_background(std::uint32_t rgb) {
  SwfWriter w;
  w.rgb(rgb);
  return tag(swf::TagCode::SetBackgroundColor, w);
}

ByteVec SwfBuilder::body(bool add_end) const {
  SwfWriter w;
  w.rect(stage_).u16(rate_).u16(frames_).bytes(tags_);
  // End has code 0 and no body, so its short header is two zero bytes.
  if (add_end) w.u16(0);
  return w.data();
}

ByteVec SwfBuilder::build(Packing packing, bool add_end) const {
  const ByteVec b = body(add_end);
  // The length counts the 8 header bytes and the unpacked body, whatever the packing.
  const std::uint32_t length = has_declared_ ? declared_ : static_cast<std::uint32_t>(b.size() + 8);
  SwfWriter w;
  const char* sig = packing == Packing::None ? "FWS" : packing == Packing::Zlib ? "CWS" : "ZWS";
  w.u8(static_cast<std::uint8_t>(sig[0])).u8(static_cast<std::uint8_t>(sig[1])).u8(static_cast<std::uint8_t>(sig[2]));
  w.u8(version_).u32(length);
  switch (packing) {
    case Packing::None:
      w.bytes(b);
      break;
    case Packing::Zlib:
      w.bytes(zlib_pack(b));
      break;
    case Packing::Lzma: {
      const ByteVec packed = lzma_alone_pack(b);
      constexpr std::size_t kAloneHeader = 13, kProps = 5;
      // The LZMA-alone header is 5 property bytes and an 8-byte size. The SWF form keeps the
      // properties, drops that size, and puts its own 32-bit count of the data after the
      // properties in front. A packed stream of 113 bytes gives a count of 100 and a file of 8 + 4
      // + 5 + 100 = 117 bytes.
      w.u32(static_cast<std::uint32_t>(packed.size() - kAloneHeader));
      w.bytes(std::span(packed).first(kProps));
      w.bytes(std::span(packed).subspan(kAloneHeader));
      break;
    }
  }
  return w.data();
}

ByteVec define_sprite_body(std::uint16_t id, std::uint16_t frames, std::span<const std::uint8_t> tags) {
  SwfWriter w;
  w.u16(id).u16(frames).bytes(tags);
  return w.data();
}

ByteVec tag_stream(const std::vector<std::pair<swf::TagCode, ByteVec>>& tags) {
  ByteVec out;
  for (const auto& [code, body] : tags) {
    const ByteVec t = tag_bytes(code, body);
    out.insert(out.end(), t.begin(), t.end());
  }
  const ByteVec end = tag_bytes(swf::TagCode::End, ByteVec{});
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

}  // namespace vorlux::test

namespace vorlux::test {
namespace {

void write_color(SwfWriter& w, const swf::Rgba& c, bool alpha) {
  w.u8(c.r).u8(c.g).u8(c.b);
  if (alpha) w.u8(c.a);
}

void write_count(SwfWriter& w, std::size_t n, bool extended) {
  // In the extended form 0xff announces a 16-bit count, so 255 itself has to take that path: it
  // becomes FF FF 00, and 300 becomes FF 2C 01. Without it, 255 still fits in the single byte.
  if (n >= 0xff && extended) {
    w.u8(0xff).u16(static_cast<std::uint16_t>(n));
  } else {
    if (n > 0xff) throw std::invalid_argument("style count does not fit");
    w.u8(static_cast<std::uint8_t>(n));
  }
}

unsigned edge_bits(std::initializer_list<std::int32_t> v) {
  // Edge records store the width less 2 in 4 bits, so it must be 2 to 17. Small deltas are widened
  // to 2 bits; anything outside -65536 to 65535 throws.
  const unsigned n = std::max(2u, sb_bits(v));
  if (n > 17) throw std::invalid_argument("edge delta does not fit");
  return n;
}

}  // namespace

void write_fill_style(SwfWriter& w, const swf::FillStyle& f, int version) {
  using swf::FillStyleType;
  w.u8(static_cast<std::uint8_t>(f.type));
  if (f.type == FillStyleType::Solid) {
    write_color(w, f.color, version >= 3);
  } else if (swf::is_gradient_fill(f.type)) {
    const swf::Gradient& g = f.gradient;
    w.matrix(g.matrix);
    // Spread takes the top two bits, interpolation the next two and the record count the low four,
    // so a gradient may have at most 15 records. Spread 1, interpolation 0 and 3 records give
    // 0x43.
    w.u8(static_cast<std::uint8_t>(static_cast<unsigned>(g.spread) << 6 | static_cast<unsigned>(g.interpolation) << 4 |
                                   (g.records.size() & 0x0f)));
    for (const auto& r : g.records) {
      w.u8(r.ratio);
      write_color(w, r.color, version >= 3);
    }
    if (f.type == FillStyleType::FocalRadialGradient) w.fixed8(g.focal_point);
  } else {
    // Any type that is neither solid nor a gradient is written as a bitmap fill.
    w.u16(f.bitmap_id).matrix(f.bitmap_matrix);
  }
}

void write_line_style(SwfWriter& w, const swf::LineStyle& l, int version) {
  w.u16(l.width);
  if (version < 4) {
    write_color(w, l.color, version >= 3);
    return;
  }
  // The caps, join, flags and five zero bits add up to exactly 16 bits, so the byte fields after
  // them follow without padding.
  w.ub(static_cast<std::uint32_t>(l.start_cap), 2).ub(static_cast<std::uint32_t>(l.join), 2);
  w.flag(l.has_fill).flag(l.no_h_scale).flag(l.no_v_scale).flag(l.pixel_hinting).ub(0, 5).flag(l.no_close);
  w.ub(static_cast<std::uint32_t>(l.end_cap), 2);
  if (l.join == swf::JoinStyle::Miter) w.u16(static_cast<std::uint16_t>(std::lround(l.miter_limit * 256.0f)));
  if (l.has_fill) write_fill_style(w, l.fill, version);
  else write_color(w, l.color, true);
}

void write_styles(SwfWriter& w, const std::vector<swf::FillStyle>& fills, const std::vector<swf::LineStyle>& lines,
                  int version) {
  write_count(w, fills.size(), version >= 2);
  for (const auto& f : fills) write_fill_style(w, f, version);
  write_count(w, lines.size(), true);
  for (const auto& l : lines) write_line_style(w, l, version);
}

void write_shape_records(SwfWriter& w, const std::vector<swf::ShapeRecord>& records, std::size_t fill_count,
                         std::size_t line_count, int version) {
  // Index 0 means no style, so the width must hold 0 up to the count itself: 3 fills need 2 bits,
  // 4 need 3.
  unsigned fill_bits = ub_bits(static_cast<std::uint32_t>(fill_count));
  unsigned line_bits = ub_bits(static_cast<std::uint32_t>(line_count));
  w.ub(fill_bits, 4).ub(line_bits, 4);
  for (const auto& rec : records) {
    if (const auto* s = std::get_if<swf::StyleChange>(&rec)) {
      // A style change must set at least one of these flags. With none, its type bit and five
      // flags are six zeros, the same as the end record, and a reader would stop there.
      const std::uint32_t flags = (s->move_x ? 0x01 : 0) | (s->fill_style0 ? 0x02 : 0) | (s->fill_style1 ? 0x04 : 0) |
                                  (s->line_style ? 0x08 : 0) | (s->has_new_styles ? 0x10 : 0);
      w.ub(0, 1).ub(flags, 5);
      if (s->move_x) {
        const unsigned n = sb_bits({*s->move_x, s->move_y});
        w.ub(n, 5).sb(*s->move_x, n).sb(s->move_y, n);
      }
      // These indexes use the widths in force before this record, even when it also brings new
      // styles. The new widths apply only from the next record on, so they are replaced after the
      // new lists are written.
      if (s->fill_style0) w.ub(*s->fill_style0, fill_bits);
      if (s->fill_style1) w.ub(*s->fill_style1, fill_bits);
      if (s->line_style) w.ub(*s->line_style, line_bits);
      if (s->has_new_styles) {
        write_styles(w, s->fill_styles, s->line_styles, version);
        fill_bits = ub_bits(static_cast<std::uint32_t>(s->fill_styles.size()));
        line_bits = ub_bits(static_cast<std::uint32_t>(s->line_styles.size()));
        w.ub(fill_bits, 4).ub(line_bits, 4);
      }
    } else if (const auto* e = std::get_if<swf::StraightEdge>(&rec)) {
      const unsigned n = edge_bits({e->dx, e->dy});
      w.ub(3, 2).ub(n - 2, 4);
      // Only a slanted edge stores both deltas; otherwise a second flag tells vertical from
      // horizontal. An edge of 100 by 0 takes 2 + 4 + 2 + 8 = 16 bits. An edge with no length goes
      // out as vertical with a delta of 0.
      if (e->dx != 0 && e->dy != 0) w.flag(true).sb(e->dx, n).sb(e->dy, n);
      else if (e->dx == 0) w.flag(false).flag(true).sb(e->dy, n);
      else w.flag(false).flag(false).sb(e->dx, n);
    } else {
      const auto& c = std::get<swf::CurvedEdge>(rec);
      const unsigned n = edge_bits({c.control_dx, c.control_dy, c.anchor_dx, c.anchor_dy});
      w.ub(2, 2).ub(n - 2, 4).sb(c.control_dx, n).sb(c.control_dy, n).sb(c.anchor_dx, n).sb(c.anchor_dy, n);
    }
  }
  w.ub(0, 6);
  w.align();
}

ByteVec define_shape_body(const swf::DefineShape& s) {
  SwfWriter w;
  w.u16(s.id).rect(s.shape_bounds);
  if (s.version >= 4) {
    w.rect(s.edge_bounds);
    w.u8(static_cast<std::uint8_t>((s.uses_fill_winding_rule ? 0x04 : 0) | (s.uses_non_scaling_strokes ? 0x02 : 0) |
                                   (s.uses_scaling_strokes ? 0x01 : 0)));
  }
  write_styles(w, s.fill_styles, s.line_styles, s.version);
  write_shape_records(w, s.records, s.fill_styles.size(), s.line_styles.size(), s.version);
  return w.data();
}

ByteVec place_object_body(const swf::PlaceObject& p) {
  SwfWriter w;
  // Each flag promises a field further down, so its condition must match the one that writes the
  // field. The fields carry no marks of their own, and their order is fixed.
  const std::uint8_t f1 = static_cast<std::uint8_t>(
      (!p.clip_actions.empty() ? 0x80 : 0) | (p.clip_depth ? 0x40 : 0) | (p.name ? 0x20 : 0) | (p.ratio ? 0x10 : 0) |
      (p.color_transform ? 0x08 : 0) | (p.matrix ? 0x04 : 0) | (p.character_id ? 0x02 : 0) | (p.is_move ? 0x01 : 0));
  w.u8(f1);
  if (p.version >= 3) {
    // For visibility the flag tells only that the byte is present, so an object set to hidden has
    // the flag set and a byte of 0.
    w.u8(static_cast<std::uint8_t>((p.background_color ? 0x40 : 0) | (p.visible ? 0x20 : 0) |
                                   (p.class_name ? 0x08 : 0) | (p.bitmap_cache ? 0x04 : 0) | (p.blend_mode ? 0x02 : 0) |
                                   (!p.filters.empty() ? 0x01 : 0)));
  }
  w.u16(p.depth);
  if (p.version >= 3 && p.class_name) w.cstring(*p.class_name);
  if (p.character_id) w.u16(*p.character_id);
  if (p.matrix) w.matrix(*p.matrix);
  if (p.color_transform) w.cxform(*p.color_transform, true);
  if (p.ratio) w.u16(*p.ratio);
  if (p.name) w.cstring(*p.name);
  if (p.clip_depth) w.u16(*p.clip_depth);
  if (p.version >= 3) {
    if (!p.filters.empty()) {
      w.u8(static_cast<std::uint8_t>(p.filters.size()));
      for (const auto& f : p.filters) w.u8(f.type).bytes(f.data);
    }
    if (p.blend_mode) w.u8(static_cast<std::uint8_t>(*p.blend_mode));
    if (p.bitmap_cache) w.u8(*p.bitmap_cache);
    if (p.visible) w.u8(*p.visible ? 1 : 0);
    if (p.background_color) w.rgba(*p.background_color);
  }
  w.bytes(p.clip_actions);
  return w.data();
}

Outline rect_outline(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  return Outline{x0, y0, {{x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}};
}

swf::Rect outline_bounds(const std::vector<Outline>& outlines) {
  swf::Rect r{0, 0, 0, 0};
  bool any = false;
  auto add = [&](std::int32_t x, std::int32_t y) {
    // The first point replaces the zero rectangle instead of extending it, so the origin is not
    // drawn in: points (100, 100) and (200, 300) give 100 to 200 by 100 to 300.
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
      // A quadratic curve stays inside the triangle of its start, control and end points, so the
      // bounds hold the curve but may be larger than it.
      if (s.curve) add(s.cx, s.cy);
    }
  }
  return r;
}

std::vector<swf::ShapeRecord> outline_records(const std::vector<Outline>& outlines, std::optional<std::uint32_t> fill0) {
  std::vector<swf::ShapeRecord> out;
  bool first = true;
  for (const Outline& o : outlines) {
    swf::StyleChange move;
    move.move_x = o.x;
    move.move_y = o.y;
    // A chosen fill stays in force across later moves, so setting it once covers the remaining
    // outlines.
    if (first) move.fill_style0 = fill0;
    first = false;
    out.emplace_back(std::move(move));
    std::int32_t px = o.x, py = o.y;
    for (const Segment& s : o.segments) {
      if (s.curve) {
        // The control point is relative to the pen and the end point relative to the control
        // point. From (0, 0) by way of (50, 0) to (50, 50) the deltas are 50, 0, 0, 50.
        out.emplace_back(swf::CurvedEdge{s.cx - px, s.cy - py, s.x - s.cx, s.y - s.cy});
      } else {
        out.emplace_back(swf::StraightEdge{s.x - px, s.y - py});
      }
      px = s.x;
      py = s.y;
    }
  }
  return out;
}

ByteVec shape_body(std::uint16_t id, int version, const std::vector<swf::Rgba>& fills,
                   const std::vector<Outline>& outlines, bool non_zero) {
  swf::DefineShape s;
  s.id = id;
  s.version = static_cast<std::uint8_t>(version);
  // The shape has no line styles, so no stroke reaches past the edges and both bounds are the
  // same.
  s.shape_bounds = s.edge_bounds = outline_bounds(outlines);
  s.uses_fill_winding_rule = non_zero;
  for (const swf::Rgba& c : fills) {
    swf::FillStyle f;
    f.type = swf::FillStyleType::Solid;
    f.color = c;
    s.fill_styles.push_back(f);
  }
  s.records = outline_records(outlines, fills.empty() ? std::nullopt : std::optional<std::uint32_t>(1));
  return define_shape_body(s);
}

ByteVec rect_shape_body(std::uint16_t id, const swf::Rect& r, std::uint32_t rgb) {
  const swf::Rgba color{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                        static_cast<std::uint8_t>(rgb), 255};
  return shape_body(id, 1, {color}, {rect_outline(r.x_min, r.y_min, r.x_max, r.y_max)});
}

ByteVec place_body(const Place& p) {
  swf::PlaceObject o;
  o.version = 2;
  o.depth = p.depth;
  // An id alone places a new character, an id with replace sets both the move and the character
  // flag, and no id sets the move flag alone.
  o.is_move = !p.id || p.replace;
  o.character_id = p.id;
  o.matrix = p.matrix;
  o.color_transform = p.cxform;
  o.clip_depth = p.clip_depth;
  return place_object_body(o);
}

ByteVec place_object2_body(std::uint16_t depth, std::uint16_t id, const swf::Matrix* m) {
  Place p;
  p.depth = depth;
  p.id = id;
  if (m) p.matrix = *m;
  return place_body(p);
}

ByteVec remove_object2_body(std::uint16_t depth) {
  SwfWriter w;
  w.u16(depth);
  return w.data();
}

swf::Matrix translate(std::int32_t tx, std::int32_t ty) { return swf::Matrix{65536, 0, 0, 65536, tx, ty}; }

swf::Matrix scale_translate(double sx, double sy, std::int32_t tx, std::int32_t ty) {
  // Rounds to the nearest 1/65536: a factor of 1.5 becomes 98304.
  return swf::Matrix{static_cast<std::int32_t>(std::lround(sx * 65536)), 0,  0,
                     static_cast<std::int32_t>(std::lround(sy * 65536)), tx, ty};
}

}  // namespace vorlux::test
