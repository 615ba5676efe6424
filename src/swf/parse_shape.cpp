// Styles, shape records, DefineShape 1-4 and DefineMorphShape 1-2.
#include "swf/tag_body.h"
#include "swf/parse_util.h"

namespace vorlux::swf::detail {
namespace {

// Reads the shape structures shared by the tag parsers and builds the DefineShape and
// DefineMorphShape results from them. Styles come first, then bit-packed records that refer to
// them by index, with index widths given just before the records. All helpers advance one
// ByteReader, so call order is the file layout. Style lists and records are charged to the
// ParseContext before they are stored, and failure_text later tells a used-up allowance from short
// or invalid data. The style readers can return true on short data, so their callers must also
// look at r.ok().
constexpr std::uint8_t kExtendedCount = 0xff;

// A value other than 1 or 2 falls back to Pad, so the unused value 3 of the two-bit field is not
// an error. The mappings below treat unlisted values the same way.
SpreadMode spread_of(std::uint32_t v) { return v == 1 ? SpreadMode::Reflect : v == 2 ? SpreadMode::Repeat : SpreadMode::Pad; }
InterpolationMode interpolation_of(std::uint32_t v) {
  return v == 1 ? InterpolationMode::LinearRgb : InterpolationMode::Rgb;
}
CapStyle cap_of(std::uint32_t v) { return v == 1 ? CapStyle::None : v == 2 ? CapStyle::Square : CapStyle::Round; }
JoinStyle join_of(std::uint32_t v) { return v == 1 ? JoinStyle::Bevel : v == 2 ? JoinStyle::Miter : JoinStyle::Round; }

// A byte of 0xff announces a 16-bit count when extended_allowed is set. Otherwise it is an
// ordinary count of 255 and no more bytes are taken.
std::size_t read_count(ByteReader& r, bool extended_allowed) {
  std::size_t n = r.u8();
  if (n == kExtendedCount && extended_allowed) n = r.u16();
  return n;
}

// The head byte packs spread in the top two bits, interpolation in the next two and the record
// count in the low four. For example 0x52 means Reflect, LinearRgb and 2 records. The count cannot
// pass 15, so the resize needs no bound from the remaining data.
bool read_gradient(ByteReader& r, int version, bool focal, Gradient& g) {
  g.matrix = read_matrix(r);
  const std::uint8_t head = r.u8();
  g.spread = spread_of(head >> 6);
  g.interpolation = interpolation_of((head >> 4) & 3);
  const unsigned n = head & 0x0f;
  g.records.resize(n);
  for (auto& rec : g.records) {
    rec.ratio = r.u8();
    rec.color = version >= 3 ? read_rgba(r) : read_rgb(r);
  }
  // The focal point is stored only for focal gradients; reading it for others would shift
  // everything after the fill.
  if (focal) g.focal_point = r.fixed8();
  return r.ok();
}

}  // namespace

// One 5-bit width serves all four coordinates, and the order is x_min, x_max, y_min, y_max. The
// final align skips padding: with a width of 11 the rectangle takes 5 + 44 = 49 bits, so 7 bits
// are skipped to fill 7 bytes.
Rect read_rect(ByteReader& r) {
  r.align();
  const unsigned n = r.ub(5);
  Rect rect;
  rect.x_min = r.sb(n);
  rect.x_max = r.sb(n);
  rect.y_min = r.sb(n);
  rect.y_max = r.sb(n);
  r.align();
  return rect;
}

// The two optional pairs each have a presence flag and their own width, and keep the Matrix
// defaults when absent. The translation has no flag and is read in all cases, though its width may
// be 0.
Matrix read_matrix(ByteReader& r) {
  r.align();
  Matrix m;
  if (r.flag()) {
    const unsigned n = r.ub(5);
    m.a = r.fb(n);
    m.d = r.fb(n);
  }
  if (r.flag()) {
    const unsigned n = r.ub(5);
    m.b = r.fb(n);
    m.c = r.fb(n);
  }
  const unsigned n = r.ub(5);
  m.tx = r.sb(n);
  m.ty = r.sb(n);
  r.align();
  return m;
}

ColorTransform read_cxform(ByteReader& r, bool with_alpha) {
  r.align();
  ColorTransform c;
  // The add flag comes before the multiply flag, but the multiply values come before the add
  // values. The order of these two reads and of the two blocks below must therefore stay opposite.
  const bool has_add = r.flag();
  const bool has_mult = r.flag();
  const unsigned n = r.ub(4);
  auto v = [&] { return static_cast<std::int16_t>(r.sb(n)); };
  if (has_mult) {
    c.r_mult = v();
    c.g_mult = v();
    c.b_mult = v();
    if (with_alpha) c.a_mult = v();
  }
  if (has_add) {
    c.r_add = v();
    c.g_add = v();
    c.b_add = v();
    if (with_alpha) c.a_add = v();
  }
  r.align();
  return c;
}

// Returns false only for an unknown fill type, whose length cannot be known, so reading cannot go
// on after it. Short data in a known type still returns true and shows only in the reader state.
bool read_fill_style(ByteReader& r, int version, FillStyle& f) {
  const std::uint8_t type = r.u8();
  f.type = static_cast<FillStyleType>(type);
  switch (f.type) {
    case FillStyleType::Solid:
      // Alpha is stored from version 3 on. Before that a colour is one byte shorter, so the wrong
      // version would misplace all later fields.
      f.color = version >= 3 ? read_rgba(r) : read_rgb(r);
      break;
    case FillStyleType::LinearGradient:
    case FillStyleType::RadialGradient:
    case FillStyleType::FocalRadialGradient:
      read_gradient(r, version, f.type == FillStyleType::FocalRadialGradient, f.gradient);
      break;
    case FillStyleType::RepeatingBitmap:
    case FillStyleType::ClippedBitmap:
    case FillStyleType::NonSmoothedRepeatingBitmap:
    case FillStyleType::NonSmoothedClippedBitmap:
      f.bitmap_id = r.u16();
      f.bitmap_matrix = read_matrix(r);
      break;
    default:
      return false;
  }
  return true;
}

bool read_fill_styles(ByteReader& r, int version, std::vector<FillStyle>& out, ParseContext& ctx) {
  const std::size_t n = read_count(r, version >= 2);
  // Holds a large count down to what the data could contain: with 10 bytes left, at most 10 / 2 +
  // 1 = 6 slots are reserved whatever n says. The vector can still grow if needed.
  reserve_bounded(out, n, r, 2);
  // Short data ends the loop but gives true, possibly with fewer than n styles.
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    if (!ctx.charge(sizeof(FillStyle))) return false;
    out.emplace_back();
    if (!read_fill_style(r, version, out.back())) return false;
  }
  return true;
}

