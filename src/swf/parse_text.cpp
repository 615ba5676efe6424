// DefineFont 1-4, DefineFontInfo 1-2, DefineText 1-2 and DefineEditText.
#include "swf/parse_util.h"
#include "swf/tag_body.h"

namespace vorlux::swf {

using namespace detail;

namespace {

// Parses fonts, font code tables, static text and edit text. Fonts are the only ones that jump
// about: an offset table leads to glyph outlines, each read by read_glyph through its own
// ByteReader, and in later versions to a code table with optional layout after it. The other tags
// are read front to back, with flag bits telling which optional fields are present. Glyph and text
// record storage is charged to the ParseContext before it is allocated, and short data is reported
// before a result is returned.
constexpr const char* kBadGlyph = "Invalid data: Invalid glyph shape";

// Reads a glyph outline starting at offset within the glyph data.
// Reads a glyph outline starting at offset within the glyph data; on
// failure, the text to report.
const char* read_glyph(Bytes data, std::size_t offset, std::vector<ShapeRecord>& out, ParseContext& ctx) {
  // An offset equal to the size is allowed and gives an empty glyph. Only one beyond the end is an
  // error, and subspan must not be called with it.
  if (offset > data.size()) return kShortReadText;
  ByteReader g(data.subspan(offset));
  if (g.at_end()) return nullptr;  // an empty glyph (space)
  if (read_shape(g, 1, out, ctx)) return nullptr;
  return failure_text(ctx, g, kBadGlyph);
}

}  // namespace

Result<TagData> parse_define_font(std::uint16_t code, Bytes body, int version, ParseContext& ctx) {
  ByteReader r(body);
  DefineFont f;
  f.version = static_cast<std::uint8_t>(version);
  f.id = r.u16();
  if (!r.ok()) return tag_error(code, kShortReadText);
  if (version == 1) {
    // Offset table: the first offset tells the glyph count.
    const Bytes table = r.rest();
    // A body with nothing after the id is a font without glyphs, not an error.
    if (table.size() < 2) return TagData(std::move(f));
    ByteReader t(table);
    const std::size_t first = t.u16();
    // The first offset is the table's own size: two bytes per glyph.
    if (first % 2 != 0) return tag_error(code, "Invalid data: Invalid glyph offset table");
    // For example a first offset of 6 means 3 glyphs, with the first outline right after the
    // 6-byte table.
    const std::size_t count = first / 2;
    if (count == 0) return TagData(std::move(f));
    std::vector<std::size_t> offsets;
    reserve_bounded(offsets, count, t, 2);
    // The first entry was already consumed to find the count, so it is put back by hand and the
    // loop starts at 1.
    offsets.push_back(count * 2);
    for (std::size_t i = 1; i < count && t.ok(); ++i) offsets.push_back(t.u16());
    if (!t.ok()) return tag_error(code, kShortReadText);
    if (!ctx.charge(offsets.size() * sizeof(Glyph))) return tag_error(code, kTooLargeText);
    f.glyphs.resize(offsets.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      // An outline may run to the end of the table data, since nothing here cuts it at the next
      // offset. Its own end record stops it.
      if (const char* err = read_glyph(table, offsets[i], f.glyphs[i].records, ctx)) return tag_error(code, err);
    }
    return TagData(std::move(f));
  }

  // From version 2 on the header is flags, language, name and glyph count, then the offset table.
  const std::uint8_t flags = r.u8();
  const bool has_layout = flags & 0x80;
  f.is_shift_jis = flags & 0x40;
  f.is_small_text = flags & 0x20;
  f.is_ansi = flags & 0x10;
  const bool wide_offsets = flags & 0x08;
  f.wide_codes = flags & 0x04;
  f.is_italic = flags & 0x02;
  f.is_bold = flags & 0x01;
  f.language = r.u8();
  const std::uint8_t name_len = r.u8();
  const Bytes name = r.bytes(name_len);
  // A view into the body. Trailing zero bytes are trimmed next, as the stored length may include a
  // terminator.
  f.name = std::string_view(reinterpret_cast<const char*>(name.data()), name.size());
  while (!f.name.empty() && f.name.back() == '\0') f.name.remove_suffix(1);
  const std::size_t count = r.u16();
  if (!r.ok()) return tag_error(code, kShortReadText);

  // Offsets are relative to the start of the offset table.
  const std::size_t table_start = r.pos();
  // With 3 glyphs and 2-byte entries, the offsets fill bytes 0 to 5 of this span and the code
  // table offset bytes 6 and 7, so an outline right after them has offset 8.
  const Bytes table = body.subspan(table_start);
  const std::size_t offset_bytes = wide_offsets ? 4 : 2;
  std::vector<std::size_t> offsets;
  reserve_bounded(offsets, count, r, offset_bytes);
  for (std::size_t i = 0; i < count && r.ok(); ++i) offsets.push_back(wide_offsets ? r.u32() : r.u16());
  // A font without glyphs may end without a code table offset.
  std::size_t code_table = r.pos() - table_start;
  if (count > 0 || r.remaining() >= offset_bytes) code_table = wide_offsets ? r.u32() : r.u16();
  // Must come before the glyph loop: a short table leaves fewer offsets than count, and offsets[i]
  // would then be out of range.
  if (!r.ok()) return tag_error(code, kShortReadText);

  if (!ctx.charge(count * sizeof(Glyph))) return tag_error(code, kTooLargeText);
  f.glyphs.resize(count);
  // Ends the outlines where the code table begins, so that a glyph cannot read codes as shape
  // data. The min keeps first within range when the code table offset is too large.
  const Bytes glyph_data = table.first(std::min(code_table, table.size()));
  for (std::size_t i = 0; i < count; ++i) {
    if (const char* err = read_glyph(glyph_data, offsets[i], f.glyphs[i].records, ctx)) return tag_error(code, err);
  }
  if (count == 0 && !has_layout) return TagData(std::move(f));

  ByteReader rest(code_table <= table.size() ? table.subspan(code_table) : Bytes{});
  // An offset past the table counts as short data even where no glyph code would be read, for
  // instance in a font with layout but no glyphs.
  if (code_table > table.size()) rest.fail();
  // Codes, advances and bounds are three separate runs, each covering all glyphs, not one group
  // per glyph. The loops over f.glyphs cannot be merged.
  for (auto& g : f.glyphs) g.code = f.wide_codes ? rest.u16() : rest.u8();
  if (has_layout) {
    FontLayout layout;
    layout.ascent = rest.u16();
    layout.descent = rest.u16();
    layout.leading = rest.i16();
    for (auto& g : f.glyphs) g.advance = rest.i16();
    for (auto& g : f.glyphs) {
      if (!rest.ok()) break;
      g.bounds = read_rect(rest);
    }
    const std::size_t kerning = rest.u16();
    // A pair is two codes and a 2-byte adjustment: 6 bytes with wide codes, 4 with narrow ones.
    reserve_bounded(layout.kerning, kerning, rest, f.wide_codes ? 6 : 4);
    for (std::size_t i = 0; i < kerning && rest.ok(); ++i) {
      KerningRecord k;
      k.left_code = f.wide_codes ? rest.u16() : rest.u8();
      k.right_code = f.wide_codes ? rest.u16() : rest.u8();
      k.adjustment = rest.i16();
      layout.kerning.push_back(k);
    }
    f.layout = std::move(layout);
  }
  // Covers all reads since the code table; the loops above only stop early and leave the error to
  // this test.
  if (!rest.ok()) return tag_error(code, kShortReadText);
  return TagData(std::move(f));
}

Result<TagData> parse_define_font4(std::uint16_t code, Bytes body) {
  ByteReader r(body);
  DefineFont4 f;
  f.id = r.u16();
  const std::uint8_t flags = r.u8();
  f.has_font_data = flags & 0x04;
  f.is_italic = flags & 0x02;
  f.is_bold = flags & 0x01;
  f.name = r.cstring();
  f.data = r.rest();
  if (!r.ok()) return tag_error(code, kShortReadText);
  return TagData(std::move(f));
}

Result<TagData> parse_define_font_info(std::uint16_t code, Bytes body, int version) {
  ByteReader r(body);
  DefineFontInfo f;
  f.version = static_cast<std::uint8_t>(version);
  f.id = r.u16();
  // The length byte is read first and then that many bytes of name, with no terminator needed.
  f.name = r.fixed_string(r.u8());
  const std::uint8_t flags = r.u8();
  f.is_small_text = flags & 0x20;
  f.is_shift_jis = flags & 0x10;
  f.is_ansi = flags & 0x08;
  f.is_italic = flags & 0x04;
  f.is_bold = flags & 0x02;
  f.wide_codes = flags & 0x01;
  if (version >= 2) f.language = r.u8();
  if (!r.ok()) return tag_error(code, kShortReadText);
  // No count is stored, so the codes fill the rest of the tag. With wide codes an odd last byte is
  // left over: 9 bytes give 4 codes.
  const std::size_t n = f.wide_codes ? r.remaining() / 2 : r.remaining();
  f.codes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) f.codes.push_back(f.wide_codes ? r.u16() : r.u8());
  return TagData(std::move(f));
}

