// parse_movie over tag records made in the test.
#include "engine/model/parse_movie.h"

#include <gtest/gtest.h>

#include "engine/model/parse_log.h"
#include "image_fixtures.h"
#include "log_level.h"

namespace vorlux::engine {
namespace {

using swf::Tag;
using swf::TagCode;
using Tags = std::vector<Tag>;

// Wraps a decoded record as the reader would deliver it. The body stays empty by default, as the
// tests that use this helper put their data in the record.
template <class Record>
Tag tag(TagCode code, Record record, swf::Bytes body = {}) {
  return Tag{static_cast<std::uint16_t>(code), body, swf::TagData(std::move(record))};
}
// A tag without a decoded record: parse_movie has only its code and body to go by.
Tag raw(std::uint16_t code, swf::Bytes body = {}) { return Tag{code, body, swf::RawTag{}}; }
Tag show_frame() { return raw(static_cast<std::uint16_t>(TagCode::ShowFrame)); }

Tag place2(std::uint16_t depth, std::uint16_t id) {
  swf::PlaceObject p;
  p.version = 2;
  p.depth = depth;
  p.character_id = id;
  return tag(TagCode::PlaceObject2, p);
}

Tag background(std::uint8_t r) { return tag(TagCode::SetBackgroundColor, swf::SetBackgroundColor{{r, 2, 3, 255}}); }

// The winding flag is set whatever the version, so the tests can show that it counts only for
// version 4.
Tag shape(std::uint16_t id, std::uint8_t version = 1) {
  swf::DefineShape s;
  s.id = id;
  s.version = version;
  s.uses_fill_winding_rule = true;
  s.records.emplace_back(swf::StraightEdge{20, 0});
  s.fill_styles.emplace_back();
  return tag(version == 4 ? TagCode::DefineShape4 : TagCode::DefineShape, s);
}

// Encoded once and kept for the whole run, so tags made from these bytes can refer to them at any
// time.
const std::vector<std::uint8_t>& jpeg_fixture() {
  static const std::vector<std::uint8_t> jpeg = [] {
    std::vector<std::uint8_t> rgb(4 * 2 * 3, 90);
    return test::encode_jpeg(rgb, 4, 2, 3);
  }();
  return jpeg;
}

Tag jpeg2(std::uint16_t id, swf::Bytes data) {
  swf::DefineBitsJpeg j;
  j.id = id;
  j.version = 2;
  j.image_data = data;
  return tag(TagCode::DefineBitsJpeg2, j);
}

// Size and rate are fixed; tests vary only the tags and, where it matters, the header's frame
// count.
ParsedMovie parse(const Tags& tags, std::uint32_t header_frames = 1) {
  return parse_movie(tags, 550, 400, 24.0, header_frames);
}

TEST(ParseMovie, FramesFromShowFrames) {
  ParsedMovie m = parse({show_frame(), place2(1, 2), show_frame()});
  ASSERT_EQ(m.frames.size(), 2u);
  EXPECT_EQ(m.frames[0], (Frame{ShowFrameCommand{}}));
  PlaceCommand p;
  p.depth = 1;
  p.character_id = 2;
  EXPECT_EQ(m.frames[1], (Frame{p, ShowFrameCommand{}}));
  EXPECT_EQ(m.total_frames, 2u);
  EXPECT_EQ(m.width, 550u);
  EXPECT_EQ(m.height, 400u);
  EXPECT_EQ(m.frame_rate, 24.0);

  // Without a ShowFrame the open commands still form one frame, and the header's 7 is not used to
  // add more.
  ParsedMovie no_show = parse({place2(1, 2), place2(2, 3)}, 7);
  ASSERT_EQ(no_show.frames.size(), 1u);
  EXPECT_EQ(no_show.frames[0].size(), 2u);
  // Only a movie with no tags at all falls back on the header count here.
  EXPECT_EQ(parse({}, 5).frames.size(), 5u);
}

TEST(ParseMovie, PlacementsKeepTheirBlendMode) {
  swf::PlaceObject p3;
  p3.version = 3;
  p3.depth = 1;
  p3.character_id = 2;
  p3.blend_mode = swf::BlendMode::Screen;
  swf::PlaceObject without = p3;
  // Absent is not the same as Normal: the command has to keep the difference, because a missing
  // blend mode leaves an existing item's mode alone.
  without.blend_mode.reset();
  ParsedMovie m = parse({tag(TagCode::PlaceObject3, p3), tag(TagCode::PlaceObject3, without), place2(3, 4)});
  ASSERT_EQ(m.frames[0].size(), 3u);
  EXPECT_EQ(std::get<PlaceCommand>(m.frames[0][0]).blend_mode, swf::BlendMode::Screen);
  EXPECT_EQ(std::get<PlaceCommand>(m.frames[0][1]).blend_mode, std::nullopt);
  EXPECT_EQ(std::get<PlaceCommand>(m.frames[0][2]).blend_mode, std::nullopt);
}

// The same tag is handled in two ways. On the main timeline it sets the movie's background and
// leaves no command; inside a sprite it becomes a command in the sprite's frame.
TEST(ParseMovie, BackgroundOnTheMainTimelineIsACommandInSprites) {
  swf::DefineSprite sprite;
  sprite.id = 9;
  sprite.frame_count = 3;
  // The closing tag with code 0 adds neither a command nor a frame, so the second frame holds only
  // the placement.
  sprite.tags = {background(7), show_frame(), place2(1, 2), raw(0)};
  ParsedMovie m = parse({background(1), tag(TagCode::DefineSprite, sprite), background(5), show_frame()});
  // The later of the two main timeline colours wins, and the sprite's 7 does not reach the movie.
  EXPECT_EQ(m.background, (swf::Rgba{5, 2, 3, 255}));
  EXPECT_EQ(m.frames[0], (Frame{ShowFrameCommand{}}));
  const auto& s = std::get<SpriteCharacter>(m.characters.at(9));
  // The declared count is kept as it is, although the sprite's tags make only two frames.
  EXPECT_EQ(s.num_frames, 3);
  ASSERT_EQ(s.frames.size(), 2u);  // the open list after the last ShowFrame is kept
  EXPECT_EQ(s.frames[0], (Frame{SetBackgroundCommand{{7, 2, 3, 255}}, ShowFrameCommand{}}));
  EXPECT_EQ(s.frames[1].size(), 1u);
}

TEST(ParseMovie, JpegStreamOfOneIdAcrossFrames) {
  Tags tags;
  for (int f = 0; f < 30; ++f) {
    tags.push_back(jpeg2(10, jpeg_fixture()));
    tags.push_back(show_frame());
  }
  // Starts like a JPEG but holds no image that can be decoded.
  const std::uint8_t junk[] = {0xFF, 0xD8, 0xFF, 0x00, 1, 2};
  tags.push_back(jpeg2(10, junk));  // fails: the entry and the last bitmap stay
  tags.push_back(show_frame());
  ParsedMovie m = parse(tags);
  ASSERT_EQ(m.frame_bitmaps.size(), 31u);
  const auto& entry = std::get<BitmapCharacter>(m.characters.at(10));
  EXPECT_EQ(entry.width, 4u);
  // This compares pointers, not pixel values: the character and the frame share one buffer.
  EXPECT_EQ(entry.rgba, m.frame_bitmaps[29].rgba);
  EXPECT_EQ(m.frame_bitmaps[30].rgba, m.frame_bitmaps[29].rgba);
  // The 30 images are identical, so only the pointers can show that each was decoded separately.
  EXPECT_NE(m.frame_bitmaps[0].rgba, m.frame_bitmaps[1].rgba);  // each frame its own decode
  EXPECT_EQ(m.multi_frame_bitmap_ids, (std::set<std::uint16_t>{10}));

  // A bitmap decoded in one frame only is an ordinary picture and stays out of the multi-frame
  // set. The frame before it has no pixels.
  ParsedMovie photo = parse({show_frame(), jpeg2(3, jpeg_fixture()), show_frame()});
  EXPECT_EQ(photo.frame_bitmaps[0].rgba, nullptr);
  EXPECT_NE(photo.frame_bitmaps[1].rgba, nullptr);
  EXPECT_TRUE(photo.multi_frame_bitmap_ids.empty());
}

// The image is split so that it can't be decoded alone; its size and colour come out right only if
// the tables of the earlier JpegTables tag are used.
TEST(ParseMovie, DefineBitsUsesTheMovieTables) {
  std::vector<std::uint8_t> rgb(16 * 8 * 3, 40), tables, image;
  test::encode_jpeg_split(rgb, 16, 8, tables, image);
  swf::DefineBits bits;
  bits.id = 4;
  bits.jpeg_data = image;
  ParsedMovie m = parse({tag(TagCode::JpegTables, swf::JpegTables{tables}), tag(TagCode::DefineBits, bits)});
  const auto& bmp = std::get<BitmapCharacter>(m.characters.at(4));
  EXPECT_EQ(bmp.width, 16u);
  EXPECT_EQ(bmp.height, 8u);
  // JPEG is lossy, so the grey value may be off by a little.
  EXPECT_NEAR((*bmp.rgba)[0], 40, 3);
}

TEST(ParseMovie, LosslessAndShapes) {
  swf::DefineBitsLossless l;
  l.id = 6;
  l.version = 2;
  l.format = swf::BitmapFormat::Rgb32;
  l.width = 1;
  l.height = 1;
  // The colours are stored multiplied by alpha, and the import divides it out again: with alpha
  // 128, red 64 becomes 64 * 255 / 128 = 127.5, rounded to 128, and green 32 becomes 63.75,
  // rounded to 64.
  const std::vector<std::uint8_t> argb = {128, 64, 32, 0};
  const auto z = test::zlib_compress(argb);
  l.data = z;
  swf::DefineMorphShape morph;
  morph.id = 2;
  morph.start_records.emplace_back(swf::StraightEdge{1, 1});
  // Differs from the start outline, so the check below shows that the start is the one kept.
  morph.end_records.emplace_back(swf::StraightEdge{9, 9});
  // Character 2 is defined three times, as morph, shape and morph again.
  ParsedMovie m = parse({tag(TagCode::DefineBitsLossless2, l), tag(TagCode::DefineMorphShape, morph), shape(2, 4),
                         tag(TagCode::DefineMorphShape, morph)});
  EXPECT_EQ(*std::get<BitmapCharacter>(m.characters.at(6)).rgba, (std::vector<std::uint8_t>{128, 64, 0, 128}));
  const auto& s = std::get<ShapeCharacter>(m.characters.at(2));  // the later tag wins
  EXPECT_EQ(s.records, morph.start_records);
  // The shape in between had the flag set. A later definition replaces the whole entry, so nothing
  // of it remains.
  EXPECT_FALSE(s.non_zero_winding);
  EXPECT_TRUE(std::get<ShapeCharacter>(parse({shape(2, 4)}).characters.at(2)).non_zero_winding);
  // The same flag in a version 1 shape is ignored.
  EXPECT_FALSE(std::get<ShapeCharacter>(parse({shape(2, 1)}).characters.at(2)).non_zero_winding);
  EXPECT_FALSE(m.is_video_swf);
}

TEST(ParseMovie, Texts) {
  swf::DefineText empty;
  empty.id = 3;
  // The order is x_min, x_max, y_min, y_max. The model keeps origin and size in pixels: x is -20 /
  // 20 = -1, y is 10 / 20 = 0.5, the width is 50 / 20 = 2.5 and the height is 40 / 20 = 2.
  empty.bounds = {-20, 30, 10, 50};
  swf::DefineText text2 = empty;
  text2.id = 4;
  text2.version = 2;
  swf::TextRecord r1;
  r1.font_id = 8;
  r1.color = swf::Rgba{1, 2, 3, 4};
  // Glyph indices are cut to 16 bits, so 0x10005 becomes 5.
  r1.glyphs = {{0x10005, 0}, {2, 0}};
  swf::TextRecord r2;
  // Has neither font nor colour. Its glyph joins those of the first record in one list, and the
  // text keeps the first record's font and colour.
  r2.glyphs = {{3, 0}};
  text2.records = {r1, r2};

  swf::DefineEditText edit;
  edit.id = 5;
  edit.initial_text = std::string_view("A\xF0\x9F\x98\x80");  // U+1F600
  swf::DefineEditText html = edit;
  html.id = 6;
  html.html = true;
  html.color = swf::Rgba{9, 9, 9, 9};
  // Neither the markup nor the font size in it reaches the model; what remains is the text a&b.
  html.initial_text = std::string_view("<p><font size=\"12\">a&amp;b</font></p>");

  ParsedMovie m = parse({tag(TagCode::DefineText, empty), tag(TagCode::DefineText2, text2),
                         tag(TagCode::DefineEditText, edit), tag(TagCode::DefineEditText, html)});
  const auto& e = std::get<TextCharacter>(m.characters.at(3));
  EXPECT_TRUE(e.glyph_indices.empty());
  EXPECT_FALSE(e.font_id);
  // With no record to take a colour from, the text is opaque black.
  EXPECT_EQ(e.color, (swf::Rgba{0, 0, 0, 255}));
  EXPECT_EQ(e.bounds, (TextBounds{-1.0f, 0.5f, 2.5f, 2.0f}));  // x_min, x_max, y_min, y_max
  const auto& t2 = std::get<TextCharacter>(m.characters.at(4));
  EXPECT_EQ(t2.glyph_indices, (std::vector<std::uint16_t>{5, 2, 3}));
  EXPECT_EQ(t2.font_id, 8);
  EXPECT_EQ(t2.color, (swf::Rgba{1, 2, 3, 4}));
  EXPECT_FALSE(t2.editable);
  const auto& ed = std::get<TextCharacter>(m.characters.at(5));
  // One entry for each code point, cut to 16 bits: U+1F600 is stored as 0xF600.
  EXPECT_EQ(ed.glyph_indices, (std::vector<std::uint16_t>{'A', 0xF600}));
  EXPECT_TRUE(ed.editable);
  EXPECT_FALSE(ed.font_id);
  const auto& h = std::get<TextCharacter>(m.characters.at(6));
  EXPECT_EQ(h.glyph_indices, (std::vector<std::uint16_t>{'a', '&', 'b'}));
  EXPECT_EQ(h.color, (swf::Rgba{9, 9, 9, 9}));
}

// Makes an outline whose points fall between the steps of the coarser grid, to test how scaling
// rounds.
swf::Glyph glyph(std::uint16_t code, std::int16_t advance) {
  swf::Glyph g;
  g.code = code;
  g.advance = advance;
  swf::StyleChange move;
  move.move_x = 210;
  move.move_y = -410;
  // The two (5, 5) edges are the telling ones. Divided by 20 on its own, each would round to
  // nothing; since points are rounded instead, the first of them still moves up one unit and
  // errors don't add up along the outline.
  g.records = {move, swf::StraightEdge{20, 20}, swf::StraightEdge{5, 5}, swf::StraightEdge{5, 5},
               swf::CurvedEdge{30, 0, 10, -10}};
  return g;
}

TEST(ParseMovie, Fonts) {
  swf::DefineFont f2;
  f2.id = 1;
  f2.version = 2;
  f2.glyphs = {glyph('A', 0), glyph('B', 0)};
  swf::DefineFont f3 = f2;
  f3.id = 2;
  f3.version = 3;
  f3.glyphs = {glyph('A', 15400), glyph('B', 12200)};
  // Divided by 20 like the outlines: 18000 gives ascent 900, 4000 descent 200, 200 leading 10, and
  // kerning -410 gives -20.5, rounded away from zero to -21.
  f3.layout = swf::FontLayout{18000, 4000, 200, {{'A', 'B', -410}}};
  swf::DefineFont f1;
  f1.id = 3;
  f1.glyphs = {glyph(0, 0)};
  swf::DefineFont4 f4;
  f4.id = 4;

  // Has to exist before the parse, whose log lines are checked at the end.
  log::LogCapture cap;
  ParsedMovie m = parse({tag(TagCode::DefineFont2, f2), tag(TagCode::DefineFont3, f3), tag(TagCode::DefineFont, f1),
                         tag(TagCode::DefineFont4, f4)});
  const auto& font2 = std::get<FontCharacter>(m.characters.at(1));
  EXPECT_EQ(font2.glyph_codes, (std::vector<std::uint16_t>{'A', 'B'}));
  EXPECT_EQ(font2.advances, (std::vector<std::int32_t>{0, 0}));
  // The same outline as in the DefineFont3 below, but here it is kept unscaled.
  EXPECT_EQ(font2.glyph_shapes[0], f2.glyphs[0].records);
  EXPECT_FALSE(font2.has_layout);
  // Without a layout the font gets these standing values for ascent, descent and leading.
  EXPECT_EQ(font2.ascent, 800);
  EXPECT_EQ(font2.descent, 200);
  EXPECT_EQ(font2.leading, 0);
  EXPECT_EQ(font2.em_square, 1024);
  EXPECT_TRUE(font2.name.empty());

  // DefineFont3 is on a 20 times finer grid: everything comes out divided.
  const auto& font3 = std::get<FontCharacter>(m.characters.at(2));
  EXPECT_EQ(font3.advances, (std::vector<std::int32_t>{770, 610}));
  EXPECT_EQ(font3.kerning, (std::vector<KerningPair>{{'A', 'B', -21}}));
  EXPECT_EQ(font3.ascent, 900);
  EXPECT_EQ(font3.descent, 200);
  EXPECT_EQ(font3.leading, 10);
  EXPECT_TRUE(font3.has_layout);
  swf::StyleChange move;
  move.move_x = 11;  // 10.5 rounds away from zero
  move.move_y = -21;
  // Points (210,-410) (230,-390) (235,-385) (240,-380), curve control
  // (270,-380), anchor (280,-390) land on (11,-21) (12,-20) (12,-19) (12,-19)
  // (14,-19) (14,-20) (halves away from zero).
  const ShapeRecords expected = {move, swf::StraightEdge{1, 1}, swf::StraightEdge{0, 1}, swf::StraightEdge{0, 0},
                                 swf::CurvedEdge{2, 0, 0, -1}};
  EXPECT_EQ(font3.glyph_shapes[0], expected);

  const auto& font1 = std::get<FontCharacter>(m.characters.at(3));
  // A DefineFont keeps its outlines, without codes or advances.
  ASSERT_EQ(font1.glyph_shapes.size(), 1u);
  EXPECT_EQ(font1.glyph_shapes[0], f1.glyphs[0].records);
  EXPECT_TRUE(font1.glyph_codes.empty());
  EXPECT_EQ(font1.ascent, 800);
  // A DefineFont4 still gets an entry, so its id can be looked up, but it has no glyph codes.
  EXPECT_TRUE(std::get<FontCharacter>(m.characters.at(4)).glyph_codes.empty());

  const std::string t(kDisplayListTarget);
  // Both log lines say DefineFont2, the second one for a DefineFont3 too. The advances are logged
  // after scaling: 770, not 15400.
  EXPECT_TRUE(cap.contains("INFO " + t + "]   [parse] DefineFont2 id=1 glyph_codes=[65, 66] advances=[0, 0]\n"));
  EXPECT_TRUE(cap.contains("INFO " + t + "]   [parse] DefineFont2 id=2 glyph_codes=[65, 66] advances=[770, 610]\n"));
}

// Records are shown either up or over, and always down. The id also sets the depth and the offset,
// so records can be told apart.
swf::ButtonRecord button_record(std::uint16_t id, bool up) {
  swf::ButtonRecord r;
  r.state_up = up;
  r.state_over = !up;
  r.state_down = true;
  r.character_id = id;
  r.depth = id;
  r.matrix.tx = 20 * id;
  r.color_transform.r_mult = 128;
  return r;
}

TEST(ParseMovie, Buttons) {
  swf::DefineButton b1;
  b1.id = 1;
  b1.records = {button_record(5, true), button_record(6, false)};
  swf::DefineButton b2 = b1;
  b2.id = 2;
  b2.version = 2;
  // None of these is an up record. The button would show nothing, so all of its records are used
  // instead, in their order, and a warning is logged.
  b2.records = {button_record(7, false), button_record(8, false)};
  log::LogCapture cap;
  ParsedMovie m = parse({tag(TagCode::DefineButton, b1), tag(TagCode::DefineButton2, b2)});
  const auto& one = std::get<ButtonCharacter>(m.characters.at(1));
  ASSERT_EQ(one.up_records.size(), 1u);
  // Only the up record is kept. Its multiplier of 128 is dropped for a neutral transform because
  // this is a DefineButton; the DefineButton2 below keeps it.
  EXPECT_EQ(one.up_records[0], (ButtonPart{ColorTransform::neutral(), b1.records[0].matrix, 5, 5}));
  const auto& two = std::get<ButtonCharacter>(m.characters.at(2));
  ASSERT_EQ(two.up_records.size(), 2u);
  EXPECT_EQ(two.up_records[1].color_transform.r_mult, 128);
  const std::string t(kDisplayListTarget);
  const auto lines = cap.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "WARN " + t +
                           "]   [Button] No UP state records found for button2 id=2, using all 2 records as fallback\n"),
            1);
}