// Before version 4 a line is only a width and a colour. Version 4 adds two bytes of caps, join and
// flags, then an optional miter limit, then either a full fill or an RGBA colour. Short data
// returns true here as well.
bool read_line_styles(ByteReader& r, int version, std::vector<LineStyle>& out, ParseContext& ctx) {
  const std::size_t n = read_count(r, true);
  reserve_bounded(out, n, r, version >= 4 ? 6 : 5);
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    if (!ctx.charge(sizeof(LineStyle))) return false;
    LineStyle& l = out.emplace_back();
    l.width = r.u16();
    if (version < 4) {
      l.color = version >= 3 ? read_rgba(r) : read_rgb(r);
      continue;
    }
    l.start_cap = cap_of(r.ub(2));
    l.join = join_of(r.ub(2));
    l.has_fill = r.flag();
    l.no_h_scale = r.flag();
    l.no_v_scale = r.flag();
    l.pixel_hinting = r.flag();
    // Five unused bits, which complete the 16 bits of flags together with the fields around them.
    r.ub(5);
    l.no_close = r.flag();
    l.end_cap = cap_of(r.ub(2));
    // Stored only for miter joins, in units of 1/256: 0x0300 is 768 / 256 = 3.0.
    if (l.join == JoinStyle::Miter) l.miter_limit = static_cast<float>(r.u16()) / 256.0f;
    if (l.has_fill) {
      if (!read_fill_style(r, version, l.fill)) return false;
    } else {
      l.color = read_rgba(r);
    }
  }
  return true;
}

