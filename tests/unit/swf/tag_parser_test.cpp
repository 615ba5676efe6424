// Tag bodies built with the test writer, parsed back field by field.
#include <gtest/gtest.h>

#include "support/movie_bodies.h"
#include "support/swf_writer.h"
#include "swf/swf_header.h"
#include "swf/tag_parser.h"

namespace vorlux::swf {
namespace {

using test::ByteVec;
using test::SwfBuilder;
using test::SwfWriter;

// Keeps the bytes alive with the tags parsed from them.
struct Parsed {
  // The parsed tags hold views into this buffer. Moving a Parsed keeps the vector's storage, so
  // the views stay valid when parse_one returns one.
  ByteVec bytes;
  Result<std::vector<Tag>> tags = std::vector<Tag>{};
};

// The bytes must be stored in p before parsing, since the tags refer to p.bytes and not to the
// caller's body.
Parsed parse_one(TagCode code, const ByteVec& body) {
  Parsed p;
  p.bytes = test::tag_bytes(code, body);
  p.tags = parse_tag_list(p.bytes, 0);
  return p;
}

// Returns the single tag's data as T. The reference points into p, so p must be a named variable
// that lives as long as the result is used; a temporary Parsed would leave it dangling.
template <class T>
const T& only(const Parsed& p) {
  // Static, so that a reference to it can be returned when there is no T to return. The test then
  // goes on with default values instead of reading through a null pointer.
  static const T empty{};
  EXPECT_TRUE(p.tags.ok()) << (p.tags.ok() ? "" : p.tags.error().text());
  if (!p.tags.ok() || p.tags->size() != 1) return empty;
  const T* v = p.tags->front().as<T>();
  EXPECT_NE(v, nullptr);
  return v ? *v : empty;
}

// Returns "ok" on success, so that a body that should have failed shows up as a readable string
// mismatch.
std::string error_of(TagCode code, const ByteVec& body) {
  const Parsed p = parse_one(code, body);
  return p.tags.ok() ? "ok" : p.tags.error().text();
}

// Scales and skews are 16.16 fixed point: 98304 is 1.5 and 131072 is 2. The last two values are
// the translation, in twips.
const Matrix kScaled{98304, 0, 0, 131072, -200, 340};
// Zero scales with skews of 1 and -1 make a quarter turn.
const Matrix kRotated{0, 65536, -65536, 0, 20, 20};

// Writes the same shape in all four tag versions, changing only the parts whose layout depends on
// the version, and checks that the parser gives matching structures.
TEST(TagParser, ShapesWithEveryStyleAndEdgeKind) {
  for (int version = 1; version <= 4; ++version) {
    SCOPED_TRACE(version);
    const bool alpha = version >= 3;
    // Versions 1 and 2 store RGB, packed here as 0xRRGGBB. The alpha passed in is then lost, and
    // the parser is expected to supply 255.
    auto color = [&](SwfWriter& w, Rgba c) { alpha ? w.rgba(c) : w.rgb(c.r << 16 | c.g << 8 | c.b); };
    SwfWriter w;
    w.u16(42).rect({-100, 2000, -50, 1000});
    // Version 4 adds the edge bounds and a flag byte; 0x04 is the fill winding rule and 0x01 marks
    // scaling strokes.
    if (version == 4) w.rect({-90, 1990, -40, 990}).u8(0x04 | 0x01);
    // Fill styles: solid, linear gradient, focal gradient (4 only), bitmap.
    w.u8(version == 4 ? 4 : 3);
    w.u8(0x00);
    color(w, {10, 20, 30, 200});
    w.u8(0x10).matrix(kScaled).u8(0x40 | 0x10 | 2);  // reflect, linear RGB, 2 stops
    w.u8(0);
    color(w, {255, 0, 0, 255});
    w.u8(255);
    color(w, {0, 0, 255, 128});
    if (version == 4) w.u8(0x13).matrix(Matrix::identity()).u8(1).u8(128).rgba({1, 2, 3, 4}).fixed8(-0.5f);
    w.u8(0x42).u16(7).matrix(kRotated);
    // Line styles.
    w.u8(1);
    if (version < 4) {
      w.u16(40);
      color(w, {9, 8, 7, 255});
    } else {
      // Square start cap, miter join, with a fill, no close, no end cap.
      w.u16(40).ub(2, 2).ub(2, 2).flag(true).flag(true).flag(false).flag(true).ub(0, 5).flag(true).ub(1, 2);
      w.u16(0x0180);  // miter limit 1.5
      // The has-fill flag written above means that a fill style stands here in place of a plain
      // colour.
      w.u8(0x00).rgba({5, 6, 7, 8});
    }
    // Records: 2 fill bits, 1 line bit.
    const unsigned fb = 2, lb = 1;
    // These two four-bit widths hold for the following style changes until new styles replace
    // them.
    w.ub(fb, 4).ub(lb, 4);
    // A style change: a 0 type bit, then flags for move (1), fill 0 (2), fill 1 (4) and line (8).
    // The values follow in that order. Twelve signed bits hold -2048 to 2047, enough for the move
    // of (-1000, 1500).
    w.ub(0, 1).ub(0x0f, 5).ub(12, 5).sb(-1000, 12).sb(1500, 12).ub(3, fb).ub(1, fb).ub(1, lb);
    // Edge widths are stored minus 2. Fourteen signed bits reach from -8192 to 8191, so the y
    // delta is the largest value that fits.
    w.ub(3, 2).ub(14 - 2, 4).flag(true).sb(-8000, 14).sb(8191, 14);  // general line
    w.ub(3, 2).ub(3 - 2, 4).flag(false).flag(false).sb(-3, 3);        // horizontal
    w.ub(3, 2).ub(3 - 2, 4).flag(false).flag(true).sb(2, 3);          // vertical
    // Five signed bits hold -16 to 15, so the anchor uses both ends of the range.
    w.ub(2, 2).ub(5 - 2, 4).sb(10, 5).sb(-11, 5).sb(15, 5).sb(-16, 5);  // curve (type 1, straight 0)
    if (version >= 2) {
      // New styles with wider index fields: one solid fill, no lines, 3 fill bits.
      w.ub(0, 1).ub(0x10 | 0x02, 5).ub(0, fb);
      w.u8(1).u8(0x00);
      color(w, {100, 100, 100, 255});
      // No line styles, then the new widths: 3 bits for fills and 0 for lines.
      w.u8(0).ub(3, 4).ub(0, 4);
      w.ub(0, 1).ub(0x04, 5).ub(5, 3);  // fill style 1 = 5 with the new width
    }
    // A 0 type bit with five zero flags ends the record list. The parser does not return it as a
    // record.
    w.ub(0, 6);
    const Parsed p = parse_one(version == 1 ? TagCode::DefineShape : version == 2 ? TagCode::DefineShape2
                               : version == 3 ? TagCode::DefineShape3 : TagCode::DefineShape4, w.data());
    const auto& s = only<DefineShape>(p);
    EXPECT_EQ(s.id, 42);
    EXPECT_EQ(s.version, version);
    EXPECT_EQ(s.shape_bounds, (Rect{-100, 2000, -50, 1000}));
    // Before version 4 there are no edge bounds in the tag, and the parser repeats the shape
    // bounds.
    EXPECT_EQ(s.edge_bounds, (version == 4 ? Rect{-90, 1990, -40, 990} : s.shape_bounds));
    EXPECT_EQ(s.uses_fill_winding_rule, version == 4);
    ASSERT_EQ(s.fill_styles.size(), version == 4 ? 4u : 3u);
    EXPECT_EQ(s.fill_styles[0].color, (Rgba{10, 20, 30, alpha ? std::uint8_t{200} : std::uint8_t{255}}));
    const Gradient& g = s.fill_styles[1].gradient;
    EXPECT_EQ(s.fill_styles[1].type, FillStyleType::LinearGradient);
    EXPECT_EQ(g.matrix, kScaled);
    EXPECT_EQ(g.spread, SpreadMode::Reflect);
    EXPECT_EQ(g.interpolation, InterpolationMode::LinearRgb);
    ASSERT_EQ(g.records.size(), 2u);
    EXPECT_EQ(g.records[1].ratio, 255);
    EXPECT_EQ(g.records[1].color.a, alpha ? 128 : 255);
    if (version == 4) {
      EXPECT_EQ(s.fill_styles[2].type, FillStyleType::FocalRadialGradient);
      EXPECT_FLOAT_EQ(s.fill_styles[2].gradient.focal_point, -0.5f);
    }
    // The bitmap is taken from the back because version 4 has the focal gradient before it, which
    // shifts its index from 2 to 3.
    const FillStyle& bmp = s.fill_styles.back();
    EXPECT_EQ(bmp.type, FillStyleType::NonSmoothedRepeatingBitmap);
    EXPECT_EQ(bmp.bitmap_id, 7);
    EXPECT_EQ(bmp.bitmap_matrix, kRotated);
    ASSERT_EQ(s.line_styles.size(), 1u);
    const LineStyle& l = s.line_styles[0];
    if (version < 4) {
      EXPECT_EQ(l.width, 40);
      EXPECT_EQ(l.color, (Rgba{9, 8, 7, 255}));
    } else {
      EXPECT_EQ(l.start_cap, CapStyle::Square);
      EXPECT_EQ(l.end_cap, CapStyle::None);
      EXPECT_EQ(l.join, JoinStyle::Miter);
      EXPECT_FLOAT_EQ(l.miter_limit, 1.5f);
      EXPECT_TRUE(l.has_fill && l.no_h_scale && !l.no_v_scale && l.pixel_hinting && l.no_close);
      EXPECT_EQ(l.fill.color, (Rgba{5, 6, 7, 8}));
    }
    // One style change and four edges, plus the two style changes that versions 2 and up add.
    ASSERT_EQ(s.records.size(), version >= 2 ? 7u : 5u);
    const auto& sc = std::get<StyleChange>(s.records[0]);
    EXPECT_EQ(sc.move_x, -1000);
    EXPECT_EQ(sc.move_y, 1500);
    EXPECT_EQ(sc.fill_style0, 3u);
    EXPECT_EQ(sc.fill_style1, 1u);
    EXPECT_EQ(sc.line_style, 1u);
    EXPECT_EQ(std::get<StraightEdge>(s.records[1]), (StraightEdge{-8000, 8191}));
    EXPECT_EQ(std::get<StraightEdge>(s.records[2]), (StraightEdge{-3, 0}));
    EXPECT_EQ(std::get<StraightEdge>(s.records[3]), (StraightEdge{0, 2}));
    EXPECT_EQ(std::get<CurvedEdge>(s.records[4]), (CurvedEdge{10, -11, 15, -16}));
    if (version >= 2) {
      const auto& ns = std::get<StyleChange>(s.records[5]);
      EXPECT_TRUE(ns.has_new_styles);
      ASSERT_EQ(ns.fill_styles.size(), 1u);
      EXPECT_EQ(ns.fill_styles[0].color.r, 100);
      // The index comes back as stored, although the new list has just one fill: the parser does
      // not check indexes against the lists.
      EXPECT_EQ(std::get<StyleChange>(s.records[6]).fill_style1, 5u);
    }
  }
}

// Each count body announces more items than it holds, and parsing must end in an ordinary error
// when the bytes run out. Two further bodies carry a type number that does not exist.
TEST(TagParser, HostileCountsFailWithoutHugeReservations) {
  SwfWriter shape;
  // The count byte 0xff means that a 16-bit count follows.
  shape.u16(1).rect({0, 1, 0, 1}).u8(0xff).u16(0xffff).u8(0x00).rgb(1);  // 65535 fills, one present
  SwfWriter font;
  font.u16(1).u8(0x08).u8(1).u8(0).u16(0xffff).u32(8);  // 65535 glyphs with wide offsets
  SwfWriter text;
  // 255 glyph entries of 8 + 8 bits would need 510 bytes, and one byte is present.
  text.u16(1).rect({0, 1, 0, 1}).matrix(Matrix::identity()).u8(8).u8(8).u8(0x80 | 0x08).u16(1).u16(20).u8(255).u8(1);
  SwfWriter symbols;
  symbols.u16(0xffff).u16(1).cstring("a");
  SwfWriter filters;
  filters.u8(0x01).u8(0x01).u16(1).u8(255).u8(0x01);  // 255 blur filters, none present
  SwfWriter morph;
  // Both the offset to the end shape and the extended fill count go far past the end of the body.
  morph.u16(1).rect({0, 1, 0, 1}).rect({0, 1, 0, 1}).u32(0xfffffff0).u8(0xff).u16(0xffff);
  SwfWriter bad_fill;
  // One fill is announced, and 0x33 is not a fill type.
  bad_fill.u16(1).rect({0, 1, 0, 1}).u8(1).u8(0x33);
  SwfWriter bad_filter;
  // Filter types end at 7, so 9 is refused.
  bad_filter.u8(0x01).u8(0x01).u16(1).u8(1).u8(9);
  struct Case {
    TagCode code;
    ByteVec body;
    const char* text;
  };
  // Two kinds of error are told apart: running out of bytes gives "failed to fill whole buffer",
  // and a value outside its set gives "Invalid data" with the reason. The lossless case has 9 as
  // its bitmap format, and the RemoveObject2 case has one byte of a two-byte depth.
  const Case cases[] = {
      {TagCode::DefineShape2, shape.data(), "Error parsing SWF tag DefineShape2: failed to fill whole buffer"},
      {TagCode::DefineFont2, font.data(), "Error parsing SWF tag DefineFont2: failed to fill whole buffer"},
      {TagCode::DefineText, text.data(), "Error parsing SWF tag DefineText: failed to fill whole buffer"},
      {TagCode::SymbolClass, symbols.data(), "Error parsing SWF tag SymbolClass: failed to fill whole buffer"},
      {TagCode::PlaceObject3, filters.data(), "Error parsing SWF tag PlaceObject3: failed to fill whole buffer"},
      {TagCode::DefineMorphShape, morph.data(), "Error parsing SWF tag DefineMorphShape: failed to fill whole buffer"},
      {TagCode::DefineShape, bad_fill.data(), "Error parsing SWF tag DefineShape: Invalid data: Invalid fill style"},
      {TagCode::PlaceObject3, bad_filter.data(), "Error parsing SWF tag PlaceObject3: Invalid data: Invalid filter type"},
      {TagCode::DefineBitsLossless, {1, 0, 9, 1, 0, 1, 0}, "Error parsing SWF tag DefineBitsLossless: Invalid data: Invalid bitmap format"},
      {TagCode::RemoveObject2, {1}, "Error parsing SWF tag RemoveObject2: failed to fill whole buffer"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.code, c.body), c.text);
  // Through read_swf_header, with its own wording around the reader's.
  auto h = read_swf_header(SwfBuilder().tag(TagCode::RemoveObject2, ByteVec{1}).build());
  // Must stop here on success, since the next check reads the error.
  ASSERT_FALSE(h.ok());
  EXPECT_EQ(h.error().display(),
            "SWF parse error: Failed to parse SWF: Error parsing SWF tag RemoveObject2: failed to fill whole buffer");
}

// The stored blend-mode byte of a PlaceObject3 and of a DefineButton2
// record, written and read back: 0 and 1 are normal, 2 to 14 the modes, any
// other value normal.
TEST(TagParser, BlendModeBytesOfPlacementsAndButtonRecords) {
  const std::pair<std::uint8_t, BlendMode> cases[] = {
      {0, BlendMode::Normal},      {1, BlendMode::Normal},     {2, BlendMode::Layer},       {3, BlendMode::Multiply},
      {4, BlendMode::Screen},      {5, BlendMode::Lighten},    {6, BlendMode::Darken},      {7, BlendMode::Difference},
      {8, BlendMode::Add},         {9, BlendMode::Subtract},   {10, BlendMode::Invert},     {11, BlendMode::Alpha},
      {12, BlendMode::Erase},      {13, BlendMode::Overlay},   {14, BlendMode::HardLight},  {15, BlendMode::Normal},
      {255, BlendMode::Normal},
  };
  for (const auto& [stored, mode] : cases) {
    PlaceObject written;
    written.version = 3;
    written.depth = 4;
    written.character_id = 2;
    // The cast lets the writer store bytes that have no enumerator, such as 15 and 255, which the
    // parser must turn into Normal.
    written.blend_mode = BlendMode(stored);
    const Parsed place_tag = parse_one(TagCode::PlaceObject3, test::place_object_body(written));
    EXPECT_EQ(only<PlaceObject>(place_tag).blend_mode, mode) << int(stored);

    test::ButtonRecordSpec up;
    up.up = true;
    up.character_id = 2;
    up.depth = 1;
    up.blend_mode = BlendMode(stored);
    // A second record without a blend mode of its own shows that the first record's mode does not
    // carry over.
    test::ButtonRecordSpec over;
    over.over = true;
    const Parsed button_tag = parse_one(TagCode::DefineButton2, test::define_button_body(2, 9, {up, over}));
    const auto& button = only<DefineButton>(button_tag);
    ASSERT_EQ(button.records.size(), 2u) << int(stored);
    EXPECT_EQ(button.records[0].blend_mode, mode) << int(stored);
    EXPECT_EQ(button.records[1].blend_mode, BlendMode::Normal) << int(stored);
  }
  // Without the flag a PlaceObject3 carries no mode at all.
  PlaceObject plain;
  plain.version = 3;
  plain.character_id = 2;
  const Parsed plain_tag = parse_one(TagCode::PlaceObject3, test::place_object_body(plain));
  // No value at all, which differs from a stored 0: that one gives a present Normal.
  EXPECT_EQ(only<PlaceObject>(plain_tag).blend_mode, std::nullopt);
}

TEST(TagParser, PlacementsWithEveryField) {
  SwfWriter f;
  // Filters of every type, each with the size its type gives it.
  f.u8(8);
  f.u8(0).bytes(ByteVec(23, 1));
  f.u8(1).bytes(ByteVec(9, 2));
  f.u8(2).bytes(ByteVec(15, 3));
  f.u8(3).bytes(ByteVec(27, 4));
  // Gradient filters have a stop count, 5 bytes per stop (RGBA and ratio) and 19 fixed bytes, so
  // two stops take 29.
  f.u8(4).u8(2).bytes(ByteVec(2 * 5 + 19, 5));
  // A 2 by 3 convolution has 8 bytes of divisor and bias, six 4-byte cells and 5 bytes of default
  // colour and flags, 37 in all. If a size were wrong, the parser would start the next filter at
  // the wrong byte.
  f.u8(5).u8(2).u8(3).bytes(ByteVec(8 + 2 * 3 * 4 + 5, 6));
  // The colour matrix is 20 floats.
  f.u8(6).bytes(ByteVec(80, 7));
  f.u8(7).u8(1).bytes(ByteVec(5 + 19, 8));
  const ByteVec filter_list = f.data();
  const ColorTransform cx{256, 128, 64, 200, -10, 20, 30, -40};
  SwfWriter p3;
  // The two flag bytes announce every optional field, so the order of the writes here and on the
  // next line is the order the format requires: depth, class name, id, matrix, colour transform,
  // ratio, name, clip depth and then the version 3 fields.
  p3.u8(0xff).u8(0x7f).u16(5).cstring("Clip").u16(9).matrix(kScaled).cxform(cx, true).u16(3).cstring("inst").u16(8);
  // Blend mode 3, bitmap cache 1, visible 0 and a background colour. The two bytes that remain are
  // kept raw as clip actions.
  p3.bytes(filter_list).u8(3).u8(1).u8(0).rgba({1, 2, 3, 4}).bytes({0xaa, 0xbb});
  const Parsed p_tag = parse_one(TagCode::PlaceObject3, p3.data());
  const auto& p = only<PlaceObject>(p_tag);
  EXPECT_TRUE(p.is_move);
  EXPECT_EQ(p.depth, 5);
  EXPECT_EQ(p.class_name, "Clip");
  EXPECT_EQ(p.character_id, 9);
  EXPECT_EQ(p.matrix, kScaled);
  EXPECT_EQ(p.color_transform, cx);
  EXPECT_EQ(p.ratio, 3);
  EXPECT_EQ(p.name, "inst");
  EXPECT_EQ(p.clip_depth, 8);
  ASSERT_EQ(p.filters.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(p.filters[i].type, i);
  // The stored data does not include the type byte.
  EXPECT_EQ(p.filters[6].data.size(), 80u);
  EXPECT_EQ(p.blend_mode, BlendMode::Multiply);
  EXPECT_EQ(p.bitmap_cache, 1);
  EXPECT_EQ(p.visible, false);
  EXPECT_EQ(p.background_color, (Rgba{1, 2, 3, 4}));
  EXPECT_EQ(p.clip_actions.size(), 2u);

  SwfWriter p1;
  // The first version has no flags: the id comes before the depth, and the matrix is required. The
  // transform is written without alpha, so the parser must fill in a multiplier of 256 and an
  // addend of 0.
  p1.u16(3).u16(2).matrix(kRotated).cxform({128, 256, 256, 256, 5, 0, 0, 0}, false);
  const Parsed one_tag = parse_one(TagCode::PlaceObject, p1.data());
  const auto& one = only<PlaceObject>(one_tag);
  EXPECT_EQ(one.character_id, 3);
  EXPECT_EQ(one.depth, 2);
  EXPECT_EQ(one.matrix, kRotated);
  EXPECT_EQ(one.color_transform, (ColorTransform{128, 256, 256, 256, 5, 0, 0, 0}));

  const Parsed two_tag = parse_one(TagCode::PlaceObject2, test::place_object2_body(4, 6));
  const auto& two = only<PlaceObject>(two_tag);
  EXPECT_FALSE(two.is_move);
  EXPECT_EQ(two.character_id, 6);
  // A field whose flag is not set stays an empty optional and does not become an identity matrix.
  EXPECT_FALSE(two.matrix.has_value());
  // Numbers are little-endian. Unlike RemoveObject2, this tag stores the character id before the
  // depth.
  const Parsed rm_tag = parse_one(TagCode::RemoveObject, {1, 0, 2, 0});
  const auto& rm = only<RemoveObject>(rm_tag);
  EXPECT_EQ(rm.character_id, 1);
  EXPECT_EQ(rm.depth, 2);
}

TEST(TagParser, FontsWithLayoutAndKerning) {
  // Two glyphs: a square and an empty one; wide codes; layout with kerning.
  SwfWriter glyph;
  // A glyph has no style lists and starts with the index widths, here 1 and 0. The flags 0x03 are
  // a move and fill 0, so a 2-bit move to (1, 1) and the index 1 follow.
  glyph.ub(1, 4).ub(0, 4).ub(0, 1).ub(0x03, 5).ub(2, 5).sb(1, 2).sb(1, 2).ub(1, 1);
  // A horizontal edge of length 1 in the smallest width, 2 bits stored as 0, then the end record.
  // That makes two records in the glyph.
  glyph.ub(3, 2).ub(0, 4).flag(false).flag(false).sb(1, 2).ub(0, 6);
  const ByteVec g0 = glyph.data();
  const std::uint16_t table = 2 * 2 + 2;  // two offsets and the code table offset
  SwfWriter f2;
  // The flags are layout (0x80), wide codes (0x04) and italic (0x02). The name has a length byte
  // and no terminator, and 2 is the glyph count.
  f2.u16(5).u8(0x80 | 0x04 | 0x02).u8(1).u8(4).bytes({'S', 'a', 'n', 's'}).u16(2);
  // Offsets count from the start of the offset table. The code table therefore comes after the 6
  // table bytes, the first glyph and the 2 bytes of the empty second glyph.
  const std::uint16_t code_table = static_cast<std::uint16_t>(table + g0.size() + 2);
  f2.u16(table).u16(static_cast<std::uint16_t>(table + g0.size())).u16(code_table);
  // The empty glyph is just its width byte and an end record padded to a whole byte.
  f2.bytes(g0).u8(0x10).u8(0x00);
  f2.u16(0x41).u16(0x4e2d);               // codes
  f2.u16(900).u16(200).i16(-5);           // ascent, descent, leading
  f2.i16(512).i16(-3);                    // advances
  f2.rect({0, 10, 0, 10}).rect({0, 0, 0, 0});
  // One kerning pair. Its codes are 16 bits because the font has wide codes.
  f2.u16(1).u16(0x41).u16(0x4e2d).i16(-40);
  const Parsed font_tag = parse_one(TagCode::DefineFont3, f2.data());
  const auto& font = only<DefineFont>(font_tag);
  EXPECT_EQ(font.id, 5);
  EXPECT_EQ(font.version, 3);
  EXPECT_EQ(font.name, "Sans");
  EXPECT_TRUE(font.wide_codes && font.is_italic && !font.is_bold);
  ASSERT_EQ(font.glyphs.size(), 2u);
  EXPECT_EQ(font.glyphs[0].records.size(), 2u);
  EXPECT_TRUE(font.glyphs[1].records.empty());
  EXPECT_EQ(font.glyphs[0].code, 0x41);
  EXPECT_EQ(font.glyphs[1].code, 0x4e2d);
  EXPECT_EQ(font.glyphs[0].advance, 512);
  EXPECT_EQ(font.glyphs[1].advance, -3);
  EXPECT_EQ(font.glyphs[0].bounds, (Rect{0, 10, 0, 10}));
  ASSERT_TRUE(font.layout.has_value());
  EXPECT_EQ(font.layout->ascent, 900);
  EXPECT_EQ(font.layout->leading, -5);
  ASSERT_EQ(font.layout->kerning.size(), 1u);
  EXPECT_EQ(font.layout->kerning[0], (KerningRecord{0x41, 0x4e2d, -40}));

  // DefineFont (outlines only) and DefineFontInfo.
  SwfWriter v1;
  // DefineFont stores no glyph count. It follows from the first offset: 2 bytes of table at 2
  // bytes per entry is one glyph.
  v1.u16(6).u16(2).bytes(g0);
  const Parsed outlines_tag = parse_one(TagCode::DefineFont, v1.data());
  const auto& outlines = only<DefineFont>(outlines_tag);
  ASSERT_EQ(outlines.glyphs.size(), 1u);
  EXPECT_EQ(outlines.glyphs[0].records.size(), 2u);
  SwfWriter info;
  // The length of 3 counts the trailing zero, which the parser must cut from the name. The flag
  // 0x01 selects 16-bit codes, which fill the rest of the body.
  info.u16(6).u8(3).bytes({'A', 'B', 0}).u8(0x01).u16(65).u16(66);
  const Parsed fi_tag = parse_one(TagCode::DefineFontInfo, info.data());
  const auto& fi = only<DefineFontInfo>(fi_tag);
  EXPECT_EQ(fi.name, "AB");
  EXPECT_EQ(fi.codes, (std::vector<std::uint16_t>{65, 66}));
  SwfWriter f4;
  // The flags are font data (0x04) and bold (0x01). What follows the name is kept as the raw font
  // data.
  f4.u16(8).u8(0x05).cstring("Cff").bytes({1, 2, 3});
  const Parsed cff_tag = parse_one(TagCode::DefineFont4, f4.data());
  const auto& cff = only<DefineFont4>(cff_tag);
  EXPECT_TRUE(cff.has_font_data && cff.is_bold);
  EXPECT_EQ(cff.name, "Cff");
  EXPECT_EQ(cff.data.size(), 3u);
}

TEST(TagParser, StaticAndEditText) {
  SwfWriter t;
  // The last two bytes set the widths for the whole tag: 5 bits for a glyph index and 9 for an
  // advance.
  t.u16(3).rect({0, 2000, 0, 400}).matrix(kScaled).u8(5).u8(9);
  // 0x80 marks a record, and the low bits announce font, colour, y offset and x offset. The x
  // offset is still stored before the y offset, and the height is present only because the font
  // is.
  t.u8(0x80 | 0x08 | 0x04 | 0x02 | 0x01).u16(5).rgba({1, 2, 3, 128}).i16(-20).i16(300).u16(240).u8(2);
  // Two entries of 14 bits take 28 bits, and the next record starts on a byte boundary.
  t.ub(17, 5).sb(200, 9).ub(3, 5).sb(-1, 9);
  t.u8(0x80 | 0x01).i16(40).u8(1).ub(1, 5).sb(5, 9);
  // A zero flag byte ends the record list.
  t.u8(0);
  const Parsed text_tag = parse_one(TagCode::DefineText2, t.data());
  const auto& text = only<DefineText>(text_tag);
  EXPECT_EQ(text.bounds, (Rect{0, 2000, 0, 400}));
  EXPECT_EQ(text.matrix, kScaled);
  ASSERT_EQ(text.records.size(), 2u);
  EXPECT_EQ(text.records[0].font_id, 5);
  EXPECT_EQ(text.records[0].color, (Rgba{1, 2, 3, 128}));
  EXPECT_EQ(text.records[0].x_offset, -20);
  EXPECT_EQ(text.records[0].y_offset, 300);
  EXPECT_EQ(text.records[0].height, 240);
  EXPECT_EQ(text.records[0].glyphs, (std::vector<GlyphEntry>{{17, 200}, {3, -1}}));
  // The parser leaves a missing font empty instead of copying it from the record before.
  EXPECT_FALSE(text.records[1].font_id.has_value());
  EXPECT_EQ(text.records[1].glyphs, (std::vector<GlyphEntry>{{1, 5}}));

  SwfWriter e;
  // The first byte sets all eight flags; the second sets font class (0x80), layout (0x20) and HTML
  // (0x02).
  e.u16(4).rect({-40, 400, -40, 200}).u8(0xff).u8(0x80 | 0x20 | 0x02);
  e.u16(5).cstring("MyFont").u16(240).rgba({0, 0, 255, 255}).u16(30).u8(2).u16(1).u16(2).u16(3).i16(-4);
  // The text has a two-byte UTF-8 character, and the check below expects the same bytes back.
  e.cstring("var").cstring("h\xc3\xa9llo");
  const Parsed edit_tag = parse_one(TagCode::DefineEditText, e.data());
  const auto& edit = only<DefineEditText>(edit_tag);
  EXPECT_TRUE(edit.word_wrap && edit.multiline && edit.password && edit.read_only && edit.html);
  EXPECT_EQ(edit.font_id, 5);
  EXPECT_EQ(edit.font_class, "MyFont");
  EXPECT_EQ(edit.height, 240);
  EXPECT_EQ(edit.color, (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(edit.max_length, 30);
  ASSERT_TRUE(edit.layout.has_value());
  EXPECT_EQ(edit.layout->align, TextAlign::Center);
  EXPECT_EQ(edit.layout->leading, -4);
  EXPECT_EQ(edit.variable_name, "var");
  EXPECT_EQ(edit.initial_text, "h\xc3\xa9llo");
}

TEST(TagParser, ButtonsSoundsVideoAndBitmaps) {
  SwfWriter b2;
  b2.u16(10).u8(1).u16(0);
  // The action offset is not known until the records are written, so its place is remembered and
  // filled in below.
  const std::size_t offset_at = b2.size() - 2;
  // The flags are blend mode (0x20), filters (0x10) and the up state (0x01). The filters are
  // stored before the blend mode: one blur of 9 bytes, then mode 3.
  b2.u8(0x10 | 0x20 | 0x01).u16(3).u16(1).matrix(kScaled).cxform({256, 256, 256, 128, 0, 0, 0, 0}, true);
  b2.u8(1).u8(1).bytes(ByteVec(9, 0)).u8(3);
  // 0x0e sets over, down and hit test together, with no filters and no blend mode.
  b2.u8(0x0e).u16(4).u16(2).matrix(Matrix::identity()).cxform({}, true);
  b2.u8(0);
  ByteVec body = b2.data();
  const std::size_t actions_at = body.size();
  // The offset counts from its own field, not from the start of the body. Only its low byte is
  // written, so the records must stay short enough for it to fit below 256.
  body[offset_at] = static_cast<std::uint8_t>(actions_at - offset_at);
  SwfWriter acts;
  // The first size, 7, covers its own 2 bytes, 2 of conditions and 3 of actions. A size of 0 marks
  // the last entry, which runs to the end of the body.
  acts.u16(7).u16(0x0008).bytes({0x07, 0x00, 0x00}).u16(0).u16(0x0001).bytes({0x06, 0x00});
  body.insert(body.end(), acts.data().begin(), acts.data().end());
  const Parsed button_tag = parse_one(TagCode::DefineButton2, body);
  const auto& button = only<DefineButton>(button_tag);
  EXPECT_TRUE(button.track_as_menu);
  ASSERT_EQ(button.records.size(), 2u);
  EXPECT_TRUE(button.records[0].state_up);
  EXPECT_EQ(button.records[0].matrix, kScaled);
  EXPECT_EQ(button.records[0].color_transform.a_mult, 128);
  EXPECT_EQ(button.records[0].filters.size(), 1u);
  EXPECT_EQ(button.records[0].blend_mode, BlendMode::Multiply);
  EXPECT_TRUE(button.records[1].state_over && button.records[1].state_down && button.records[1].state_hit_test);
  ASSERT_EQ(button.actions.size(), 2u);
  EXPECT_EQ(button.actions[0].conditions, 0x0008);
  EXPECT_EQ(button.actions[0].actions.size(), 3u);
  EXPECT_EQ(button.actions[1].actions.size(), 2u);

  SwfWriter head;
  // 0x0e is rate 3, 16 bit, mono; 0x2e adds compression 2, MP3, in the high half. The latency
  // field is stored because the stream is MP3.
  head.u8(0x0e).u8(0x2e).u16(576).i16(-1152);
  const Parsed h_tag = parse_one(TagCode::SoundStreamHead2, head.data());
  const auto& h = only<SoundStreamHead>(h_tag);
  EXPECT_EQ(h.version, 2);
  EXPECT_EQ(h.playback.rate, 3);
  EXPECT_TRUE(h.playback.is_16bit && !h.playback.is_stereo);
  EXPECT_EQ(h.stream.compression, SoundCompression::Mp3);
  EXPECT_EQ(h.stream.sample_rate(), 44100u);
  EXPECT_EQ(h.samples_per_block, 576);
  EXPECT_EQ(h.latency_seek, -1152);
  SwfWriter start;
  // All five optional parts are flagged. They are stored as in point, out point, loop count and
  // then an envelope with one point.
  start.u16(17).u8(0x10 | 0x08 | 0x04 | 0x02 | 0x01).u32(10).u32(20).u16(3).u8(1).u32(44100).u16(32768).u16(0);
  const Parsed s_tag = parse_one(TagCode::StartSound, start.data());
  const auto& s = only<StartSound>(s_tag);
  EXPECT_EQ(s.id, 17);
  EXPECT_TRUE(s.info.no_multiple);
  EXPECT_EQ(s.info.in_point, 10u);
  EXPECT_EQ(s.info.out_point, 20u);
  EXPECT_EQ(s.info.loop_count, 3);
  ASSERT_EQ(s.info.envelope.size(), 1u);
  EXPECT_EQ(s.info.envelope[0].left, 32768);
  // 0x2f is MP3 at rate 3, 16 bit, stereo. The two bytes after the 32-bit sample count are the
  // sound data.
  const Parsed snd_tag = parse_one(TagCode::DefineSound, {2, 0, 0x2f, 100, 0, 0, 0, 9, 9});
  const auto& snd = only<DefineSound>(snd_tag);
  EXPECT_EQ(snd.format.compression, SoundCompression::Mp3);
  EXPECT_TRUE(snd.format.is_stereo);
  EXPECT_EQ(snd.sample_count, 100u);
  EXPECT_EQ(snd.data.size(), 2u);

  // The width bytes 64 and 1 give 64 + 256 = 320. In 0x03 the lowest bit is smoothing and the bits
  // above it are deblocking, 1 here.
  const Parsed video_tag = parse_one(TagCode::DefineVideoStream, {1, 0, 120, 0, 64, 1, 240, 0, 0x03, 4});
  const auto& video = only<DefineVideoStream>(video_tag);
  EXPECT_EQ(video.num_frames, 120);
  EXPECT_EQ(video.width, 320);
  EXPECT_EQ(video.height, 240);
  EXPECT_EQ(video.deblocking, 1);
  EXPECT_TRUE(video.smoothing);
  EXPECT_EQ(video.codec, static_cast<std::uint8_t>(VideoCodec::Vp6));
  const Parsed frame_tag = parse_one(TagCode::VideoFrame, {1, 0, 7, 0, 0xde, 0xad});
  const auto& frame = only<VideoFrame>(frame_tag);
  EXPECT_EQ(frame.frame_num, 7);
  EXPECT_EQ(frame.data.size(), 2u);

  // The four-byte number is the length of the image data, 2. Everything after those bytes is alpha
  // data.
  const Parsed jpeg3_tag = parse_one(TagCode::DefineBitsJpeg3, {4, 0, 2, 0, 0, 0, 0xff, 0xd8, 0x78, 0x9c});
  const auto& jpeg3 = only<DefineBitsJpeg>(jpeg3_tag);
  EXPECT_EQ(jpeg3.image_data.size(), 2u);
  EXPECT_EQ(jpeg3.alpha_data.size(), 2u);
  // This version has a 16-bit deblocking value after the length. The length of 1 does not include
  // it, so one image byte and one alpha byte remain.
  const Parsed jpeg4_tag = parse_one(TagCode::DefineBitsJpeg4, {4, 0, 1, 0, 0, 0, 0x00, 0x01, 0xff, 0x78});
  const auto& jpeg4 = only<DefineBitsJpeg>(jpeg4_tag);
  EXPECT_EQ(jpeg4.deblocking, 0x100);
  EXPECT_EQ(jpeg4.alpha_data.size(), 1u);
  // The image length of 9 goes past the single byte that is left.
  EXPECT_EQ(error_of(TagCode::DefineBitsJpeg3, {4, 0, 9, 0, 0, 0, 1}),
            "Error parsing SWF tag DefineBitsJPEG3: failed to fill whole buffer");
  // A colour-mapped bitmap stores its colour count minus one, so 15 is read as 16. Other formats
  // have no such byte.
  const Parsed lossless_tag = parse_one(TagCode::DefineBitsLossless2, {9, 0, 3, 4, 0, 2, 0, 15, 0x78});
  const auto& lossless = only<DefineBitsLossless>(lossless_tag);
  EXPECT_EQ(lossless.format, BitmapFormat::ColorMap8);
  EXPECT_EQ(lossless.width, 4);
  EXPECT_EQ(lossless.height, 2);
  EXPECT_EQ(lossless.num_colors, 16);
  EXPECT_EQ(lossless.data.size(), 1u);
}

TEST(TagParser, ControlTagsAndRawBodies) {
  SwfWriter abc;
  abc.u32(1).cstring("main").bytes({0x10, 0x00});
  SwfWriter exports;
  exports.u16(2).u16(1).cstring("One").u16(2).cstring("Two");
  SwfBuilder b;
  // The byte after the label's terminator marks the label as an anchor.
  b.set_background(0x336699).tag(TagCode::FrameLabel, ByteVec{'s', 't', 'a', 'r', 't', 0, 1});
  // 0x19 is network use (0x01), ActionScript 3 (0x08) and metadata (0x10).
  b.tag(TagCode::DoAbc2, abc).tag(TagCode::ExportAssets, exports).tag(TagCode::FileAttributes, ByteVec{0x19, 0, 0, 0});
  b.tag(TagCode::DoInitAction, ByteVec{3, 0, 7, 0}).tag(TagCode::Metadata, ByteVec{'<', 'x', '/', '>', 0});
  b.tag(TagCode::FreeCharacter, ByteVec{1, 0}).tag(500, ByteVec{1, 2, 3}).tag(TagCode::Protect, ByteVec{});
  const ByteVec file = b.build();
  auto swf = read_swf(file);
  ASSERT_TRUE(swf.ok()) << swf.error().text();
  const auto& t = swf->tags;
  // The ten tags added above and the End tag that the builder writes; the parser keeps End in the
  // list.
  ASSERT_EQ(t.size(), 11u);
  EXPECT_EQ(t[0].as<SetBackgroundColor>()->color, (Rgba{0x33, 0x66, 0x99, 255}));
  EXPECT_EQ(t[1].as<FrameLabel>()->label, "start");
  EXPECT_TRUE(t[1].as<FrameLabel>()->is_anchor);
  EXPECT_EQ(t[2].as<DoAbc>()->name, "main");
  EXPECT_EQ(t[2].as<DoAbc>()->data.size(), 2u);
  ASSERT_EQ(t[3].as<ExportAssets>()->assets.size(), 2u);
  EXPECT_EQ(t[3].as<ExportAssets>()->assets[1].name, "Two");
  EXPECT_TRUE(t[4].as<FileAttributes>()->actionscript3 && t[4].as<FileAttributes>()->has_metadata);
  EXPECT_TRUE(t[4].as<FileAttributes>()->use_network);
  EXPECT_EQ(t[5].as<DoInitAction>()->sprite_id, 3);
  EXPECT_EQ(t[6].as<Metadata>()->xml, "<x/>");
  // FreeCharacter and unknown codes are handed over raw, with their bytes.
  EXPECT_NE(t[7].as<RawTag>(), nullptr);
  EXPECT_FALSE(is_known_tag(t[7].code));
  EXPECT_EQ(t[8].code, 500);
  EXPECT_EQ(t[8].body.size(), 3u);
  EXPECT_FALSE(is_known_tag(500));
  // A tag without a parsed structure can still be known; is_known_tag depends on the code alone.
  EXPECT_TRUE(is_known_tag(t[9].code));
  EXPECT_EQ(tag_name(t[9].code), "Protect");
  EXPECT_EQ(t[10].kind(), TagCode::End);
}

}  // namespace
}  // namespace vorlux::swf

namespace vorlux::swf {
namespace {

TEST(TagParser, ParsedStructuresShareOneAllowance) {
  // Tiny bodies that stand for many parsed records: two-byte ShowFrame tags,
  // 6-bit shape records, and text records of 255 zero-bit glyph entries.
  SwfWriter frames;
  // A tag header has the code above six length bits, so this is ShowFrame with length 0. The 5000
  // tags take 10000 bytes.
  for (int i = 0; i < 5000; ++i) frames.u16(1 << 6);
  SwfWriter shape;
  // No fills, no lines and zero-width indexes, so a style change needs no bits beyond its type and
  // flags.
  shape.u16(1).rect({0, 1, 0, 1}).u8(0).u8(0).ub(0, 4).ub(0, 4);
  for (int i = 0; i < 5000; ++i) shape.ub(0, 1).ub(0x02, 5);  // fill style 0 with a 0-bit index
  shape.ub(0, 6);
  SwfWriter text;
  text.u16(1).rect({0, 1, 0, 1}).matrix(Matrix::identity()).u8(0).u8(0);
  // Each two-byte record announces 255 entries of 0 + 0 bits, so 200 bytes stand for 25500 glyph
  // entries.
  for (int i = 0; i < 100; ++i) text.u8(0x80).u8(255);
  text.u8(0);
  const ByteVec shape_tag = test::tag_bytes(TagCode::DefineShape, shape.data());
  const ByteVec text_tag = test::tag_bytes(TagCode::DefineText, text.data());
  // The frames are already a tag list, while the shape and the text had to be wrapped in a tag
  // header first.
  for (const ByteVec* data : {&frames.data(), &shape_tag, &text_tag}) {
    EXPECT_TRUE(parse_tag_list(*data, 0).ok());
    // Each input is well below 64 KiB, so it is the size of the parsed structures that goes over
    // the allowance. The same input passes with the default one.
    auto small = parse_tag_list(*data, 0, 64 * 1024);
    ASSERT_FALSE(small.ok());
    EXPECT_NE(small.error().text().find("Invalid data: SWF too large to parse"), std::string::npos) << small.error().text();
  }
}

}  // namespace
}  // namespace vorlux::swf

namespace vorlux::swf {
namespace {

// Sets the colour alone and leaves the type at its default.
FillStyle solid(Rgba c) {
  FillStyle f;
  f.color = c;
  return f;
}

TEST(TagParser, ShapesRoundTripThroughTheWriter) {
  FillStyle radial;
  radial.type = FillStyleType::RadialGradient;
  radial.gradient.matrix = kScaled;
  radial.gradient.spread = SpreadMode::Repeat;
  // Every colour in this test has alpha 255. Versions 1 and 2 do not store alpha and read it back
  // as 255, so any other value would break the equality below.
  radial.gradient.records = {{0, {255, 255, 255, 255}}, {128, {0, 128, 0, 255}}, {255, {0, 0, 0, 255}}};
  FillStyle clipped;
  clipped.type = FillStyleType::ClippedBitmap;
  clipped.bitmap_id = 12;
  clipped.bitmap_matrix = kRotated;
  LineStyle thin;
  thin.width = 20;
  thin.color = {200, 0, 0, 255};
  StyleChange start;
  start.move_x = -4000;
  start.move_y = 65535;
  start.fill_style1 = 2;
  start.line_style = 1;
  StyleChange restyle;
  restyle.has_new_styles = true;
  restyle.fill_styles.assign(20, solid({1, 2, 3, 255}));  // widens the fill index to 5 bits
  // An index of 0 in the same record as the new lists still belongs to the old widths.
  restyle.fill_style0 = 0;
  StyleChange pick;
  // 19 is the last of the 20 new fills and needs the full 5 bits, so this fails if either side
  // keeps the old width.
  pick.fill_style0 = 19;
  for (int version = 1; version <= 4; ++version) {
    SCOPED_TRACE(version);
    DefineShape s;
    s.id = 77;
    s.version = static_cast<std::uint8_t>(version);
    s.shape_bounds = {-4000, 4000, -3000, 70000};
    // The parser repeats the shape bounds below version 4, so the input must do the same for the
    // comparison to hold.
    s.edge_bounds = version == 4 ? Rect{-3990, 3990, -2990, 69990} : s.shape_bounds;
    s.uses_scaling_strokes = version == 4;
    s.fill_styles = {solid({10, 20, 30, 255}), radial, clipped};
    s.line_styles = {thin};
    // One edge of each kind: horizontal, vertical, general and curved. 65535 and -65536 are the
    // limits of 17 signed bits, the widest an edge can have, since its 4-bit width field holds at
    // most 15 and adds 2.
    s.records = {start, StraightEdge{8000, 0}, StraightEdge{0, -65536}, StraightEdge{-5, 7},
                 CurvedEdge{-1, 1, 65535, -65536}};
    // New styles inside a shape exist only from version 2 on.
    if (version >= 2) s.records.insert(s.records.end(), {restyle, pick, StraightEdge{1, 1}});
    const TagCode code = version == 1 ? TagCode::DefineShape : version == 2 ? TagCode::DefineShape2
                         : version == 3 ? TagCode::DefineShape3 : TagCode::DefineShape4;
    const Parsed q = parse_one(code, test::define_shape_body(s));
    const auto& got = only<DefineShape>(q);
    EXPECT_EQ(got.id, s.id);
    EXPECT_EQ(got.shape_bounds, s.shape_bounds);
    EXPECT_EQ(got.edge_bounds, s.edge_bounds);
    EXPECT_EQ(got.uses_scaling_strokes, s.uses_scaling_strokes);
    EXPECT_EQ(got.fill_styles, s.fill_styles);
    EXPECT_EQ(got.line_styles, s.line_styles);
    EXPECT_EQ(got.records, s.records);
  }
}

// Writes one fully filled placement as version 2 and as version 3. Version 2 has no room for some
// of the fields, and those must come back empty.
TEST(TagParser, PlacementsRoundTripThroughTheWriter) {
  PlaceObject p;
  p.version = 3;
  p.depth = 300;
  p.is_move = true;
  p.character_id = 5;
  p.matrix = kRotated;
  // Includes zero and negative multipliers and addends of both signs, so the signed widths are
  // tested too.
  p.color_transform = ColorTransform{256, 0, -256, 128, 255, -255, 1, 0};
  p.ratio = 65535;
  p.name = "clip";
  p.clip_depth = 310;
  p.class_name = "Ball";
  const ByteVec blur(9, 0x11);
  p.filters = {Filter{1, blur}};
  p.blend_mode = BlendMode::HardLight;
  p.bitmap_cache = 1;
  p.visible = true;
  p.background_color = Rgba{9, 9, 9, 9};
  for (std::uint8_t version : {std::uint8_t{2}, std::uint8_t{3}}) {
    // The version 3 fields stay set in p during the version 2 pass, which shows that the writer
    // leaves them out.
    p.version = version;
    const Parsed q = parse_one(version == 2 ? TagCode::PlaceObject2 : TagCode::PlaceObject3, test::place_object_body(p));
    const auto& got = only<PlaceObject>(q);
    EXPECT_EQ(got.depth, p.depth);
    EXPECT_EQ(got.is_move, p.is_move);
    EXPECT_EQ(got.character_id, p.character_id);
    EXPECT_EQ(got.matrix, p.matrix);
    EXPECT_EQ(got.color_transform, p.color_transform);
    EXPECT_EQ(got.ratio, p.ratio);
    EXPECT_EQ(got.name, p.name);
    EXPECT_EQ(got.clip_depth, p.clip_depth);
    if (version == 3) {
      EXPECT_EQ(got.class_name, p.class_name);
      ASSERT_EQ(got.filters.size(), 1u);
      EXPECT_EQ(got.filters[0].data.size(), blur.size());
      EXPECT_EQ(got.blend_mode, p.blend_mode);
      EXPECT_EQ(got.bitmap_cache, p.bitmap_cache);
      EXPECT_EQ(got.visible, p.visible);
      EXPECT_EQ(got.background_color, p.background_color);
    } else {
      EXPECT_FALSE(got.class_name || got.blend_mode || got.visible);
    }
  }
}

}  // namespace
}  // namespace vorlux::swf
