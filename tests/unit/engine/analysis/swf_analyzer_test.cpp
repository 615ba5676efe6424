/*
 * Builds small SWF movies in memory and checks the report the analyzer makes of them: score,
 * content type, recommended conversion mode, feature lists and statistics. Most tests pass their
 * bytes through analyze(), which records a failure if the analyzer returns an error, and then
 * compare fields of the result. The byte constants are tag bodies shared by several movies, and
 * the builder adds the tag framing. The last tests cover error texts, the JSON form and a folder
 * of real movies.
 */
#include "engine/analysis/swf_analyzer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/log.h"
#include "support/corpus.h"
#include "support/swf_writer.h"
#include "support/temp_dir.h"

namespace vorlux::engine {
namespace {

using swf::TagCode;
using test::ByteVec;
using test::Packing;
using test::SwfBuilder;
using test::SwfWriter;

// Coordinates are in twips, 20 to the pixel, so 2000 makes a square of 100 pixels.
const ByteVec kShape = test::rect_shape_body(1, {0, 2000, 0, 2000}, 0x3366ff);
const ByteVec kPlace = test::place_object2_body(1, 1);
const ByteVec kStop = {0x07, 0x00};                          // Stop, End
const ByteVec kGetUrl = {0x83, 0x02, 0x00, 'a', 0x00, 0x00};  // GetURL with a 2-byte body, End
const ByteVec kStreamHead = {0x0a, 0x2a, 0x40, 0x00};
const ByteVec kButton = [] {
  SwfWriter w;
  w.u16(9).u8(0x01).u16(1).u16(1).matrix(swf::Matrix::identity()).u8(0).u8(0);  // one up record, no actions
  return w.data();
}();

// Uses EXPECT because ASSERT needs a function that returns void. On an error the caller gets a
// default report, so its own checks go on and fail too instead of reading a missing value.
SwfAnalysis analyze(const ByteVec& bytes) {
  auto a = analyze_swf_bytes(bytes);
  EXPECT_TRUE(a.ok()) << a.error().text();
  return a.ok() ? *a : SwfAnalysis{};
}

// One ShowFrame tag is written whatever count is passed, so banner(1) and banner(6) differ only in
// the value given to frames().
ByteVec banner(std::uint16_t frames) {
  return SwfBuilder().frames(frames).tag(TagCode::DefineShape, kShape).tag(TagCode::PlaceObject2, kPlace).show_frame().build();
}

TEST(SwfAnalyzer, OneShapeBannerScoresFull) {
  // The capture has to exist before the analysis runs, or the completion line checked at the end
  // would be missed.
  log::LogCapture capture;
  const SwfAnalysis a = analyze(banner(1));
  EXPECT_EQ(a.score, 100);
  EXPECT_EQ(a.content_type, SwfContentType::StaticBanner);
  EXPECT_EQ(a.recommended_mode, ConversionMode::Compile);
  EXPECT_TRUE(a.is_convertible);
  ASSERT_EQ(a.supported.size(), 1u);
  EXPECT_EQ(a.supported[0], (FeatureItem{"Shape", SupportLevel::Supported, 1, "1 vector shape definitions"}));
  EXPECT_TRUE(a.warnings.empty());
  EXPECT_TRUE(a.unsupported.empty());
  EXPECT_EQ(a.summary,
            "SWF Type: Static Banner/Ad | Compatibility: 100% | 1 frames | 1 shapes, 0 bitmaps, 0 sprites, 0 texts | 0 AS actions");
  EXPECT_TRUE(capture.contains(
      "INFO vorlux_lib::engine::swf_analyzer] [SwfAnalyzer] Analysis complete: score=100%, type=Static Banner/Ad, "
      "mode=Compile, convertible=true"));
}

TEST(SwfAnalyzer, FramesAndSpritesDecideBannerOrAnimation) {
  EXPECT_EQ(analyze(banner(6)).content_type, SwfContentType::TimelineAnimation);
  const ByteVec sprite = test::define_sprite_body(2, 1, test::tag_bytes(TagCode::ShowFrame, ByteVec{}));
  // Here five frames and a sprite are enough for an animation, where the case above had six frames
  // and no sprite.
  const auto a = analyze(SwfBuilder().frames(5).tag(TagCode::DefineShape, kShape).tag(TagCode::DefineSprite, sprite).build());
  EXPECT_EQ(a.content_type, SwfContentType::TimelineAnimation);
}

// A movie with n DoActions (complex or not), 2 buttons and a sound stream of 40 blocks.
ByteVec courseware(int actions, bool complex) {
  SwfBuilder b;
  b.tag(TagCode::DefineShape, kShape);
  // At most the first action is the complex one; the others are plain Stops, so the two variants
  // have the same number of DoAction tags.
  for (int i = 0; i < actions; ++i) b.tag(TagCode::DoAction, complex && i == 0 ? kGetUrl : kStop);
  b.tag(TagCode::DefineButton, kButton).tag(TagCode::DefineButton, kButton);
  b.tag(TagCode::SoundStreamHead, kStreamHead);
  for (int i = 0; i < 40; ++i) b.tag(TagCode::SoundStreamBlock, ByteVec{1, 2, 3});
  return b.build();
}

TEST(SwfAnalyzer, ScriptsButtonsAndSoundsWarnAndCost) {
  struct Case {
    int actions;
    bool complex;
    int score;
    SwfContentType type;
    ConversionMode mode;
    bool basic_warning;
    bool complex_item;
  };
  // Scores do not simply fall as scripts grow. Eleven simple actions bring neither the basic
  // warning nor the complex item and score 95, while three bring the warning and score 90. With
  // eleven, a single GetURL adds the complex item and takes the score down to 70. With three, it
  // leaves the score at 90 but moves the mode from Compile to Compatibility.
  const Case cases[] = {
      {3, false, 90, SwfContentType::Courseware, ConversionMode::Compile, true, false},
      {6, false, 90, SwfContentType::Courseware, ConversionMode::Compatibility, true, false},
      {11, false, 95, SwfContentType::Courseware, ConversionMode::Compatibility, false, false},
      {11, true, 70, SwfContentType::Game, ConversionMode::Compatibility, false, true},
      {3, true, 90, SwfContentType::Courseware, ConversionMode::Compatibility, true, false},
  };
  for (const Case& c : cases) {
    const SwfAnalysis a = analyze(courseware(c.actions, c.complex));
    SCOPED_TRACE(testing::Message() << c.actions << (c.complex ? " complex" : " simple"));
    EXPECT_EQ(a.score, c.score);
    EXPECT_EQ(a.content_type, c.type);
    EXPECT_EQ(a.recommended_mode, c.mode);
    // The stream head counts as well as its blocks: 1 + 40 = 41.
    EXPECT_EQ(a.stats.sound_count, 41u);
    EXPECT_EQ(a.stats.has_clip_actions, c.complex);
    // The basic script warning is looked for in first place, and the sound warning below in last
    // place, so this test also fixes the order of the list.
    const bool has_basic = !a.warnings.empty() && a.warnings[0].name == "DoAction (basic)";
    EXPECT_EQ(has_basic, c.basic_warning);
    if (has_basic) {
      EXPECT_EQ(a.warnings[0].count, static_cast<std::uint64_t>(c.actions));
    }
    const auto button = std::find_if(a.warnings.begin(), a.warnings.end(), [](auto& f) { return f.name == "Button"; });
    // Must stop the test here, because the next line dereferences the iterator.
    ASSERT_NE(button, a.warnings.end());
    EXPECT_EQ(button->count, 2u);
    EXPECT_EQ(a.warnings.back(), (FeatureItem{"Sound", SupportLevel::Warning, 41, "41 sound elements (may not be exported)"}));
    const bool has_complex = !a.unsupported.empty() && a.unsupported[0].name == "Complex ActionScript";
    EXPECT_EQ(has_complex, c.complex_item);
  }
}

// Flags and a zero-terminated name come before the bytecode, as in a DoABC2 tag. They take 4 + 7 =
// 11 bytes, so a body of 1000 bytecode bytes is 1011 long.
ByteVec abc_body(std::size_t bytecode) {
  SwfWriter w;
  w.u32(1).cstring("frame1").bytes(ByteVec(bytecode, 0x10));
  return w.data();
}

TEST(SwfAnalyzer, AbcSizeAndTheLowestScore) {
  // The limit is exclusive: 1000 bytes of bytecode leave has_clip_actions unset and 1001 set it.
  // The script still costs 30 points and makes the movie a Game, so those two results do not
  // depend on the flag.
  const auto exactly = analyze(SwfBuilder().tag(TagCode::DefineShape, kShape).tag(TagCode::DoAbc2, abc_body(1000)).build());
  EXPECT_FALSE(exactly.stats.has_clip_actions);
  EXPECT_EQ(exactly.score, 70);
  EXPECT_EQ(exactly.content_type, SwfContentType::Game);
  EXPECT_EQ(exactly.recommended_mode, ConversionMode::Compatibility);
  const auto over = analyze(SwfBuilder().tag(TagCode::DoAbc2, abc_body(1001)).build());
  EXPECT_TRUE(over.stats.has_clip_actions);

  const ByteVec video = {1, 0, 10, 0, 64, 0, 48, 0, 0, 2};
  // Video is decided before scripts: this movie holds ABC code too, yet it is not classed as a
  // Game.
  EXPECT_EQ(analyze(SwfBuilder().tag(TagCode::DefineVideoStream, video).tag(TagCode::DoAbc, ByteVec{1}).build()).content_type,
            SwfContentType::VideoBased);

  SwfBuilder worst;
  worst.tag(TagCode::SymbolClass, ByteVec{0, 0}).tag(TagCode::DoAbc, ByteVec{1}).tag(TagCode::ExportAssets, ByteVec{0, 0});
  // One GetURL and the ten Stops below make eleven actions, the mix that brings the complex item
  // in the script table. Class symbols, ABC code, exports, a button and a sound add their own
  // costs, and together they take 80 points.
  worst.raw(test::tag_bytes(TagCode::DoAction, kGetUrl));
  for (int i = 0; i < 10; ++i) worst.tag(TagCode::DoAction, kStop);
  worst.tag(TagCode::DefineButton, kButton).tag(TagCode::DefineSound, ByteVec{1, 0, 0x0a, 0, 0, 0, 0});
  const auto a = analyze(worst.build());
  EXPECT_EQ(a.score, 20);
  EXPECT_FALSE(a.is_convertible);
  EXPECT_EQ(a.content_type, SwfContentType::Game);
}

TEST(SwfAnalyzer, BitmapFillsCountOnlyAtTopLevel) {
  SwfWriter shape;
  // Bitmaps 7 and 8 are not defined anywhere in the movie, so a bitmap count of 2 can come only
  // from the two fill styles.
  shape.u16(3).rect({0, 100, 0, 100}).u8(2);
  shape.u8(0x41).u16(7).matrix(swf::Matrix::identity());
  shape.u8(0x40).u16(8).matrix(swf::Matrix::identity());
  // No line styles, then index widths of 2 bits for fills and 0 for lines, then six zero bits,
  // which end the shape records.
  shape.u8(0).ub(2, 4).ub(0, 4).ub(0, 6);
  const ByteVec body = shape.data();
  const auto top = analyze(SwfBuilder().tag(TagCode::DefineShape, body).build());
  EXPECT_EQ(top.stats.shape_count, 1u);
  EXPECT_EQ(top.stats.bitmap_count, 2u);
  // The same body inside a sprite still counts as a shape, but its bitmap fills are not added.
  const auto inner = analyze(SwfBuilder().tag(TagCode::DefineSprite, test::define_sprite_body(4, 1, test::tag_bytes(TagCode::DefineShape, body))).build());
  EXPECT_EQ(inner.stats.shape_count, 1u);
  EXPECT_EQ(inner.stats.bitmap_count, 0u);
}

TEST(SwfAnalyzer, PlacementsAndSpriteNesting) {
  SwfWriter p3;
  // The fields must follow in the order the format sets: depth, character, colour transform, clip
  // depth, blend mode. The flag bits announce each optional one. The blend mode is 0, so
  // has_blend_mode reports that the field is there, not that it has an effect.
  p3.u8(0x40 | 0x08 | 0x02).u8(0x02).u16(1).u16(1).cxform({128, 256, 256, 256, 0, 0, 0, 0}, true).u16(3).u8(0);
  // Built from the inside out: sprite 3 goes into 2, and 2 into 1. Three levels give a maximum
  // depth of 2, since the outermost sprite counts as 0.
  ByteVec nested = test::tag_bytes(TagCode::DefineSprite, test::define_sprite_body(3, 1, {}));
  nested = test::tag_bytes(TagCode::DefineSprite, test::define_sprite_body(2, 1, nested));
  const auto a = analyze(SwfBuilder().tag(TagCode::PlaceObject3, p3).tag(TagCode::DefineSprite, test::define_sprite_body(1, 1, nested)).build());
  EXPECT_TRUE(a.stats.has_mask);
  EXPECT_TRUE(a.stats.has_color_transform);
  EXPECT_TRUE(a.stats.has_blend_mode);
  EXPECT_EQ(a.stats.max_sprite_depth, 2u);
  EXPECT_TRUE(a.stats.has_nested_sprites);
}

TEST(SwfAnalyzer, ActionWalkSteps) {
  // A long-form code at the second-last byte takes one byte; the last byte is
  // then read as an action of its own (here GetURL, which is complex).
  const auto tail = analyze(SwfBuilder().tag(TagCode::DoAction, ByteVec{0x07, 0x96, 0x83}).build());
  EXPECT_TRUE(tail.stats.has_clip_actions);
  // A complex code inside another action's data is stepped over.
  const auto inside = analyze(SwfBuilder().tag(TagCode::DoAction, ByteVec{0x96, 0x01, 0x00, 0x83, 0x00}).build());
  // 0x96 is followed by the length 1, so the walk moves 3 + 1 = 4 bytes on, past 0x83, and lands
  // on the final End.
  EXPECT_FALSE(inside.stats.has_clip_actions);
  // The walk goes on past End actions.
  const auto after_end = analyze(SwfBuilder().tag(TagCode::DoAction, ByteVec{0x00, 0x9e, 0x00, 0x00}).build());
  EXPECT_TRUE(after_end.stats.has_clip_actions);
}

TEST(SwfAnalyzer, ErrorsAreTheReadersTexts) {
  struct Case {
    ByteVec bytes;
    const char* text;
  };
  ByteVec gfx = banner(1);
  // Only the signature changes, so the success expected below shows that GFX is accepted as a
  // signature.
  gfx[0] = 'G', gfx[1] = 'F', gfx[2] = 'X';
  // One byte is too short even for the shape's two-byte id, so the movie unpacks well and fails in
  // the parsing stage.
  ByteVec bad_tag = SwfBuilder().tag(TagCode::DefineShape, ByteVec{1}).build();
  // The XWS case has nine bytes so that the signature is what fails; the three-byte case has a
  // good signature and fails for length.
  const Case cases[] = {
      {{'F', 'W', 'S'}, "SWF decompression failed: failed to fill whole buffer"},
      {{'X', 'W', 'S', 10, 0, 0, 0, 0, 0}, "SWF decompression failed: Invalid data: Invalid SWF"},
      {bad_tag, "SWF parsing failed: Error parsing SWF tag DefineShape: failed to fill whole buffer"},
  };
  for (const Case& c : cases) {
    auto a = analyze_swf_bytes(c.bytes);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error().display(), c.text);
  }
  EXPECT_TRUE(analyze_swf_bytes(gfx).ok());
  auto missing = analyze_swf_file("/nonexistent/x.swf");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "Failed to read file: " + os_error_text(ENOENT));
}