// Appends records until the end record and returns true only if that was reached with the reader
// still ok. Running out of data, an unknown fill or a refused charge returns false, and out then
// keeps the records read so far. The index widths are taken by value because new styles can change
// them midway.
bool read_shape_records(ByteReader& r, int version, unsigned fill_bits, unsigned line_bits,
                        std::vector<ShapeRecord>& out, ParseContext& ctx) {
  while (r.ok()) {
    // Charged before the record kind is known, so the end record costs one unit too.
    if (!ctx.charge(sizeof(ShapeRecord))) return false;
    if (!r.flag()) {
      const std::uint32_t flags = r.ub(5);
      // Five zero bits after a zero type flag end the shape. A style change therefore has at least
      // one bit set.
      if (flags == 0) return r.ok();  // end of shape
      StyleChange sc;
      if (flags & 0x01) {
        const unsigned n = r.ub(5);
        sc.move_x = r.sb(n);
        sc.move_y = r.sb(n);
      }
      if (flags & 0x02) sc.fill_style0 = r.ub(fill_bits);
      if (flags & 0x04) sc.fill_style1 = r.ub(fill_bits);
      if (flags & 0x08) sc.line_style = r.ub(line_bits);
      // Version 1 shapes cannot bring new styles, so the bit is ignored there. Glyphs and morph
      // edges are read as version 1 and follow the same rule.
      if ((flags & 0x10) && version >= 2) {
        sc.has_new_styles = true;
        if (!read_fill_styles(r, version, sc.fill_styles, ctx)) return false;
        if (!read_line_styles(r, version, sc.line_styles, ctx)) return false;
        // The new widths apply from the next record on. The indices in this record were already
        // read with the old ones, so this has to stay after them.
        fill_bits = r.ub(4);
        line_bits = r.ub(4);
      }
      out.emplace_back(std::move(sc));
    } else if (r.flag()) {
      // Edge widths are stored less 2: 0 means 2 bits and 15 means 17 bits.
      const unsigned n = r.ub(4) + 2;
      StraightEdge e;
      // The first flag means both deltas are stored. Otherwise a second flag picks vertical (only
      // dy) or horizontal (only dx), and the other delta keeps its default.
      if (r.flag()) {
        e.dx = r.sb(n);
        e.dy = r.sb(n);
      } else if (r.flag()) {
        e.dy = r.sb(n);
      } else {
        e.dx = r.sb(n);
      }
      out.emplace_back(e);
    } else {
      const unsigned n = r.ub(4) + 2;
      CurvedEdge e;
      e.control_dx = r.sb(n);
      e.control_dy = r.sb(n);
      e.anchor_dx = r.sb(n);
      e.anchor_dy = r.sb(n);
      out.emplace_back(e);
    }
  }
  return false;
}

// For shapes without a style list of their own in front, such as glyphs and morph edges: the two
// index widths open the data, on a byte boundary.
bool read_shape(ByteReader& r, int version, std::vector<ShapeRecord>& out, ParseContext& ctx) {
  r.align();
  const unsigned fill_bits = r.ub(4);
  const unsigned line_bits = r.ub(4);
  return read_shape_records(r, version, fill_bits, line_bits, out, ctx);
}

}  // namespace vorlux::swf::detail

