// The summary lines and the tag listing that parse_movie writes.
#include <gtest/gtest.h>

#include "engine/model/parse_log.h"
#include "engine/model/parse_movie.h"
#include "log_level.h"

namespace vorlux::engine {
namespace {

using swf::Tag;
using swf::TagCode;

// Wraps an already decoded record; the body stays empty unless given, because the lines expected
// here come from the record's fields.
template <class Record>
Tag tag(TagCode code, Record record, swf::Bytes body = {}) {
  return Tag{static_cast<std::uint16_t>(code), body, swf::TagData(std::move(record))};
}
// A tag without a decoded record, so its listing depends on the code alone: ShowFrame and End
// print by name, SoundStreamHead2 as Other(...), and codes 200 and 3 as Unknown(...) with the body
// length.
Tag raw(std::uint16_t code, swf::Bytes body = {}) { return Tag{code, body, swf::RawTag{}}; }
Tag raw(TagCode code, swf::Bytes body = {}) { return raw(static_cast<std::uint16_t>(code), body); }

// Rebuilds one captured log line in full, level, target and closing newline included, so that
// tests can compare whole strings instead of searching for fragments.
std::string line(const char* level, std::string_view msg) {
  return fmt::format("{} {}] {}\n", level, kDisplayListTarget, msg);
}

// Its length is what the expected lines show as "5 bytes" for the video frame and the unknown
// tags.
const std::uint8_t kBody[] = {1, 2, 3, 4, 5};

// Sends one movie of 15 tags through parse_movie and compares everything logged from the
// statistics heading on, so a changed order, an added line or a dropped one fails the test. Tags
// 11 to 14 come after the last ShowFrame and still count as processed, but they make no third
// frame.
TEST(ParseSummary, GoldenLinesOfASmallMovie) {
  swf::PlaceObject place;
  place.version = 2;
  place.depth = 1;
  place.character_id = 3;
  swf::PlaceObject modify;
  modify.version = 2;
  modify.depth = 1;
  // A move without a character id is listed as Modify with char=None, while the first placement,
  // which has id 3, is listed as Place(3) with char=Some(3).
  modify.is_move = true;
  swf::DefineShape shape;
  shape.id = 3;
  shape.version = 3;
  shape.records.resize(2, swf::StraightEdge{});
  shape.fill_styles.resize(1);
  swf::DefineVideoStream stream;
  stream.id = 4;
  stream.width = 8;
  stream.height = 6;
  // The number 2 must come out as the name H263 in the listing.
  stream.codec = 2;
  swf::DefineBitsLossless lossless;
  lossless.id = 5;
  lossless.format = swf::BitmapFormat::ColorMap8;
  lossless.num_colors = 256;
  lossless.width = 2;
  lossless.height = 3;
  const std::vector<Tag> tags = {
      tag(TagCode::SetBackgroundColor, swf::SetBackgroundColor{{16, 32, 48, 255}}),
      tag(TagCode::DefineShape3, shape),
      tag(TagCode::DefineVideoStream, stream),
      tag(TagCode::DefineBitsLossless, lossless),
      tag(TagCode::PlaceObject2, place),
      tag(TagCode::VideoFrame, swf::VideoFrame{4, 0, kBody}),
      raw(TagCode::ShowFrame),
      tag(TagCode::PlaceObject2, modify),
      tag(TagCode::RemoveObject2, swf::RemoveObject{2, 1, std::nullopt}),
      raw(TagCode::SoundStreamHead2, kBody),
      raw(TagCode::ShowFrame),
      raw(200, kBody),
      raw(TagCode::FreeCharacter, kBody),
      tag(TagCode::FrameLabel, swf::FrameLabel{"intro", false}),
      raw(TagCode::End),
  };
  // The capture has to exist before parse_movie runs, and it has to let debug lines of this target
  // through, since most of the expected lines are DEBUG.
  test::DebugCapture cap(kDisplayListTarget);
  parse_movie(tags, 10, 10, 12.0, 2);
  std::vector<std::string> lines = cap.lines();
  // Only the summary: from the statistics heading on.
  const auto start = std::find(lines.begin(), lines.end(), line("DEBUG", "[parse_movie] === Tag Statistics ==="));
  // Stops here if the heading is missing; start would equal the end and the summary would be an
  // empty vector.
  ASSERT_NE(start, lines.end());
  const std::vector<std::string> summary(start, lines.end());
  // The statistics go by falling count, then by name, which is why Other, PlaceObject and
  // ShowFrame lead with 2 each. VideoFrame has no row of its own: together with SoundStreamHead2
  // it makes Other = 2. FreeCharacter does have a row, yet the sequence lists it as
  // Unknown(code=3), and the warning counts just code 200.
  const std::vector<std::string> expected = {
      line("DEBUG", "[parse_movie] === Tag Statistics ==="),
      line("DEBUG", "  Other = 2"),
      line("DEBUG", "  PlaceObject = 2"),
      line("DEBUG", "  ShowFrame = 2"),
      line("DEBUG", "  DefineBitsLossless = 1"),
      line("DEBUG", "  DefineShape = 1"),
      line("DEBUG", "  DefineVideoStream = 1"),
      line("DEBUG", "  End = 1"),
      line("DEBUG", "  FrameLabel = 1"),
      line("DEBUG", "  FreeCharacter = 1"),
      line("DEBUG", "  RemoveObject = 1"),
      line("DEBUG", "  SetBackgroundColor = 1"),
      line("DEBUG", "  Unknown = 1"),
      line("WARN", "[parse_movie] Unknown tag codes encountered: 1 total"),
      line("INFO", "[parse_movie] Total: 15 tags processed, 2 characters registered, 2 frames"),
      line("INFO", "[parse_movie] Video: has_video_stream=true, has_shape_defs=true, is_video_swf=false, video_streams=1"),
      line("DEBUG", "[parse_movie]   Video stream id=4: 1 frames collected"),
      line("DEBUG", "[parse_movie] === Complete Tag Sequence (first 200 tags) ==="),
      line("DEBUG", "  [tag    0] SetBackgroundColor(16, 32, 48)"),
      line("DEBUG", "  [tag    1] DefineShape(id=3, v=3, 2 records, 1 fills)"),
      line("DEBUG", "  [tag    2] DefineVideoStream(id=4, 8x6, codec=H263)"),
      line("DEBUG", "  [tag    3] DefineBitsLossless(id=5, 2x3, fmt=ColorMap8(num_colors=256))"),
      line("DEBUG", "  [tag    4] PlaceObject(Place(3), depth=1, char=Some(3))"),
      line("DEBUG", "  [tag    5] VideoFrame(stream=4, frame=0, 5 bytes)"),
      line("DEBUG", "  [tag    6] ShowFrame"),
      line("DEBUG", "  [tag    7] PlaceObject(Modify, depth=1, char=None)"),
      line("DEBUG", "  [tag    8] RemoveObject(depth=1, char=None)"),
      line("DEBUG", "  [tag    9] Other(SoundStreamHead2)"),
      line("DEBUG", "  [tag   10] ShowFrame"),
      line("DEBUG", "  [tag   11] Unknown(code=200, 5 bytes)"),
      line("DEBUG", "  [tag   12] Unknown(code=3, 5 bytes)"),
      line("DEBUG", "  [tag   13] FrameLabel(intro)"),
      line("DEBUG", "  [tag   14] End"),
  };
  EXPECT_EQ(summary, expected);

  // Before the summary: the frame listing of the two frames.
  EXPECT_NE(std::find(lines.begin(), start,
                      line("DEBUG", "[parse_movie] Frame 0 (3 tags): Place(Place(3), depth=1), Command(kind=4)")),
            start);
  // Searching up to start keeps a match inside the summary from counting. The three tags of frame
  // 1 are the modify, the remove and the sound stream head, of which two are spelled out.
  EXPECT_NE(std::find(lines.begin(), start,
                      line("DEBUG", "[parse_movie] Frame 1 (3 tags): Place(Modify, depth=1), Remove(depth=1, char=None)")),
            start);
}

// Without debug capture, two INFO lines are all that remains. FreeCharacter must not raise the
// unknown-code warning, as a WARN line would show up here and break the comparison.
TEST(ParseSummary, AtInfoLevelOnlyTotalsAndVideoLines) {
  log::LogCapture cap;
  const std::vector<Tag> tags = {raw(TagCode::FreeCharacter, kBody), raw(TagCode::ShowFrame)};
  parse_movie(tags, 1, 1, 1.0, 1);
  EXPECT_EQ(cap.lines(), (std::vector<std::string>{
                             line("INFO", "[parse_movie] Total: 2 tags processed, 0 characters registered, 1 frames"),
                             line("INFO", "[parse_movie] Video: has_video_stream=false, has_shape_defs=false, "
                                          "is_video_swf=false, video_streams=0"),
                         }));
}

// With 1235 tags the listing stops after index 199 and the last line counts the other 1035, while
// the statistics and the frame totals still cover all 1235.
TEST(ParseSummary, ListsTheFirst200TagsThenCountsTheRest) {
  std::vector<Tag> tags(1235, raw(TagCode::ShowFrame));
  test::DebugCapture cap(kDisplayListTarget);
  parse_movie(tags, 1, 1, 1.0, 1);
  const auto lines = cap.lines();
  // Guards the index below, since size() - 2 would wrap around for fewer than two lines.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], line("DEBUG", "  [tag  199] ShowFrame"));
  EXPECT_EQ(lines.back(), line("DEBUG", "  ... 1035 more tags (truncated)"));
  EXPECT_NE(std::find(lines.begin(), lines.end(), line("DEBUG", "  [tag    7] ShowFrame")), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), line("DEBUG", "  ShowFrame = 1235")), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      line("DEBUG", "[parse_movie] ... 1235 total frames (1235 empty/no-control-tag frames)")),
            lines.end());
}

}  // namespace
}  // namespace vorlux::engine
