/*
 * Runs display commands through `compile_frames` and `compile_sprite_frames` and checks the
 * snapshots they give for each frame. Both keep a running display list: commands change it, and
 * its state after a frame's commands becomes that frame's content, so whatever is not removed
 * carries over. The movie form turns the list into nodes in depth order and asks a callback, here
 * `facts_of`, for the kind of each character. The sprite form keeps the items themselves with the
 * frame that placed them, from which `item_age` works out how long an item has been showing while
 * the timeline loops.
 */
#include "engine/timeline/frame_graph.h"

#include <gtest/gtest.h>

#include "core/log.h"

namespace vorlux::engine {
namespace {

using Frames = std::vector<std::vector<DisplayCommand>>;

PlaceCommand place(std::uint16_t depth, std::uint16_t id, PlaceAction action = PlaceAction::Place) {
  PlaceCommand c;
  c.action = action;
  c.depth = depth;
  c.character_id = id;
  return c;
}

// Sets no character, so the item at that depth has to keep the one it already has.
PlaceCommand modify(std::uint16_t depth, Matrix m) {
  PlaceCommand c;
  c.action = PlaceAction::Modify;
  c.depth = depth;
  c.matrix = m;
  return c;
}

RemoveCommand remove_at(std::uint16_t depth) {
  RemoveCommand c;
  c.depth = depth;
  return c;
}

// Ids 1-9 shapes, 10-19 sprites (3 declared frames), 20 bitmap, 30 text,
// 40 video, 50 button, 60 font; everything else unknown.
CharacterFacts facts_of(std::uint16_t id) {
  // The second value is the sprite's declared frame count, which the compiler copies into nodes
  // and sprite references.
  if (id >= 1 && id <= 9) return {NodeKind::Shape, 0};
  if (id >= 10 && id <= 19) return {NodeKind::Sprite, 3};
  switch (id) {
    case 20:
      return {NodeKind::Bitmap, 0};
    case 30:
      return {NodeKind::Text, 0};
    case 40:
      return {NodeKind::VideoStream, 0};
    case 50:
      return {NodeKind::Button, 0};
    default:
      return {NodeKind::Other, 0};
  }
}

// `total` stands for the frame count the movie declares, which may differ from the number of
// command lists compiled.
TimelineFacts movie_facts(std::uint32_t total) { return TimelineFacts{24.0, total, 550, 400, swf::Rgba{1, 2, 3, 255}}; }

// The declared count of 7 survives though nothing was compiled, and the average must come out as 0
// without dividing by zero frames.
TEST(FrameGraph, EmptyTimelineKeepsMovieFrameCountAndLogsZeros) {
  log::LogCapture cap;
  FrameGraph g = compile_frames({}, facts_of, movie_facts(7));
  EXPECT_TRUE(g.frames.empty());
  EXPECT_EQ(g.total_frames, 7u);
  EXPECT_EQ(g.width, 550u);
  EXPECT_EQ(g.background, (swf::Rgba{1, 2, 3, 255}));
  EXPECT_TRUE(
      cap.contains("INFO vorlux_lib::engine::frame_graph] [TimelineCompiler] Compiled 0 frames, 0 render nodes avg, 0 "
                   "sprite refs\n"));
}

TEST(FrameGraph, NodesCarryKindsDepthOrderAndSpriteRefs) {
  PlaceCommand masked = place(4, 1);
  // A clip depth has to reach the node unchanged; it is read back below from index 3, where depth
  // 4 ends up.
  masked.clip_depth = 9;
  masked.name = "n";
  masked.ratio = 3;
  Frames frames{{place(7, 20), place(2, 10), masked, place(3, 30), place(5, 40), place(6, 50), place(8, 60),
                 place(9, 99), place(1, 10)}};
  FrameGraph g = compile_frames(frames, facts_of, movie_facts(1));
  ASSERT_EQ(g.frames.size(), 1u);
  const auto& nodes = g.frames[0].nodes;
  ASSERT_EQ(nodes.size(), 9u);
  const NodeKind kinds[] = {NodeKind::Sprite, NodeKind::Sprite, NodeKind::Text,  NodeKind::Shape, NodeKind::VideoStream,
                            NodeKind::Button, NodeKind::Bitmap, NodeKind::Other, NodeKind::Other};
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Depths 1 to 9 are placed once each in mixed order, so after sorting index i must hold depth
    // i + 1.
    EXPECT_EQ(nodes[i].depth, i + 1);
    EXPECT_EQ(nodes[i].kind, kinds[i]) << i;
  }
  EXPECT_EQ(nodes[0].sprite_frames, 3u);
  EXPECT_EQ(nodes[3].clip_depth, std::optional<std::uint16_t>(9));
  // One sprite at two depths gives two references, in depth order.
  ASSERT_EQ(g.frames[0].sprite_refs.size(), 2u);
  EXPECT_EQ(g.frames[0].sprite_refs[0].depth, 1u);
  EXPECT_EQ(g.frames[0].sprite_refs[1].depth, 2u);
  EXPECT_EQ(g.frames[0].sprite_refs[1].sprite_frames, 3u);
  EXPECT_EQ(g.total_frames, 1u);
}

// The answer depends on the commands alone, with no display list: placing, replacing and removing
// count as structure, while moving an item, showing the frame or setting the background does not.
TEST(FrameGraph, StructureChangedFollowsTheCommandKinds) {
  struct Case {
    std::vector<DisplayCommand> commands;
    bool changed;
  };
  const Case cases[] = {
      {{}, false},
      {{ShowFrameCommand{}}, false},
      {{modify(1, Matrix{})}, false},
      {{modify(1, Matrix{}), SetBackgroundCommand{}}, false},
      {{place(1, 2, PlaceAction::Replace)}, true},
      {{place(1, 2)}, true},
      {{remove_at(1)}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(commands_change_structure(c.commands), c.changed);
}

TEST(FrameGraph, RunningListCarriesOverAndModifyOnEmptyDepthDoesNothing) {
  Matrix moved{65536, 0, 0, 65536, 100, 0};
  // Depth 5 is empty in the second frame, so its modify must not create a node. The third frame
  // removes depth 1 before placing depth 2, which leaves one node again.
  Frames frames{{place(1, 1)}, {modify(1, moved), modify(5, moved)}, {remove_at(1), place(2, 2)}};
  FrameGraph g = compile_frames(frames, facts_of, movie_facts(0));
  ASSERT_EQ(g.frames.size(), 3u);
  EXPECT_EQ(g.frames[0].nodes[0].matrix, Matrix{});
  ASSERT_EQ(g.frames[1].nodes.size(), 1u);
  EXPECT_EQ(g.frames[1].nodes[0].matrix, moved);
  // Frame 1 differs from frame 0 in a matrix alone, so its structure counts as unchanged.
  EXPECT_FALSE(g.frames[1].structure_changed);
  ASSERT_EQ(g.frames[2].nodes.size(), 1u);
  EXPECT_EQ(g.frames[2].nodes[0].character_id, 2u);
  EXPECT_EQ(g.frames[2].index, 2u);
  // The movie declares 0 frames here, and the total comes out as the 3 that were compiled.
  EXPECT_EQ(g.total_frames, 3u);
}

TEST(FrameGraph, AverageNodeCountRoundsDown) {
  struct Case {
    std::vector<int> counts;
    std::string line;
  };
  // The sums are 9 and 7 nodes over 3 frames: 9 / 3 = 3 exactly, and 7 / 3 = 2.33 is logged as 2.
  const Case cases[] = {{{2, 3, 4}, "Compiled 3 frames, 3 render nodes avg, 0 sprite refs"},
                        {{2, 2, 3}, "Compiled 3 frames, 2 render nodes avg, 0 sprite refs"}};
  for (const Case& c : cases) {
    Frames frames;
    // Runs on across the frames: since the display list carries over, each frame places just the
    // nodes it lacks. Counts must not fall from one frame to the next, as nothing is ever removed.
    int placed = 0;
    for (int count : c.counts) {
      std::vector<DisplayCommand> list;
      for (; placed < count; ++placed) list.push_back(place(static_cast<std::uint16_t>(placed + 1), 1));
      frames.push_back(list);
    }
    log::LogCapture cap;
    compile_frames(frames, facts_of, movie_facts(3));
    EXPECT_TRUE(cap.contains(c.line)) << c.line;
  }
}

TEST(SpriteTimeline, EachFrameIsAnIndependentCopy) {
  Frames frames{{place(1, 1)}, {place(2, 2)}, {remove_at(1), remove_at(2)}};
  SpriteTimeline t = compile_sprite_frames(frames, 12, 5);
  EXPECT_EQ(t.id, 12u);
  // The declared count, 5, is kept apart from the 3 frames that have commands.
  EXPECT_EQ(t.num_frames, 5u);
  ASSERT_EQ(t.frames.size(), 3u);
  // If the frames shared one list, all three would show its final, empty state; separate copies
  // give sizes 1, 2 and 0.
  EXPECT_EQ(t.frames[0].size(), 1u);
  EXPECT_EQ(t.frames[1].size(), 2u);
  EXPECT_TRUE(t.frames[2].empty());
}

TEST(SpriteTimeline, ItemsRecordTheFrameThatPlacedThem) {
  // Depth 1 from frame 0 on, moved in frame 2; depth 2 placed in frame 1 and
  // replaced by another character in frame 3; depth 3 placed in frame 0 and
  // removed in frame 2.
  Frames frames{{place(1, 1), place(3, 3)},
                {place(2, 2)},
                {modify(1, Matrix{2, 0, 0, 2, 0, 0}), remove_at(3)},
                {place(2, 4, PlaceAction::Replace)}};
  const SpriteTimeline t = compile_sprite_frames(frames, 12, 4);
  ASSERT_EQ(t.frames.size(), 4u);
  // The modify in frame 2 moved the item but did not place it again, so it still dates from frame
  // 0.
  EXPECT_EQ(t.frames[3].at(1).placed_frame, 0u);
  EXPECT_EQ(t.frames[1].at(2).placed_frame, 1u);
  // A replace starts a new item: frame 1 has depth 2 dating from 1, frame 3 has it dating from 3.
  EXPECT_EQ(t.frames[3].at(2).placed_frame, 3u);
  EXPECT_EQ(t.frames[1].at(3).placed_frame, 0u);
  // Frame k shown at each age: the timeline loops.
  const std::size_t k_at[] = {0, 1, 2, 3, 0, 1};
  // The frame is the age modulo 4, so ages 4 and 5 show frames 0 and 1 again.
  for (std::uint32_t age = 0; age < 6; ++age) EXPECT_EQ(sprite_frame_at(t, age), k_at[age]) << age;
  // Ages of the items when the sprite instance is 9 frames old (frame 1 of
  // its third pass through the 4 frames): depth 1 lives on across loops;
  // depth 2 was placed in this pass; depth 3 is placed anew every pass.
  EXPECT_EQ(item_age(t, 1, t.frames[1].at(1), 9), 9u);
  // The third pass begins at age 8 and frame 1 falls at 9, so the item has just appeared: 9 - (8 +
  // 1) = 0.
  EXPECT_EQ(item_age(t, 1, t.frames[1].at(2), 9), 0u);
  // Depth 3 was gone by the end of the last pass and came back at age 8: 9 - (8 + 0) = 1.
  EXPECT_EQ(item_age(t, 1, t.frames[1].at(3), 9), 1u);
  EXPECT_EQ(item_age(t, 3, t.frames[3].at(2), 11), 0u);
}

TEST(FrameGraph, NodesCarryTheFrameThatPlacedThem) {
  Frames frames{{place(1, 1)}, {place(2, 2), modify(1, Matrix{})}, {place(1, 3)}};
  const FrameGraph g = compile_frames(frames, facts_of, movie_facts(3));
  ASSERT_EQ(g.frames.size(), 3u);
  EXPECT_EQ(g.frames[1].nodes[0].placed_frame, 0u);
  EXPECT_EQ(g.frames[1].nodes[1].placed_frame, 1u);
  // Placing on an occupied depth starts a new item as a replace does, while the modify in frame 1
  // kept the old placement frame.
  EXPECT_EQ(g.frames[2].nodes[0].placed_frame, 2u);
}

TEST(FrameGraph, NodesCarryTheRatioOfMorphPlacements) {
  PlaceCommand first = place(1, 1);
  first.ratio = 100;
  PlaceCommand later;
  // Carries a ratio and neither matrix nor character, so this one field must update on its own.
  later.action = PlaceAction::Modify;
  later.depth = 1;
  later.ratio = 40000;
  Frames frames{{first}, {later}, {place(2, 2)}};
  const FrameGraph g = compile_frames(frames, facts_of, movie_facts(3));
  ASSERT_EQ(g.frames.size(), 3u);
  EXPECT_EQ(g.frames[0].nodes[0].ratio, 100);
  EXPECT_EQ(g.frames[1].nodes[0].ratio, 40000);
  // Frame 2 does not touch depth 1, and the last ratio stays in force.
  EXPECT_EQ(g.frames[2].nodes[0].ratio, 40000);
  // A placement without a ratio stays unset, which is distinct from a ratio of 0.
  EXPECT_EQ(g.frames[2].nodes[1].ratio, std::nullopt);
}

}  // namespace
}  // namespace vorlux::engine
