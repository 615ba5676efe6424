/*
 * Feeds small hand-built frame lists to `optimize_frame_graph` and checks which frames stay as
 * records, what each record says about the change before it, and what the summary log line
 * reports. `node` and `at` make the display nodes, and `graph_of` wraps lists of them into a
 * graph. A frame close enough to its predecessor is folded into that record's run length;
 * otherwise its nodes are matched by depth and sorted into added, removed and changed, with a
 * motion where the matrix moved far enough. A log capture has to exist before the optimizer runs,
 * or the summary is missed.
 */
#include "engine/timeline/frame_graph_optimizer.h"

#include <gtest/gtest.h>

#include "core/log.h"

namespace vorlux::engine {
namespace {

RenderNode node(std::uint16_t depth, std::uint16_t id, Matrix m = Matrix{}, NodeKind kind = NodeKind::Shape) {
  RenderNode n;
  n.depth = depth;
  n.character_id = id;
  n.matrix = m;
  n.kind = kind;
  return n;
}

// Translation with an unscaled 65536 (1.0 in 16.16 fixed point) on the diagonal. Offsets are in
// twentieths of a pixel: a step of 100 comes out as a motion of 5.0.
Matrix at(std::int32_t tx, std::int32_t ty = 0) { return Matrix{65536, 0, 0, 65536, tx, ty}; }

// `frames` is a copy of the caller's list, so its rows can be moved out here while a test still
// compares against its own. `structure_changed` is set alike on all frames, the first included.
FrameGraph graph_of(std::vector<std::vector<RenderNode>> frames, bool structure_changed = false) {
  FrameGraph g;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    CompiledFrame f;
    f.index = static_cast<std::uint32_t>(i);
    f.nodes = std::move(frames[i]);
    f.structure_changed = structure_changed;
    g.frames.push_back(std::move(f));
  }
  g.total_frames = static_cast<std::uint32_t>(g.frames.size());
  g.fps = 12.0;
  g.width = 100;
  g.height = 50;
  return g;
}

// With no frames the reduction must come out as 0; a plain 0/0 would give NaN and fail the
// comparison.
TEST(FrameGraphOptimizer, EmptyGraphLogsZeros) {
  log::LogCapture cap;
  OptimizedFrameGraph o = optimize_frame_graph(FrameGraph{});
  EXPECT_TRUE(o.frames.empty());
  EXPECT_EQ(o.reduction, 0.0f);
  EXPECT_TRUE(
      cap.contains("INFO vorlux_lib::engine::frame_graph_optimizer] [FrameGraphOptimizer] 0 -> 0 frames "
                   "(0.0% reduction), 0 reused subtrees, 0 motion vectors\n"));
}

TEST(FrameGraphOptimizer, EmptyFramesCollapseIntoOneRun) {
  OptimizedFrameGraph o = optimize_frame_graph(graph_of({{}, {}, {}, {}}));
  ASSERT_EQ(o.frames.size(), 1u);
  EXPECT_EQ(o.frames[0].run_length, 4u);
  EXPECT_EQ(o.frames[0].index, 0u);
  // One record left of four: (4 - 1) / 4 = 75 percent.
  EXPECT_EQ(o.reduction, 75.0f);
  EXPECT_EQ(o.fps, 12.0);
  EXPECT_EQ(o.width, 100u);
}

TEST(FrameGraphOptimizer, SlowMoverMergesWithoutMotionVectors) {
  std::vector<std::vector<RenderNode>> frames;
  // Each step is 15 units, or 0.75 pixel, and the drift from first to last frame adds up to 75;
  // all six still fold into one record.
  for (int i = 0; i < 6; ++i) frames.push_back({node(1, 1, at(15 * i))});
  FrameGraph g = graph_of(frames);
  OptimizedFrameGraph o = optimize_frame_graph(g);
  ASSERT_EQ(o.frames.size(), 1u);
  EXPECT_EQ(o.frames[0].run_length, 6u);
  EXPECT_TRUE(o.frames[0].motions.empty());
}

TEST(FrameGraphOptimizer, FastMoverKeepsEveryFrameWithTranslateVectors) {
  std::vector<std::vector<RenderNode>> frames;
  for (int i = 0; i < 4; ++i) frames.push_back({node(1, 1, at(100 * i))});
  log::LogCapture cap;
  OptimizedFrameGraph o = optimize_frame_graph(graph_of(frames, /*structure_changed=*/true));
  ASSERT_EQ(o.frames.size(), 4u);
  // Frame 0 has no predecessor, so its node is listed as added and the comparisons begin at 1.
  for (std::size_t i = 1; i < 4; ++i) {
    const FrameDelta& d = o.frames[i];
    // The single node keeps its character but not its matrix, which scores 0.5 instead of full
    // similarity.
    EXPECT_EQ(d.similarity, 0.5f);
    ASSERT_EQ(d.changed.size(), 1u);
    ASSERT_EQ(d.motions.size(), 1u);
    EXPECT_EQ(d.motions[0].kind, MotionKind::Translate);
    EXPECT_EQ(d.motions[0].value_x, 5.0f);
    EXPECT_EQ(d.motions[0].value_y, 0.0f);
    // The motion carries the matrix of the frame just before, not that of the first frame.
    EXPECT_EQ(d.motions[0].previous, at(100 * static_cast<int>(i - 1)));
    EXPECT_EQ(d.nodes, frames[i]);
  }
  EXPECT_EQ(o.frames[0].added.size(), 1u);
  EXPECT_TRUE(cap.contains("4 -> 4 frames (0.0% reduction), 0 reused subtrees, 3 motion vectors"));
}

TEST(FrameGraphOptimizer, ScaleChangesClassifyByThresholds) {
  struct Case {
    std::int32_t da, dd;
    bool vector;
    MotionKind kind;
  };
  // The scale threshold lies between 30 and 60 units of 1/65536. Past it on both axes the kind is
  // Complex, on one axis ScaleX or ScaleY; the kind of the first row is not read, as no vector is
  // expected there.
  const Case cases[] = {{30, 30, false, MotionKind::Complex},
                        {60, 60, true, MotionKind::Complex},
                        {60, 0, true, MotionKind::ScaleX},
                        {0, 60, true, MotionKind::ScaleY}};
  for (const Case& c : cases) {
    Matrix scaled{65536 + c.da, 0, 0, 65536 + c.dd, 0, 0};
    // A second node leaves, so that the frame is not merged away.
    OptimizedFrameGraph o = optimize_frame_graph(graph_of({{node(1, 1), node(2, 2)}, {node(1, 1, scaled)}}, true));
    ASSERT_EQ(o.frames.size(), 2u);
    // A scale change too small for a vector still lists the node as changed.
    EXPECT_EQ(o.frames[1].changed.size(), 1u);
    ASSERT_EQ(o.frames[1].motions.size(), c.vector ? 1u : 0u) << c.da << "," << c.dd;
    if (c.vector) {
      EXPECT_EQ(o.frames[1].motions[0].kind, c.kind);
    }
  }
}

// Nodes pair up by depth, so a new character at depth 1 is one change, not a removal plus an
// addition. The matrix is the same in both frames.
TEST(FrameGraphOptimizer, SwappedCharacterIsChangedWithoutMotion) {
  OptimizedFrameGraph o = optimize_frame_graph(graph_of({{node(1, 1), node(2, 3)}, {node(1, 2), node(2, 3)}}, true));
  ASSERT_EQ(o.frames.size(), 2u);
  EXPECT_EQ(o.frames[1].changed.size(), 1u);
  EXPECT_TRUE(o.frames[1].motions.empty());
  EXPECT_EQ(o.frames[1].similarity, 0.5f);  // only depth 2 keeps its character
}

TEST(FrameGraphOptimizer, AddedAndRemovedDepths) {
  OptimizedFrameGraph o = optimize_frame_graph(graph_of({{node(1, 1), node(2, 2)}, {node(2, 2), node(3, 3)}}, true));
  ASSERT_EQ(o.frames.size(), 2u);
  EXPECT_EQ(o.frames[1].removed, std::vector<std::uint16_t>{1});
  ASSERT_EQ(o.frames[1].added.size(), 1u);
  EXPECT_EQ(o.frames[1].added[0].depth, 3u);
}

TEST(FrameGraphOptimizer, PlacementsBitmapUsageAndReduction) {
  // 10 frames: a still background at two places, a bitmap, and a jump every
  // few frames so that 4 records remain.
  std::vector<std::vector<RenderNode>> frames;
  // Runs of 3, 2, 3 and 2 equal frames give the four records, although all ten carry the structure
  // flag: the flag alone does not keep a frame.
  const std::int32_t jumps[] = {0, 0, 0, 5000, 5000, 9000, 9000, 9000, 20000, 20000};
  for (std::int32_t tx : jumps) {
    frames.push_back({node(1, 1, at(0)), node(2, 1, at(400)), node(3, 7, at(0), NodeKind::Bitmap), node(4, 2, at(tx))});
  }
  log::LogCapture cap;
  OptimizedFrameGraph o = optimize_frame_graph(graph_of(frames, true));
  EXPECT_EQ(o.frames.size(), 4u);
  // Usage counts the frames before merging, so the bitmap scores 10, not 4.
  EXPECT_EQ(o.bitmap_usage.at(7), 10u);
  EXPECT_EQ(o.bitmap_usage.size(), 1u);
  // Character 1 counts twice for its two places. Each placement here recurs in at least two
  // frames; the fast mover above, whose positions occur once each, logs 0 reused subtrees.
  EXPECT_EQ(o.placement_count, 7u);  // 3 still nodes + 4 positions of the mover
  EXPECT_FLOAT_EQ(o.reduction, 60.0f);
  EXPECT_TRUE(cap.contains("10 -> 4 frames (60.0% reduction), 7 reused subtrees, 3 motion vectors")) << cap.lines()[0];
}

// The results equal adding 2 and dividing by 5 with truncation toward zero: 8 gives 10 / 5 * 5 =
// 10, but -3 gives -1 / 5 = 0 and -8 gives -6 / 5 * 5 = -5. Negative values therefore do not
// mirror positive ones. For the largest 32-bit value the sum needs a wider type.
TEST(FrameGraphOptimizer, QuantizeRoundsToMultiplesOfFive) {
  EXPECT_EQ(quantize_placement(7), 5);
  EXPECT_EQ(quantize_placement(8), 10);
  EXPECT_EQ(quantize_placement(-3), 0);
  EXPECT_EQ(quantize_placement(-8), -5);
  EXPECT_EQ(quantize_placement(2147483647), 2147483645);
}

}  // namespace
}  // namespace vorlux::engine
