// Test-only SWF writer: builds tag bodies and whole movies byte by byte, so a
// test can make exactly the fixture it needs.
//
//   using namespace vorlux::test;
//   SwfBuilder movie;                       // FWS, version 10, 550x400, 24 fps
//   movie.frames(2).set_background(0x336699);
//   SwfWriter shape;                        // a tag body
//   shape.u16(1).rect({0, 2000, 0, 2000});
//   ...
//   movie.tag(vorlux::swf::TagCode::DefineShape, shape).show_frame().show_frame();
//   std::vector<std::uint8_t> bytes = movie.build(Packing::Zlib);  // End added
//
// SwfWriter mixes byte fields (little-endian, always byte-aligned: a pending
// bit field is padded with zeros first) and bit fields (most significant bit
// first), as the SWF format does. Not thread-safe; one writer per thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "swf/tag_codes.h"
#include "swf/tags.h"
#include "swf/types.h"

namespace vorlux::test {

using ByteVec = std::vector<std::uint8_t>;

// Bits needed to hold v as an unsigned / two's-complement signed bit field.
unsigned ub_bits(std::uint32_t v);
unsigned sb_bits(std::int32_t v);
unsigned sb_bits(std::initializer_list<std::int32_t> values);

class SwfWriter {
 public:
  SwfWriter& u8(std::uint8_t v);
  SwfWriter& u16(std::uint16_t v);
  SwfWriter& u32(std::uint32_t v);
  SwfWriter& i16(std::int16_t v) { return u16(static_cast<std::uint16_t>(v)); }
  SwfWriter& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  SwfWriter& f32(float v);
  SwfWriter& fixed8(float v);    // signed 8.8
  SwfWriter& fixed16(double v);  // signed 16.16
  SwfWriter& encoded_u32(std::uint32_t v);
  SwfWriter& bytes(std::span<const std::uint8_t> b);
  SwfWriter& bytes(std::initializer_list<std::uint8_t> b) { return bytes(std::span(b.begin(), b.size())); }
  SwfWriter& cstring(std::string_view s);  // with its terminating NUL
  SwfWriter& rgb(std::uint32_t rgb);       // 0xRRGGBB
  SwfWriter& rgba(swf::Rgba c);

  // Bit fields. align() pads the current byte with zero bits.
  SwfWriter& ub(std::uint32_t v, unsigned bits);
  SwfWriter& sb(std::int32_t v, unsigned bits);
  SwfWriter& fb(std::int32_t v, unsigned bits) { return sb(v, bits); }
  SwfWriter& flag(bool v) { return ub(v ? 1 : 0, 1); }
  SwfWriter& align();

  // Structures, each aligned at its end. The smallest field width is used.
  SwfWriter& rect(const swf::Rect& r);
  SwfWriter& matrix(const swf::Matrix& m);
  // CXFORM (with_alpha false) or CXFORMWITHALPHA; terms equal to the neutral
  // ones are left out when all of their group are.
  SwfWriter& cxform(const swf::ColorTransform& c, bool with_alpha);

  // The bytes so far (a pending bit field padded).
  const ByteVec& data();
  std::size_t size() const { return out_.size(); }
  operator std::span<const std::uint8_t>() { return data(); }

 private:
  ByteVec out_;
  unsigned bit_pos_ = 0;  // bits used in out_.back() (0 = aligned)
};

// A whole tag: short header when the body is under 63 bytes (unless
// force_long), else the long form.
ByteVec tag_bytes(std::uint16_t code, std::span<const std::uint8_t> body, bool force_long = false);
inline ByteVec tag_bytes(swf::TagCode code, std::span<const std::uint8_t> body, bool force_long = false) {
  return tag_bytes(static_cast<std::uint16_t>(code), body, force_long);
}

enum class Packing { None, Zlib, Lzma };

// zlib stream of data; LZMA-alone stream (5 property bytes, 8 size bytes
// "unknown", data with end marker).
ByteVec zlib_pack(std::span<const std::uint8_t> data);
ByteVec lzma_alone_pack(std::span<const std::uint8_t> data);

// A movie: header fields, then tags in the order added.
class SwfBuilder {
 public:
  SwfBuilder& version(std::uint8_t v) { version_ = v; return *this; }
  SwfBuilder& stage(const swf::Rect& twips) { stage_ = twips; return *this; }
  SwfBuilder& frame_rate(std::uint16_t fixed8_8) { rate_ = fixed8_8; return *this; }
  SwfBuilder& frames(std::uint16_t n) { frames_ = n; return *this; }
  // Appends a tag with the given body.
  SwfBuilder& tag(std::uint16_t code, std::span<const std::uint8_t> body, bool force_long = false);
  SwfBuilder& tag(swf::TagCode code, std::span<const std::uint8_t> body, bool force_long = false) {
    return tag(static_cast<std::uint16_t>(code), body, force_long);
  }
  SwfBuilder& tag(swf::TagCode code) { return tag(code, {}); }
  // Appends bytes as they are (e.g. a hand-made damaged tag).
  SwfBuilder& raw(std::span<const std::uint8_t> bytes);
  SwfBuilder& show_frame() { return tag(swf::TagCode::ShowFrame); }
  SwfBuilder& set_background(std::uint32_t rgb);

