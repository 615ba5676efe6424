/*
 * Turns one parsed tag into the display-list command it stands for, or nothing when it has no part
 * in the timeline. The tag is tested for one kind after another and its fields are copied, with
 * optional fields left unset where the tag had none.
 */
#include "engine/model/frame_command.h"

#include "core/utf8.h"

namespace vorlux::engine {

PlaceAction place_action_of(const swf::PlaceObject& place) {
  if (place.version == 1) return PlaceAction::Place;  // PlaceObject always places
  // Without a character id there is nothing new to show, so the move flag is not looked at.
  if (!place.character_id) return PlaceAction::Modify;
  return place.is_move ? PlaceAction::Replace : PlaceAction::Place;
}

std::optional<DisplayCommand> frame_command_of_tag(const swf::Tag& tag) {
  if (tag.kind() == swf::TagCode::ShowFrame) return ShowFrameCommand{};
  if (const auto* bg = tag.as<swf::SetBackgroundColor>()) return SetBackgroundCommand{bg->color};
  if (const auto* place = tag.as<swf::PlaceObject>()) {
    PlaceCommand cmd;
    if (place->name) cmd.name = utf8_lossy(std::string_view(place->name->data(), place->name->size()));
    cmd.matrix = place->matrix;
    cmd.ratio = place->ratio;
    cmd.clip_depth = place->clip_depth;
    cmd.action = place_action_of(*place);
    // The 0 arises for a Modify, which does not use the id.
    cmd.character_id = place->character_id.value_or(0);
    cmd.color_transform = place->color_transform;
    cmd.depth = place->depth;
    cmd.blend_mode = place->blend_mode;
    return cmd;
  }
  if (const auto* remove = tag.as<swf::RemoveObject>()) {
    // Only version 1 passes on an id.
    return RemoveCommand{remove->version == 1 ? remove->character_id : std::nullopt, remove->depth};
  }
  if (const auto* video = tag.as<swf::VideoFrame>()) {
    return VideoFrameCommand{{video->data.begin(), video->data.end()}, video->stream_id, video->frame_num};
  }
  return std::nullopt;
}

}  // namespace vorlux::engine
