// The timeline optimizer: describes a compiled main timeline frame by frame as
// a change against the frame before, merges runs of frames that hardly differ
// into one record and logs how much repetition and motion the timeline holds.
//
// Frame preparation reads only `index` and `nodes` of each record; `nodes` is
// a copy of that very frame's node list, so pictures are the same with or
// without the optimizer. Pure function; runs on the thread that loads a movie.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/timeline/frame_graph.h"

namespace vorlux::engine {

enum class MotionKind : std::uint32_t {
  Translate = 0,  // values: dtx / 20, dty / 20 (pixels)
  ScaleX = 1,     // first value: da / 65536
  ScaleY = 2,     // both values: dd / 65536
  Complex = 3,    // no values
};

struct MotionVector {
  MotionKind kind = MotionKind::Complex;
  float value_x = 0.0f;
  float value_y = 0.0f;
  Matrix previous;
  Matrix current;
  std::uint16_t depth = 0;
  std::uint16_t character_id = 0;
  bool operator==(const MotionVector&) const = default;
};

struct FrameDelta {
  std::vector<RenderNode> added;       // depths the previous frame lacks
  std::vector<std::uint16_t> removed;  // previous depths this frame lacks
  std::vector<RenderNode> changed;     // same depth, not unchanged
  std::vector<MotionVector> motions;
  std::uint32_t first_frame = 0;
  std::uint32_t run_length = 1;   // 1 plus the later frames merged into it
  std::vector<RenderNode> nodes;  // the frame's complete node list
  std::uint32_t index = 0;        // equal to first_frame
  float similarity = 1.0f;        // to the frame before, 0..1
  bool structure_changed = false;
};

struct OptimizedFrameGraph {
  std::vector<FrameDelta> frames;
  std::map<std::uint16_t, std::uint32_t> bitmap_usage;  // Bitmap nodes per id over all frames
  std::uint64_t placement_count = 0;                    // distinct placement keys
  double fps = 0.0;
  std::uint32_t total_frames = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  swf::Rgba background{255, 255, 255, 255};
  float reduction = 0.0f;  // percentage of frames removed by merging
};

// Never fails. Logs the summary line at Info.
OptimizedFrameGraph optimize_frame_graph(const FrameGraph& graph);

// A matrix number rounded to a multiple of 5 as placement keys use it.
std::int32_t quantize_placement(std::int32_t x);

}  // namespace vorlux::engine