namespace vorlux::swf {

using namespace detail;

namespace {
constexpr const char* kBadFill = "Invalid data: Invalid fill style";
constexpr const char* kBadRecord = "Invalid data: Invalid shape record";
}  // namespace

Result<TagData> parse_define_shape(std::uint16_t code, Bytes body, int version, ParseContext& ctx) {
  ByteReader r(body);
  DefineShape s;
  s.version = static_cast<std::uint8_t>(version);
  s.id = r.u16();
  s.shape_bounds = read_rect(r);
  // Versions before 4 store no edge bounds, so the shape bounds stand in for them.
  s.edge_bounds = s.shape_bounds;
  if (version >= 4) {
    s.edge_bounds = read_rect(r);
    const std::uint8_t flags = r.u8();
    s.uses_fill_winding_rule = flags & 0x04;
    s.uses_non_scaling_strokes = flags & 0x02;
    s.uses_scaling_strokes = flags & 0x01;
  }
  if (!read_fill_styles(r, version, s.fill_styles, ctx) || !read_line_styles(r, version, s.line_styles, ctx))
    return tag_error(code, failure_text(ctx, r, kBadFill));
  // Needed although both style reads succeeded, since they also return true on short data. Without
  // it the index widths would be taken from a failed reader.
  if (!r.ok()) return tag_error(code, kShortReadText);
  const unsigned fill_bits = r.ub(4);
  const unsigned line_bits = r.ub(4);
  if (!read_shape_records(r, version, fill_bits, line_bits, s.records, ctx))
    return tag_error(code, failure_text(ctx, r, kBadFill));
  return TagData(std::move(s));
}

namespace {

// Fills the start and end styles in one pass because the file interleaves them: both matrices
// first, then start and end values for each gradient record. Type, bitmap id and record count are
// stored once and shared. Colours carry alpha in both versions. As in read_fill_style, false means
// an unknown type only.
bool read_morph_fill(ByteReader& r, FillStyle& start, FillStyle& end, int version) {
  const std::uint8_t type = r.u8();
  start.type = end.type = static_cast<FillStyleType>(type);
  switch (start.type) {
    case FillStyleType::Solid:
      start.color = read_rgba(r);
      end.color = read_rgba(r);
      return true;
    case FillStyleType::LinearGradient:
    case FillStyleType::RadialGradient:
    case FillStyleType::FocalRadialGradient: {
      start.gradient.matrix = read_matrix(r);
      end.gradient.matrix = read_matrix(r);
      const std::uint8_t head = r.u8();
      // Version 1 takes just the record count from the head byte and leaves spread and
      // interpolation at their defaults.
      if (version >= 2) {
        start.gradient.spread = end.gradient.spread = spread_of(head >> 6);
        start.gradient.interpolation = end.gradient.interpolation = interpolation_of((head >> 4) & 3);
      }
      const unsigned n = head & 0x0f;
      start.gradient.records.resize(n);
      end.gradient.records.resize(n);
      for (unsigned i = 0; i < n; ++i) {
        start.gradient.records[i].ratio = r.u8();
        start.gradient.records[i].color = read_rgba(r);
        end.gradient.records[i].ratio = r.u8();
        end.gradient.records[i].color = read_rgba(r);
      }
      if (start.type == FillStyleType::FocalRadialGradient) {
        start.gradient.focal_point = r.fixed8();
        end.gradient.focal_point = r.fixed8();
      }
      return true;
    }
    case FillStyleType::RepeatingBitmap:
    case FillStyleType::ClippedBitmap:
    case FillStyleType::NonSmoothedRepeatingBitmap:
    case FillStyleType::NonSmoothedClippedBitmap:
      start.bitmap_id = end.bitmap_id = r.u16();
      start.bitmap_matrix = read_matrix(r);
      end.bitmap_matrix = read_matrix(r);
      return true;
  }
  return false;
}

}  // namespace

Result<TagData> parse_define_morph_shape(std::uint16_t code, Bytes body, int version, ParseContext& ctx) {
  ByteReader r(body);
  DefineMorphShape m;
  m.version = static_cast<std::uint8_t>(version);
  m.id = r.u16();
  m.start_bounds = read_rect(r);
  m.end_bounds = read_rect(r);
  if (version >= 2) {
    m.start_edge_bounds = read_rect(r);
    m.end_edge_bounds = read_rect(r);
    const std::uint8_t flags = r.u8();
    m.uses_non_scaling_strokes = flags & 0x02;
    m.uses_scaling_strokes = flags & 0x01;
  } else {
    m.start_edge_bounds = m.start_bounds;
    m.end_edge_bounds = m.end_bounds;
  }
  const std::uint32_t offset = r.u32();
  // The offset counts from the byte after the offset field itself, so the position must be taken
  // here, before the styles are read. With the reader at 40 and an offset of 100, the end edges
  // start at byte 140 of the body.
  const std::size_t end_edges_at = r.pos() + offset;
  std::size_t n = read_count(r, true);
  reserve_bounded(m.start_fill_styles, n, r, 9);
  reserve_bounded(m.end_fill_styles, n, r, 9);
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    // Each step adds a start and an end style, so both are charged at once.
    if (!ctx.charge(2 * sizeof(FillStyle))) return tag_error(code, kTooLargeText);
    if (!read_morph_fill(r, m.start_fill_styles.emplace_back(), m.end_fill_styles.emplace_back(), version))
      return tag_error(code, kBadFill);
  }
  n = read_count(r, true);
  // The smallest morph line is 12 bytes: two 2-byte widths and two 4-byte colours.
  reserve_bounded(m.start_line_styles, n, r, 12);
  reserve_bounded(m.end_line_styles, n, r, 12);
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    if (!ctx.charge(2 * sizeof(LineStyle))) return tag_error(code, kTooLargeText);
    LineStyle& s = m.start_line_styles.emplace_back();
    LineStyle& e = m.end_line_styles.emplace_back();
    s.width = r.u16();
    e.width = r.u16();
    if (version < 2) {
      s.color = read_rgba(r);
      e.color = read_rgba(r);
      continue;
    }
    // From here on the joins, caps and flags are stored once and copied to both ends. Only widths,
    // colours and fill contents can differ between start and end.
    s.start_cap = e.start_cap = cap_of(r.ub(2));
    s.join = e.join = join_of(r.ub(2));
    s.has_fill = e.has_fill = r.flag();
    s.no_h_scale = e.no_h_scale = r.flag();
    s.no_v_scale = e.no_v_scale = r.flag();
    s.pixel_hinting = e.pixel_hinting = r.flag();
    r.ub(5);
    s.no_close = e.no_close = r.flag();
    s.end_cap = e.end_cap = cap_of(r.ub(2));
    if (s.join == JoinStyle::Miter) s.miter_limit = e.miter_limit = static_cast<float>(r.u16()) / 256.0f;
    if (s.has_fill) {
      if (!read_morph_fill(r, s.fill, e.fill, version)) return tag_error(code, kBadFill);
    } else {
      s.color = read_rgba(r);
      e.color = read_rgba(r);
    }
  }
  if (!r.ok()) return tag_error(code, kShortReadText);
  // The start edges follow the styles directly. This reader runs to the end of the body, and the
  // end record is what stops it before the end edges.
  ByteReader start_edges(r.rest());
  if (!read_shape(start_edges, 1, m.start_records, ctx))
    return tag_error(code, failure_text(ctx, start_edges, kBadRecord));
  // The end edges start at the stored offset; an offset outside the tag
  // (some tools write 0) leaves them empty.
  if (end_edges_at < body.size() && offset != 0) {
    ByteReader end_edges(body.subspan(end_edges_at));
    if (!read_shape(end_edges, 1, m.end_records, ctx))
      return tag_error(code, failure_text(ctx, end_edges, kBadRecord));
  }
  return TagData(std::move(m));
}

}  // namespace vorlux::swf
