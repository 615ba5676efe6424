/*
 * Checks how display commands change a display list, a container of items keyed by depth. The core
 * is a table: cases() pairs a command and a start state with the item expected at depth 3, and
 * CommandRules runs each row on a fresh list. Expected items are mostly copies of the occupied()
 * item with a few fields changed, so a field that should survive is compared as well as one that
 * should change. The other tests cover command order, the order of a walk, and the text
 * descriptions.
 */
#include "engine/model/display_list.h"

#include <gtest/gtest.h>

namespace vorlux::engine {
namespace {

// The test item starts with kShift and commands bring kScale. They differ in the translation too,
// so a merge of the two would keep 200 and 400 and fail the comparison.
constexpr Matrix kShift{65536, 0, 0, 65536, 200, 400};
constexpr Matrix kScale{131072, 0, 0, 131072, 0, 0};
constexpr ColorTransform kHalf{128, 128, 128, 256, 0, 0, 0, 0};
constexpr ColorTransform kRed{256, 256, 256, 256, 255, 0, 0, 0};

// Sets just these three fields. The rest keep their defaults, so a row names only the fields it
// tests.
PlaceCommand place(PlaceAction action, std::uint16_t depth, std::uint16_t id) {
  PlaceCommand c;
  c.action = action;
  c.depth = depth;
  c.character_id = id;
  return c;
}

DisplayItem item(std::uint16_t depth, std::uint16_t id) {
  DisplayItem i;
  i.depth = depth;
  i.character_id = id;
  return i;
}

// The item at depth 3 before each case: character 7, named, clipping,
// with a ratio, a matrix and a colour transform.
DisplayList occupied() {
  DisplayItem old = item(3, 7);
  old.name = "old";
  old.clip_depth = 9;
  old.ratio = 100;
  old.matrix = kShift;
  old.color_transform = kHalf;
  old.blend_mode = BlendMode::Multiply;
  DisplayList list;
  // The map key and the item's own depth have to agree; both are 3 here.
  list.emplace(3, old);
  return list;
}

struct Case {
  const char* what;
  bool start_occupied;
  DisplayCommand command;
  std::optional<DisplayItem> expected_at_3;  // none: depth 3 is empty after
};

std::vector<Case> cases() {
  DisplayItem old = occupied().at(3);
  std::vector<Case> v;

  // p is rebuilt with place() before each use, so fields set for one row don't leak into the next.
  PlaceCommand p = place(PlaceAction::Place, 3, 5);
  v.push_back({"place on occupied depth starts afresh", true, p, item(3, 5)});

  p = place(PlaceAction::Place, 3, 5);
  // An empty name is not the same as no name: dropping it would leave the optional unset and fail
  // the comparison.
  p.name = "";
  p.matrix = kScale;
  p.color_transform = kRed;
  p.ratio = 4;
  p.clip_depth = 6;
  p.blend_mode = BlendMode::Screen;
  DisplayItem placed = item(3, 5);
  placed.name = "";
  placed.matrix = kScale;
  placed.color_transform = kRed;
  placed.ratio = 4;
  placed.clip_depth = 6;
  placed.blend_mode = BlendMode::Screen;
  v.push_back({"place copies every field, empty name stays present", false, p, placed});

  v.push_back({"modify at empty depth changes nothing", false, place(PlaceAction::Modify, 3, 5), std::nullopt});

  // The command carries character 5, but a modify ignores it: the expected item keeps 7.
  p = place(PlaceAction::Modify, 3, 5);
  p.matrix = kScale;
  DisplayItem modified = old;
  modified.matrix = kScale;
  v.push_back({"modify keeps character, name, ratio, clip, blend mode", true, p, modified});

  p = place(PlaceAction::Modify, 3, 0);
  p.ratio = 60000;
  p.clip_depth = 12;
  p.color_transform = kRed;
  p.name = "ignored";
  p.blend_mode = BlendMode::Difference;
  // Starts again from old, or the kScale of the previous row would still be expected.
  modified = old;
  modified.ratio = 60000;
  modified.clip_depth = 12;
  modified.color_transform = kRed;
  modified.blend_mode = BlendMode::Difference;
  v.push_back({"modify sets ratio, clip depth, colour and blend mode", true, p, modified});

  // On an occupied depth only the character changes here, from 7 to 5; the command's name, ratio
  // and clip depth are dropped.
  p = place(PlaceAction::Replace, 3, 5);
  p.name = "new";
  p.ratio = 1;
  p.clip_depth = 2;
  DisplayItem replaced = old;
  replaced.character_id = 5;
  v.push_back({"replace keeps old name, ratio, clip, matrix, colour, blend mode", true, p, replaced});

  p = place(PlaceAction::Replace, 3, 5);
  p.matrix = kScale;
  p.color_transform = kRed;
  // An explicit Normal has to override the old Multiply, unlike an absent blend mode, which keeps
  // it.
  p.blend_mode = BlendMode::Normal;
  replaced.matrix = kScale;
  replaced.color_transform = kRed;
  replaced.blend_mode = BlendMode::Normal;
  v.push_back({"replace takes the command's matrix, colour and blend mode", true, p, replaced});

  p = place(PlaceAction::Replace, 3, 5);
  p.name = "new";
  p.ratio = 1;
  p.clip_depth = 2;
  // With nothing to inherit from, the name, ratio and clip depth that the occupied depth ignored
  // are now taken.
  placed = item(3, 5);
  placed.name = "new";
  placed.ratio = 1;
  placed.clip_depth = 2;
  v.push_back({"replace at empty depth acts as place", false, p, placed});

  // Removal goes by depth alone: 99 does not match character 7, yet the item goes.
  v.push_back({"remove with other character id removes", true, RemoveCommand{std::uint16_t{99}, 3}, std::nullopt});
  v.push_back({"remove without character id removes", true, RemoveCommand{std::nullopt, 3}, std::nullopt});
  v.push_back({"remove at empty depth is no error", false, RemoveCommand{std::nullopt, 3}, std::nullopt});
  v.push_back({"show frame changes nothing", true, ShowFrameCommand{}, old});
  v.push_back({"set background changes nothing", true, SetBackgroundCommand{{1, 2, 3, 255}}, old});
  v.push_back({"video frame changes nothing", true, VideoFrameCommand{{1, 2}, 1, 0}, old});
  return v;
}

TEST(DisplayList, CommandRules) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    DisplayList list = c.start_occupied ? occupied() : DisplayList{};
    list.emplace(10, item(10, 1));  // a bystander that no command touches
    apply_display_commands(list, {c.command});
    EXPECT_EQ(list.at(10), item(10, 1));
    if (c.expected_at_3) {
      ASSERT_EQ(list.count(3), 1u);
      EXPECT_EQ(list.at(3), *c.expected_at_3);
    } else {
      EXPECT_EQ(list.count(3), 0u);
    }
    // Counts the bystander too, so an item filed under a wrong depth shows up as an extra entry.
    EXPECT_EQ(list.size(), c.expected_at_3 ? 2u : 1u);
  }
}

