/*
 * Checks the debug listing of a movie's frames, the tag counters and the removal of HTML markup
 * from text. The listing is compared line by line with captured log output, so the tests fix its
 * exact wording as well as its limit of 30 frames.
 */
#include "engine/model/parse_log.h"

#include <gtest/gtest.h>

#include "engine/model/text_markup.h"
#include "log_level.h"

namespace vorlux::engine {
namespace {

using Frames = std::vector<std::vector<DisplayCommand>>;

PlaceCommand place(std::uint16_t depth, std::uint16_t id) {
  PlaceCommand c;
  c.depth = depth;
  c.character_id = id;
  return c;
}

// Builds a whole captured line, with level, target and line end, so that comparisons are exact.
std::string line(std::string_view msg) { return fmt::format("DEBUG {}] {}\n", kDisplayListTarget, msg); }

TEST(FrameListing, ListsThirtyFramesThenCountsEmptyOnes) {
  Frames frames(31, {ShowFrameCommand{}});
  frames[0] = {place(1, 5), RemoveCommand{std::uint16_t{2}, 4}, ShowFrameCommand{}};
  frames[1] = {};
  // Lies beyond the 30 listed frames but still counts in the summary: of 31 frames only 0 and 30
  // have commands to show, which leaves 29 empty.
  frames[30] = {place(1, 5), ShowFrameCommand{}};
  {
    test::DebugCapture cap(kDisplayListTarget);
    write_frame_listing(frames);
    const auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 31u);
    EXPECT_EQ(lines[0], line("[parse_movie] Frame 0 (3 tags): Place(Place(5), depth=1), Remove(depth=4, char=Some(2))"));
    EXPECT_EQ(lines[1], line("[parse_movie] Frame 1 (0 tags): <empty - no control tags>"));
    EXPECT_EQ(lines[2], line("[parse_movie] Frame 2 (1 tags): <empty - no control tags>"));
    EXPECT_EQ(lines[29], line("[parse_movie] Frame 29 (1 tags): <empty - no control tags>"));
    EXPECT_EQ(lines[30], line("[parse_movie] ... 31 total frames (29 empty/no-control-tag frames)"));
  }
  // With exactly 30 frames there is nothing left to summarise, so no closing line is written.
  frames.pop_back();
  {
    test::DebugCapture cap(kDisplayListTarget);
    write_frame_listing(frames);
    EXPECT_EQ(cap.lines().size(), 30u);
  }
  {
    // The capture blocks above have ended by now and put the old log level back, which this check
    // depends on.
    log::LogCapture quiet;  // at the usual Info level nothing is written
    write_frame_listing(frames);
    EXPECT_TRUE(quiet.lines().empty());
  }
}

TEST(TagStatistics, CountsKindsAndUnknowns) {
  TagStatistics stats;
  for (auto k : {"ShowFrame", "Unknown", "ShowFrame", "FreeCharacter", "Unknown"}) stats.record(k);
  EXPECT_EQ(stats.counts.at("ShowFrame"), 2u);
  EXPECT_EQ(stats.counts.at("Unknown"), 2u);
  EXPECT_EQ(stats.counts.at("FreeCharacter"), 1u);
  // Unknown tags are counted twice over, under their name and in this separate total.
  EXPECT_EQ(stats.unknown_count, 2u);
}

TEST(TextMarkup, TagsRemovedEntitiesDecoded) {
  struct Row {
    const char* html;
    const char* plain;
  };
  // Tags go before entities are decoded, or the decoded <b> in the second row would be stripped as
  // a tag. Decoding runs once, so &amp;lt; ends as &lt; and not as a bare bracket. Unknown
  // entities and an unclosed bracket stay as they are.
  const Row rows[] = {
      {"<p align=\"left\"><font face=\"Arial\" size=\"12\">Hello</font></p>", "Hello"},
      {"a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;", "a <b> & \"c\" 'd'"},
      {"&amp;lt; stays one level", "&lt; stays one level"},
      {"x &nbsp; y &unknown", "x &nbsp; y &unknown"},
      {"1 < 2 without close", "1 < 2 without close"},
      {"<b>\xE4\xB8\xAD</b>", "\xE4\xB8\xAD"},
      {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(strip_html_markup(r.html), r.plain) << r.html;
}

}  // namespace
}  // namespace vorlux::engine