Result<TagData> parse_define_text(std::uint16_t code, Bytes body, int version, ParseContext& ctx) {
  ByteReader r(body);
  DefineText t;
  t.version = static_cast<std::uint8_t>(version);
  t.id = r.u16();
  t.bounds = read_rect(r);
  t.matrix = read_matrix(r);
  const unsigned glyph_bits = r.u8();
  const unsigned advance_bits = r.u8();
  if (!r.ok()) return tag_error(code, kShortReadText);
  // One width pair serves all records of the tag, so it is checked once here, before any glyph is
  // read. A width of 0 is allowed.
  if (glyph_bits > 32 || advance_bits > 32) return tag_error(code, "Invalid data: Invalid glyph bit width");
  // Records until a zero flags byte; a list that runs to the end of the tag
  // without one ends there.
  while (r.ok() && !r.at_end()) {
    const std::uint8_t flags = r.u8();
    if (flags == 0) break;
    TextRecord& rec = t.records.emplace_back();
    // One bit announces both the font id and the height, but they are not adjacent: colour and
    // offsets lie between them. That is why 0x08 is tested twice.
    if (flags & 0x08) rec.font_id = r.u16();
    if (flags & 0x04) rec.color = version >= 2 ? read_rgba(r) : read_rgb(r);
    // The x offset goes with the lower bit and is stored first. A field without its bit keeps the
    // TextRecord default.
    if (flags & 0x01) rec.x_offset = r.i16();
    if (flags & 0x02) rec.y_offset = r.i16();
    if (flags & 0x08) rec.height = r.u16();
    const std::size_t count = r.u8();
    // The count is at most 255, and the whole record is paid for before its glyphs are reserved.
    if (!ctx.charge(sizeof(TextRecord) + count * sizeof(GlyphEntry))) return tag_error(code, kTooLargeText);
    rec.glyphs.reserve(count);
    for (std::size_t i = 0; i < count && r.ok(); ++i) {
      GlyphEntry g;
      g.index = r.ub(glyph_bits);
      g.advance = r.sb(advance_bits);
      rec.glyphs.push_back(g);
    }
    // Glyph entries are packed without padding, while the next flags byte starts on a whole byte.
    // Three glyphs of 5 + 6 bits take 33 bits, so 7 are skipped.
    r.align();
  }
  if (!r.ok()) return tag_error(code, kShortReadText);
  return TagData(std::move(t));
}

