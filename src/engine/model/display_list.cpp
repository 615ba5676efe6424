/*
 * Plays timeline commands onto a depth-keyed display list and words commands for diagnostics.
 * Commands run in list order, each seeing what the earlier ones left, so their order matters. Only
 * placements and removals change the list; the other kinds pass through without effect. Because
 * the list is a map keyed by depth, a depth holds at most one item, and each item's own depth must
 * equal its key.
 */
#include "engine/model/display_list.h"

#include <fmt/format.h>

#include <type_traits>

namespace vorlux::engine {
namespace {

// Builds a fresh item, so nothing of an earlier one at that depth survives. A missing matrix,
// colour transform or blend mode becomes identity, neutral or Normal, while name, clip depth and
// ratio may stay unset.
DisplayItem item_of_place(const PlaceCommand& cmd, std::uint32_t frame) {
  DisplayItem item;
  item.placed_frame = frame;
  item.name = cmd.name;
  item.matrix = cmd.matrix.value_or(Matrix::identity());
  item.color_transform = cmd.color_transform.value_or(ColorTransform::neutral());
  item.clip_depth = cmd.clip_depth;
  item.ratio = cmd.ratio;
  item.character_id = cmd.character_id;
  item.depth = cmd.depth;
  item.blend_mode = cmd.blend_mode.value_or(BlendMode::Normal);
  return item;
}

void apply_place(DisplayList& list, const PlaceCommand& cmd, std::uint32_t frame) {
  switch (cmd.action) {
    case PlaceAction::Place:
      list.insert_or_assign(cmd.depth, item_of_place(cmd, frame));
      return;
    case PlaceAction::Modify: {
      auto it = list.find(cmd.depth);
      // There is nothing to modify at an empty depth, so the command is ignored.
      if (it == list.end()) return;
      DisplayItem& item = it->second;
      // Only the fields the command carries are written; an absent one means "keep", not "reset".
      // The name, character and placed_frame are left alone.
      if (cmd.matrix) item.matrix = *cmd.matrix;
      if (cmd.color_transform) item.color_transform = *cmd.color_transform;
      if (cmd.ratio) item.ratio = cmd.ratio;
      if (cmd.clip_depth) item.clip_depth = cmd.clip_depth;
      if (cmd.blend_mode) item.blend_mode = *cmd.blend_mode;
      return;
    }
    case PlaceAction::Replace: {
      auto it = list.find(cmd.depth);
      // Replacing at an empty depth acts as a plain placement.
      if (it == list.end()) {
        list.emplace(cmd.depth, item_of_place(cmd, frame));
        return;
      }
      // Name, clip depth and ratio stay with the depth; the character changes.
      DisplayItem& item = it->second;
      // This must compare before the id is overwritten below. Replacing character 5 by 5 keeps the
      // old placed_frame, so a sprite's timeline is not restarted; replacing 5 by 7 in frame 12
      // sets it to 12.
      if (item.character_id != cmd.character_id) item.placed_frame = frame;  // another instance
      item.character_id = cmd.character_id;
      if (cmd.matrix) item.matrix = *cmd.matrix;
      if (cmd.color_transform) item.color_transform = *cmd.color_transform;
      if (cmd.blend_mode) item.blend_mode = *cmd.blend_mode;
      return;
    }
  }
}

std::string optional_id_text(const std::optional<std::uint16_t>& id) {
  return id ? fmt::format("Some({})", *id) : std::string("None");
}

}  // namespace

void apply_display_commands(DisplayList& list, const std::vector<DisplayCommand>& commands, std::uint32_t frame) {
  for (const DisplayCommand& command : commands) {
    if (const auto* place = std::get_if<PlaceCommand>(&command)) {
      apply_place(list, *place, frame);
    } else if (const auto* remove = std::get_if<RemoveCommand>(&command)) {
      // The depth alone decides; the command's character id is not checked, and erasing an empty
      // depth does nothing.
      list.erase(remove->depth);
    }
  }
}

void insert_display_item(DisplayList& list, DisplayItem item) {
  // Read before the move, because the item may already be emptied when the key argument is
  // evaluated.
  const std::uint16_t depth = item.depth;
  list.insert_or_assign(depth, std::move(item));
}

std::string describe_place_action(PlaceAction action, std::uint16_t character_id) {
  switch (action) {
    case PlaceAction::Place: return fmt::format("Place({})", character_id);
    case PlaceAction::Modify: return "Modify";
    case PlaceAction::Replace: return fmt::format("Replace({})", character_id);
  }
  // Reached only by a value that is none of the enumerators.
  return "Modify";
}

std::optional<std::string> describe_command(const DisplayCommand& command) {
  return std::visit(
      [&](const auto& c) -> std::optional<std::string> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, PlaceCommand>) {
          return fmt::format("Place({}, depth={})", describe_place_action(c.action, c.character_id), c.depth);
        } else if constexpr (std::is_same_v<T, RemoveCommand>) {
          return fmt::format("Remove(depth={}, char={})", c.depth, optional_id_text(c.character_id));
        } else if constexpr (std::is_same_v<T, ShowFrameCommand>) {
          return std::nullopt;
        } else {
          // Left for the background and video kinds, which print as 2 and 4, their variant
          // indexes.
          return fmt::format("Command(kind={})", command.index());
        }
      },
      command);
}

}  // namespace vorlux::engine
