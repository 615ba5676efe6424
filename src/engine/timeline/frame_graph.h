// The timeline compiler: replays a timeline's display commands once, at load
// time, and records what is on the stage in every frame, so that any frame can
// later be prepared by copying its node list instead of replaying from the
// first frame.
//
// FrameGraph is the compiled main timeline; SpriteTimeline the compiled
// timeline of one sprite. Both own all their data and refer to nothing in the
// movie they came from. The functions are pure; they run on the thread that
// loads a movie.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/model/display_list.h"
#include "swf/types.h"

namespace vorlux::engine {

// What the character of a node is. Values are fixed.
enum class NodeKind : std::uint16_t {
  Shape = 0,  // also a morph shape
  Sprite = 1,
  Bitmap = 2,
  Text = 3,
  VideoStream = 4,
  Button = 5,
  Other = 6,  // a font, or an id with no dictionary entry
};

// One item on the stage in one frame. The name is not kept.
struct RenderNode {
  std::optional<std::uint16_t> clip_depth;
  NodeKind kind = NodeKind::Other;
  std::uint16_t sprite_frames = 0;  // Sprite nodes: the declared frame count
  Matrix matrix;
  ColorTransform color_transform;
  std::uint16_t depth = 0;
  std::uint16_t character_id = 0;
  std::uint32_t placed_frame = 0;  // the main-timeline frame that placed the instance
  std::optional<std::uint16_t> ratio;  // a morph shape's position between its start and end
  BlendMode blend_mode = BlendMode::Normal;
  bool operator==(const RenderNode&) const = default;
};

// A sprite placement noted while compiling.
struct SpriteRef {
  ColorTransform color_transform;
  Matrix matrix;
  std::uint16_t character_id = 0;
  std::uint16_t depth = 0;
  std::uint16_t sprite_frames = 0;
  bool operator==(const SpriteRef&) const = default;
};

struct CompiledFrame {
  std::vector<RenderNode> nodes;       // ascending depth
  std::vector<SpriteRef> sprite_refs;  // one per Sprite node, same order
  std::uint32_t index = 0;
  // The frame's commands hold a Remove, or a Place with action Place or Replace.
  bool structure_changed = false;
};

struct FrameGraph {
  std::vector<CompiledFrame> frames;
  double fps = 0.0;
  std::uint32_t total_frames = 0;  // frames.size(), or the movie's count when empty
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  swf::Rgba background{255, 255, 255, 255};
};

// Frame k holds a complete copy of the sprite's display list after its
// command lists 0..k. frames.size() may differ from num_frames.
struct SpriteTimeline {
  std::vector<DisplayList> frames;
  std::uint16_t id = 0;
  std::uint16_t num_frames = 0;
};

// The frame of its timeline that a sprite instance shows `age` frames after
// the frame that placed it (age 0): it plays from its first frame and loops
// at its end. The timeline has at least one frame.
std::size_t sprite_frame_at(const SpriteTimeline& timeline, std::uint32_t age);

// The age of `item`, an item of frame k of the timeline, when the instance
// playing that timeline is `age` frames old (k = sprite_frame_at(age)). An
// instance there since the first frame and still there in the last one lives
// on across the loop and is as old as its parent; any other was placed in this
// pass through the timeline.
std::uint32_t item_age(const SpriteTimeline& timeline, std::size_t k, const DisplayItem& item, std::uint32_t age);

// What the compiler needs to know of a dictionary entry.
struct CharacterFacts {
  NodeKind kind = NodeKind::Other;
  std::uint16_t sprite_frames = 0;  // Sprite only: its declared frame count
};

// Answers the facts of a character id (Other for an unknown id).
using CharacterFactsLookup = std::function<CharacterFacts(std::uint16_t id)>;

// The movie-wide facts copied into the graph.
struct TimelineFacts {
  double fps = 0.0;
  std::uint32_t total_frames = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  swf::Rgba background{255, 255, 255, 255};
};

// Compiles a main timeline given as one command list per frame. Logs the
// compile summary at Info. Never fails.
FrameGraph compile_frames(const std::vector<std::vector<DisplayCommand>>& frames, const CharacterFactsLookup& lookup,
                          const TimelineFacts& facts);

// Compiles one sprite's command lists.
SpriteTimeline compile_sprite_frames(const std::vector<std::vector<DisplayCommand>>& frames, std::uint16_t id,
                                     std::uint16_t num_frames);

// Whether a frame's commands change the stage's structure (see CompiledFrame).
bool commands_change_structure(const std::vector<DisplayCommand>& commands);

}  // namespace vorlux::engine