TEST(DisplayList, CommandsApplyInOrderAndEmptyListChangesNothing) {
  DisplayList list = occupied();
  const DisplayList before = list;
  apply_display_commands(list, {});
  EXPECT_EQ(list, before);

  // This modify works only after the place before it in the list. Run first, it would meet an
  // empty depth, do nothing, and leave the new item without kScale.
  PlaceCommand move = place(PlaceAction::Modify, 4, 0);
  move.matrix = kScale;
  apply_display_commands(list, {place(PlaceAction::Place, 4, 8), move, RemoveCommand{std::nullopt, 3}});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.at(4).character_id, 8);
  EXPECT_EQ(list.at(4).matrix, kScale);
}

TEST(DisplayList, WalksInAscendingDepth) {
  DisplayList list;
  // Inserted out of order, with both ends of the 16-bit depth range.
  for (std::uint16_t d : {65535, 0, 300, 7, 1}) insert_display_item(list, item(d, d));
  std::vector<std::uint16_t> depths;
  for (const auto& [depth, it] : list) {
    EXPECT_EQ(depth, it.depth);
    depths.push_back(depth);
  }
  EXPECT_EQ(depths, (std::vector<std::uint16_t>{0, 1, 7, 300, 65535}));

  // Inserting at a taken depth overwrites: the size stays 5 and character 7 becomes 42.
  insert_display_item(list, item(7, 42));
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(list.at(7).character_id, 42);
}

TEST(DisplayList, DescribeCommand) {
  struct Row {
    DisplayCommand command;
    // Empty when the command has no description, as with ShowFrame.
    std::optional<std::string> text;
  };
  const std::vector<Row> rows = {
      {place(PlaceAction::Place, 3, 5), "Place(Place(5), depth=3)"},
      {place(PlaceAction::Modify, 3, 5), "Place(Modify, depth=3)"},
      {place(PlaceAction::Replace, 65535, 0), "Place(Replace(0), depth=65535)"},
      {RemoveCommand{std::uint16_t{7}, 3}, "Remove(depth=3, char=Some(7))"},
      {RemoveCommand{std::nullopt, 3}, "Remove(depth=3, char=None)"},
      {ShowFrameCommand{}, std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(describe_command(r.command), r.text);

  const auto bg = describe_command(SetBackgroundCommand{});
  const auto video = describe_command(VideoFrameCommand{});
  // Stops here if either text is absent, since both are dereferenced below.
  ASSERT_TRUE(bg && video);
  EXPECT_NE(bg->find('2'), std::string::npos);
  EXPECT_NE(video->find('4'), std::string::npos);
}

}  // namespace
}  // namespace vorlux::engine