TEST(SwfAnalyzer, JsonReportListsMembersByName) {
  const std::string text = analysis_json_text(analyze(banner(1)));
  // rfind with position 0 can match only at the start, which makes this a prefix test. Members are
  // expected in alphabetical order, so a renamed or added field can shift the text compared here.
  EXPECT_EQ(text.rfind("{\"content_type\":\"StaticBanner\",\"is_convertible\":true,\"recommended_mode\":\"Compile\","
                       "\"score\":100,\"stats\":{\"bitmap_count\":0,",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\"supported\":[{\"count\":1,\"description\":\"1 vector shape definitions\",\"level\":\"Supported\","
                      "\"name\":\"Shape\"}],\"unsupported\":[],\"warnings\":[]}"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"video_stream_count\":0}"), std::string::npos);
}

TEST(SwfAnalyzer, EveryCorpusMovieGetsAReport) {
  VX_REQUIRE_CORPUS(corpus);
  for (const auto& e : std::filesystem::recursive_directory_iterator(corpus)) {
    // Movies under a path containing "malformed" are left out because an error is a proper answer
    // for them.
    if (e.path().extension() != ".swf" || e.path().string().find("malformed") != std::string::npos) continue;
    auto a = analyze_swf_file(e.path());
    EXPECT_TRUE(a.ok()) << e.path() << ": " << a.error().text();
  }
}

}  // namespace
}  // namespace vorlux::engine