Result<TagData> parse_define_edit_text(std::uint16_t code, Bytes body) {
  ByteReader r(body);
  DefineEditText e;
  e.id = r.u16();
  e.bounds = read_rect(r);
  // Both flag bytes come before any optional field, so the has_ bits are kept in locals until the
  // data they announce is reached.
  const std::uint8_t f1 = r.u8();
  const std::uint8_t f2 = r.u8();
  const bool has_text = f1 & 0x80;
  e.word_wrap = f1 & 0x40;
  e.multiline = f1 & 0x20;
  e.password = f1 & 0x10;
  e.read_only = f1 & 0x08;
  const bool has_color = f1 & 0x04;
  const bool has_max_length = f1 & 0x02;
  const bool has_font = f1 & 0x01;
  const bool has_font_class = f2 & 0x80;
  e.auto_size = f2 & 0x40;
  const bool has_layout = f2 & 0x20;
  e.no_select = f2 & 0x10;
  e.border = f2 & 0x08;
  e.was_static = f2 & 0x04;
  e.html = f2 & 0x02;
  e.use_outlines = f2 & 0x01;
  if (has_font) e.font_id = r.u16();
  if (has_font_class) e.font_class = r.cstring();
  // The height is stored once if a font is named in either way, by id or by class.
  if (has_font || has_font_class) e.height = r.u16();
  if (has_color) e.color = read_rgba(r);
  if (has_max_length) e.max_length = r.u16();
  if (has_layout) {
    EditTextLayout l;
    const std::uint8_t align = r.u8();
    // A value above 3 is replaced by Left and does not fail the tag.
    l.align = align <= 3 ? static_cast<TextAlign>(align) : TextAlign::Left;
    l.left_margin = r.u16();
    l.right_margin = r.u16();
    l.indent = r.u16();
    l.leading = r.i16();
    e.layout = l;
  }
  // The variable name has no flag and is read each time, so a field without one still needs its
  // terminator. The initial text follows only if its flag was set.
  e.variable_name = r.cstring();
  if (has_text) e.initial_text = r.cstring();
  if (!r.ok()) return tag_error(code, kShortReadText);
  return TagData(std::move(e));
}

}  // namespace vorlux::swf