TEST(ParseMovie, VideoOnlyMovies) {
  swf::DefineVideoStream stream;
  stream.id = 1;
  stream.num_frames = 120;
  stream.width = 320;
  stream.height = 240;
  stream.codec = 4;
  stream.smoothing = true;
  const std::uint8_t payload[] = {1, 2, 3};
  for (bool with_shape : {false, true}) {
    Tags tags = {tag(TagCode::DefineVideoStream, stream)};
    // A shape is enough to make this an ordinary movie, even if nothing places it.
    if (with_shape) tags.push_back(shape(9));
    for (std::uint16_t f = 0; f < 120; ++f) {
      tags.push_back(tag(TagCode::VideoFrame, swf::VideoFrame{1, f, payload}));
      tags.push_back(show_frame());
    }
    ParsedMovie m = parse(tags, 3);
    EXPECT_EQ(m.is_video_swf, !with_shape);
    // Holds in both runs, because each video frame has its own ShowFrame. Which count is used
    // shows only in the second half of the test.
    EXPECT_EQ(m.total_frames, 120u);
    EXPECT_EQ(m.video_streams.at(1).size(), 120u);
    // The video frame comes before the ShowFrame that closes its frame, so it is the first command
    // there.
    EXPECT_EQ(m.frames[7][0], (DisplayCommand{VideoFrameCommand{{1, 2, 3}, 1, 7}}));
    const auto& v = std::get<VideoStreamCharacter>(m.characters.at(1));
    EXPECT_EQ(v.width, 320);
    EXPECT_EQ(v.codec, 4);
    EXPECT_TRUE(v.smoothing);
  }
  // Fewer frames than the video: the video's count wins only without shapes.
  Tags tags = {tag(TagCode::DefineVideoStream, stream)};
  // All 120 video frames go into a single timeline frame, which sets the two counts apart.
  for (std::uint16_t f = 0; f < 120; ++f) tags.push_back(tag(TagCode::VideoFrame, swf::VideoFrame{1, f, payload}));
  tags.push_back(show_frame());
  EXPECT_EQ(parse(tags).total_frames, 120u);
  // Added after the last ShowFrame, yet the total below is 1: a definition alone does not open
  // another frame.
  tags.push_back(shape(9));
  EXPECT_EQ(parse(tags).total_frames, 1u);
}

TEST(ParseMovie, FreeCharacterRemovesNothing) {
  // The id to free, 5, with its low byte first.
  const std::uint8_t id[] = {5, 0};
  ParsedMovie m = parse({shape(5), raw(static_cast<std::uint16_t>(TagCode::FreeCharacter), id), show_frame()});
  // The shape stays in the movie, so anything that refers to it later can still find it.
  EXPECT_EQ(m.characters.count(5), 1u);
}

}  // namespace
}  // namespace vorlux::engine
