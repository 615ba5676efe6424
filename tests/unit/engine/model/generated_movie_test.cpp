// Whole movies written by the test SWF writer, read by the SWF reader and
// turned into the movie model.
#include <gtest/gtest.h>

#include "engine/model/parse_movie.h"
#include "image_fixtures.h"
#include "support/movie_bodies.h"
#include "support/swf_writer.h"
#include "swf/tag_parser.h"

namespace vorlux::engine {
namespace {

using swf::TagCode;
using test::ByteVec;
using test::SwfBuilder;

// Reads the file and passes its header values on to parse_movie. A read error is recorded as a
// test failure and gives an empty movie, because a fatal assertion can't be used in a function
// that returns a value.
ParsedMovie read_and_parse(const ByteVec& file) {
  auto swf = swf::read_swf(file);
  EXPECT_TRUE(swf.ok()) << (swf.ok() ? "" : swf.error().display());
  if (!swf.ok()) return {};
  const swf::Rect& r = swf->buffer.frame_size;
  // The header stores sizes in twentieths of a pixel and the frame rate in 1/256 steps: 11000
  // units become 550 pixels, and 6144 becomes 24.0.
  return parse_movie(swf->tags, static_cast<std::uint32_t>((r.x_max - r.x_min) / 20),
                     static_cast<std::uint32_t>((r.y_max - r.y_min) / 20), swf->buffer.frame_rate / 256.0,
                     swf->buffer.num_frames);
}

// One movie defines characters 1 to 10, each with its own id, so that the count of 10 below proves
// that none was lost or overwritten. Definitions come before the two frames that place the sprite
// and the button.
TEST(GeneratedMovie, SpritesFontsTextsButtonsMorphsBitmaps) {
  SwfBuilder movie;
  movie.frames(2).set_background(0x336699);
  movie.tag(TagCode::DefineShape, test::rect_shape_body(1, {0, 400, 0, 400}, 0xFF0000));
  // The sprite has its own tag stream: a place and a ShowFrame make its first frame of two
  // commands, and the second ShowFrame alone makes the other.
  ByteVec inner = test::tag_bytes(TagCode::PlaceObject2, test::place_object2_body(1, 1));
  const ByteVec show = test::tag_bytes(TagCode::ShowFrame, {});
  inner.insert(inner.end(), show.begin(), show.end());
  inner.insert(inner.end(), show.begin(), show.end());
  movie.tag(TagCode::DefineSprite, test::define_sprite_body(2, 2, inner));
  // DefineFont3 values are divided by 20 on import: advances 15400 and 12200 become 770 and 610,
  // ascent 18000 becomes 900, and kerning -400 becomes -20.
  movie.tag(TagCode::DefineFont3,
            test::define_font2_body(3, "Arial", {{'A', 20480, 15400}, {'B', 20480, 12200}},
                                    test::FontLayoutSpec{18000, 4000, 0, {{'A', 'B', -400}}}));
  movie.tag(TagCode::DefineFont2, test::define_font2_body(4, "Sans", {{'x', 1024, 0}}, std::nullopt));
  // Bounds are divided by 20 and kept as origin and size, so 2000 by 400 units becomes 100 by 20.
  movie.tag(TagCode::DefineText, test::define_text_body(1, 5, {0, 2000, 0, 400}, 3, 240, {10, 20, 30, 255}, {{0, 500}, {1, 500}}));
  movie.tag(TagCode::DefineEditText, test::define_edit_text_body(6, {0, 2000, 0, 400}, 4, swf::Rgba{1, 2, 3, 4},
                                                                 "<b>Hi</b> &amp; bye", true));
  test::ButtonRecordSpec up{true, false, false, false, 1, 1, swf::Matrix::identity(), {128, 256, 256, 256, 0, 0, 0, 0},
                           swf::BlendMode::Subtract};
  // Shown only in the over state, so it must not appear among the button's up records.
  test::ButtonRecordSpec over{false, true, false, false, 2, 2, swf::Matrix::identity(), {}, std::nullopt};
  movie.tag(TagCode::DefineButton2, test::define_button_body(2, 7, {up, over}));
  movie.tag(TagCode::DefineMorphShape,
            test::define_morph_shape_body(8, {0, 200, 0, 200}, {0, 400, 0, 400}, {255, 0, 0, 255}, {0, 0, 255, 255}));
  // Every byte is 77, alpha included. The decoded pixels must be the same 16 bytes, so the colours
  // may not be multiplied by alpha on the way.
  const ByteVec png = test::encode_png(ByteVec(2 * 2 * 4, 77), 2, 2, 6 /* RGBA */, 8);
  movie.tag(TagCode::DefineBitsJpeg2, test::define_bits_jpeg2_body(9, png));
  // Alpha comes first in the tag's pixels and last in the model: 255, 10, 20, 30 is read back as
  // 10, 20, 30, 255.
  const ByteVec argb = {255, 10, 20, 30};
  movie.tag(TagCode::DefineBitsLossless2, test::define_bits_lossless_body(10, 5, 1, 1, 0, test::zlib_compress(argb)));
  movie.tag(TagCode::PlaceObject2, test::place_object2_body(1, 2)).show_frame();
  movie.tag(TagCode::PlaceObject2, test::place_object2_body(2, 7)).show_frame();

  ParsedMovie m = read_and_parse(movie.build(test::Packing::Zlib));
  EXPECT_EQ(m.width, 550u);
  EXPECT_EQ(m.height, 400u);
  EXPECT_EQ(m.frame_rate, 24.0);
  EXPECT_EQ(m.background, (swf::Rgba{0x33, 0x66, 0x99, 255}));
  ASSERT_EQ(m.frames.size(), 2u);
  EXPECT_EQ(m.total_frames, 2u);
  EXPECT_EQ(m.characters.size(), 10u);

  EXPECT_EQ(std::get<ShapeCharacter>(m.characters.at(1)).records.size(), 5u);  // move and 4 edges
  const auto& sprite = std::get<SpriteCharacter>(m.characters.at(2));
  ASSERT_EQ(sprite.frames.size(), 2u);
  // The place command and the ShowFrame that closes the frame.
  EXPECT_EQ(sprite.frames[0].size(), 2u);
  const auto& font3 = std::get<FontCharacter>(m.characters.at(3));
  EXPECT_EQ(font3.advances, (std::vector<std::int32_t>{770, 610}));
  EXPECT_EQ(font3.ascent, 900);
  EXPECT_EQ(font3.kerning, (std::vector<KerningPair>{{'A', 'B', -20}}));
  // A 20480-unit glyph square becomes a 1024-unit one.
  const auto& edge = std::get<swf::StraightEdge>(font3.glyph_shapes[0][1]);
  EXPECT_EQ(edge.dx, 1024);
  const auto& font2 = std::get<FontCharacter>(m.characters.at(4));
  EXPECT_EQ(font2.glyph_codes, (std::vector<std::uint16_t>{'x'}));
  EXPECT_FALSE(font2.has_layout);
  const auto& text = std::get<TextCharacter>(m.characters.at(5));
  EXPECT_EQ(text.glyph_indices, (std::vector<std::uint16_t>{0, 1}));
  EXPECT_EQ(text.font_id, 3);
  EXPECT_EQ(text.color, (swf::Rgba{10, 20, 30, 255}));
  EXPECT_EQ(text.bounds, (TextBounds{0, 0, 100, 20}));
  const auto& edit = std::get<TextCharacter>(m.characters.at(6));
  const std::string shown = "Hi & bye";
  // For an edit text these are character codes of the visible text, not positions in the font: the
  // markup is gone and the entity decoded.
  EXPECT_EQ(edit.glyph_indices, std::vector<std::uint16_t>(shown.begin(), shown.end()));
  EXPECT_EQ(edit.color, (swf::Rgba{1, 2, 3, 4}));
  EXPECT_TRUE(edit.editable);
  const auto& button = std::get<ButtonCharacter>(m.characters.at(7));
  ASSERT_EQ(button.up_records.size(), 1u);
  EXPECT_EQ(button.up_records[0].character_id, 1);
  EXPECT_EQ(button.up_records[0].color_transform.r_mult, 128);
  EXPECT_EQ(button.up_records[0].blend_mode, swf::BlendMode::Subtract);
  const auto& morph = std::get<ShapeCharacter>(m.characters.at(8));
  ASSERT_EQ(morph.fill_styles.size(), 1u);
  EXPECT_EQ(morph.fill_styles[0].color, (swf::Rgba{255, 0, 0, 255}));  // the start colour
  const auto& png_bitmap = std::get<BitmapCharacter>(m.characters.at(9));
  EXPECT_EQ(*png_bitmap.rgba, ByteVec(16, 77));
  EXPECT_EQ(*std::get<BitmapCharacter>(m.characters.at(10)).rgba, (ByteVec{10, 20, 30, 255}));
  // The PNG bitmap is a JPEG-tag bitmap: it is the last one of both frames.
  EXPECT_EQ(m.frame_bitmaps[1].id, 9);
  // Each bitmap was decoded in one frame only, so none counts as changing from frame to frame.
  EXPECT_TRUE(m.multi_frame_bitmap_ids.empty());
}

// The movie holds nothing but a video stream and its frames, which is what marks it as a video
// movie.
TEST(GeneratedMovie, VideoOnly) {
  SwfBuilder movie;
  // The header claims one frame; the 50 frames found in the tags have to win.
  movie.frames(1);
  movie.tag(TagCode::DefineVideoStream, test::define_video_stream_body(1, 50, 160, 120, 4, true));
  const std::uint8_t payload[] = {0, 1, 2, 3};
  for (std::uint16_t f = 0; f < 50; ++f) {
    movie.tag(TagCode::VideoFrame, test::video_frame_body(1, f, payload)).show_frame();
  }
  ParsedMovie m = read_and_parse(movie.build());
  EXPECT_TRUE(m.is_video_swf);
  EXPECT_EQ(m.total_frames, 50u);
  ASSERT_EQ(m.video_streams.at(1).size(), 50u);
  // The last entry keeps its frame number and its payload bytes unchanged.
  EXPECT_EQ(m.video_streams.at(1)[49], (EncodedVideoFrame{49, {0, 1, 2, 3}}));
  const auto& v = std::get<VideoStreamCharacter>(m.characters.at(1));
  EXPECT_EQ(v.num_frames, 50);
  EXPECT_EQ(v.width, 160);
  EXPECT_EQ(v.codec, 4);
  EXPECT_TRUE(v.smoothing);
}

}  // namespace
}  // namespace vorlux::engine
