/*
 * Replays display commands into one running display list and takes a snapshot after each frame.
 * The main timeline's snapshots are flattened into render nodes joined with facts from the lookup;
 * a sprite's are the display lists themselves. Playback of a sprite then turns an instance's age
 * into a frame, and that frame into the ages of the items nested in it.
 */
#include "engine/timeline/frame_graph.h"

#include "core/log.h"

namespace vorlux::engine {
namespace {

constexpr const char* kTarget = "vorlux_lib::engine::frame_graph";

RenderNode node_of_item(const DisplayItem& item, const CharacterFacts& facts) {
  RenderNode node;
  node.clip_depth = item.clip_depth;
  node.kind = facts.kind;
  // Facts that carry a count for another kind leave 0 in the node.
  node.sprite_frames = facts.kind == NodeKind::Sprite ? facts.sprite_frames : 0;
  node.matrix = item.matrix;
  node.color_transform = item.color_transform;
  node.depth = item.depth;
  node.character_id = item.character_id;
  node.placed_frame = item.placed_frame;
  node.ratio = item.ratio;
  node.blend_mode = item.blend_mode;
  return node;
}

SpriteRef sprite_ref_of(const RenderNode& node) {
  SpriteRef ref;
  ref.color_transform = node.color_transform;
  ref.matrix = node.matrix;
  ref.character_id = node.character_id;
  ref.depth = node.depth;
  ref.sprite_frames = node.sprite_frames;
  return ref;
}

}  // namespace

// An empty list, or one holding nothing but Modify places, gives false.
bool commands_change_structure(const std::vector<DisplayCommand>& commands) {
  for (const DisplayCommand& command : commands) {
    if (std::holds_alternative<RemoveCommand>(command)) return true;
    if (const auto* place = std::get_if<PlaceCommand>(&command)) {
      if (place->action != PlaceAction::Modify) return true;
    }
  }
  return false;
}

FrameGraph compile_frames(const std::vector<std::vector<DisplayCommand>>& frames, const CharacterFactsLookup& lookup,
                          const TimelineFacts& facts) {
  FrameGraph graph;
  graph.frames.reserve(frames.size());
  DisplayList running;
  std::size_t node_total = 0;
  std::size_t ref_total = 0;
  for (std::size_t n = 0; n < frames.size(); ++n) {
    CompiledFrame frame;
    frame.index = static_cast<std::uint32_t>(n);
    frame.structure_changed = commands_change_structure(frames[n]);
    // The commands go in before the list is read, so the snapshot shows the stage after them. The
    // list is not reset between frames, which is how earlier items carry over.
    apply_display_commands(running, frames[n], static_cast<std::uint32_t>(n));
    frame.nodes.reserve(running.size());
    for (const auto& [depth, item] : running) {
      // Calling an empty std::function would throw, so without a lookup the node becomes Other.
      const CharacterFacts character = lookup ? lookup(item.character_id) : CharacterFacts{};
      frame.nodes.push_back(node_of_item(item, character));
      if (character.kind == NodeKind::Sprite) frame.sprite_refs.push_back(sprite_ref_of(frame.nodes.back()));
    }
    node_total += frame.nodes.size();
    ref_total += frame.sprite_refs.size();
    graph.frames.push_back(std::move(frame));
  }
  const std::size_t count = graph.frames.size();
  VX_LOG_INFO(kTarget, "[TimelineCompiler] Compiled {} frames, {} render nodes avg, {} sprite refs", count,
              count == 0 ? 0 : node_total / count, ref_total);
  graph.fps = facts.fps;
  graph.width = facts.width;
  graph.height = facts.height;
  graph.background = facts.background;
  graph.total_frames = count == 0 ? facts.total_frames : static_cast<std::uint32_t>(count);
  return graph;
}

SpriteTimeline compile_sprite_frames(const std::vector<std::vector<DisplayCommand>>& frames, std::uint16_t id,
                                     std::uint16_t num_frames) {
  SpriteTimeline timeline;
  timeline.frames.reserve(frames.size());
  DisplayList running;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    apply_display_commands(running, frames[k], static_cast<std::uint32_t>(k));
    timeline.frames.push_back(running);
  }
  timeline.id = id;
  timeline.num_frames = num_frames;
  return timeline;
}

// With 3 frames, age 7 gives frame 1. The 0 for an empty timeline avoids a modulo by zero and is
// no usable index.
std::size_t sprite_frame_at(const SpriteTimeline& timeline, std::uint32_t age) {
  return timeline.frames.empty() ? 0 : age % timeline.frames.size();
}

// With 10 frames and age 23, k is 3: an item placed in frame 0 and still there in the last frame
// is 23 old, one placed in frame 2 is 1. Testing placed_frame in the last list too tells a
// surviving instance from a later one at the same depth.
std::uint32_t item_age(const SpriteTimeline& timeline, std::size_t k, const DisplayItem& item, std::uint32_t age) {
  if (item.placed_frame == 0 && !timeline.frames.empty()) {
    const DisplayList& last = timeline.frames.back();
    auto it = last.find(item.depth);
    if (it != last.end() && it->second.placed_frame == 0) return age;
  }
  return k >= item.placed_frame ? static_cast<std::uint32_t>(k - item.placed_frame) : 0;
}

}  // namespace vorlux::engine