  // The body after the 8-byte header: RECT, rate, count, tags, and an End
  // tag when add_end. The file-length field holds the true length unless
  // declared_length is set.
  ByteVec body(bool add_end = true) const;
  ByteVec build(Packing packing = Packing::None, bool add_end = true) const;
  SwfBuilder& declared_length(std::uint32_t n) { declared_ = n; has_declared_ = true; return *this; }

 private:
  std::uint8_t version_ = 10;
  swf::Rect stage_{0, 11000, 0, 8000};
  std::uint16_t rate_ = 0x1800;
  std::uint16_t frames_ = 1;
  ByteVec tags_;
  std::uint32_t declared_ = 0;
  bool has_declared_ = false;
};

// Tag bodies from the parser's own records, so a test states what it wants
// as data: the writer picks the field widths. version is the DefineShape
// version (1 to 4) that decides colour and line-style forms. Edges must fit
// the format (straight and curved deltas within 17-bit fields).
void write_fill_style(SwfWriter& w, const swf::FillStyle& f, int version);
void write_line_style(SwfWriter& w, const swf::LineStyle& l, int version);
void write_styles(SwfWriter& w, const std::vector<swf::FillStyle>& fills,
                  const std::vector<swf::LineStyle>& lines, int version);
// Records and the end record; fill and line index widths follow the style
// counts given, and those of each style change with new styles.
void write_shape_records(SwfWriter& w, const std::vector<swf::ShapeRecord>& records, std::size_t fill_count,
                         std::size_t line_count, int version);
// DefineShape 1 to 4 body (s.version decides).
ByteVec define_shape_body(const swf::DefineShape& s);
// PlaceObject2 or PlaceObject3 body (p.version 2 or 3); filters as stored.
ByteVec place_object_body(const swf::PlaceObject& p);

// Outlines in absolute coordinates, for stating shapes as points rather
// than edge deltas. One closed outline: a start point and segments to
// absolute end points.
struct Segment {
  std::int32_t x = 0, y = 0;  // end point
  bool curve = false;
  std::int32_t cx = 0, cy = 0;  // control point of a curve
};

struct Outline {
  std::int32_t x = 0, y = 0;
  std::vector<Segment> segments;
};

// An axis-aligned rectangle outline from (x0, y0) through (x1, y0), (x1, y1), (x0, y1).
Outline rect_outline(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
// The smallest rectangle holding every point of the outlines (control
// points too); all zero without points.
swf::Rect outline_bounds(const std::vector<Outline>& outlines);
// Shape records of the outlines: a move per outline, then its edges. When
// fill0 is given, the first move also sets fill style 0 to it.
std::vector<swf::ShapeRecord> outline_records(const std::vector<Outline>& outlines,
                                              std::optional<std::uint32_t> fill0 = std::nullopt);

// Tag bodies most tests need.
ByteVec define_sprite_body(std::uint16_t id, std::uint16_t frames, std::span<const std::uint8_t> tags);
// A sprite's tag stream: the tags in order, then End.
ByteVec tag_stream(const std::vector<std::pair<swf::TagCode, ByteVec>>& tags);
// DefineShape (version 1 to 4) body with solid fills (alpha dropped for
// versions 1 and 2), no line styles, bounds from the outlines. The outlines
// use fill style 1; without fills the shape has none. non_zero sets
// DefineShape4's winding flag.
ByteVec shape_body(std::uint16_t id, int version, const std::vector<swf::Rgba>& fills,
                   const std::vector<Outline>& outlines, bool non_zero = false);
// DefineShape (1) body: a filled rectangle with one solid fill, no line.
ByteVec rect_shape_body(std::uint16_t id, const swf::Rect& r, std::uint32_t rgb);
// PlaceObject2 body placing id at depth with an optional matrix.
ByteVec place_object2_body(std::uint16_t depth, std::uint16_t id, const swf::Matrix* m = nullptr);

// PlaceObject2 fields as a test usually states them.
struct Place {
  std::uint16_t depth = 0;
  std::optional<std::uint16_t> id;  // absent: modify the item at depth
  std::optional<swf::Matrix> matrix;
  std::optional<swf::ColorTransform> cxform;
  std::optional<std::uint16_t> clip_depth;
  bool replace = false;  // with id: Replace instead of Place
};
ByteVec place_body(const Place& p);
// RemoveObject2 body.
ByteVec remove_object2_body(std::uint16_t depth);

// Matrices: translation in twips, scale as a factor.
swf::Matrix translate(std::int32_t tx, std::int32_t ty);
swf::Matrix scale_translate(double sx, double sy, std::int32_t tx, std::int32_t ty);

}  // namespace vorlux::test
