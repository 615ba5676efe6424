// Timeline commands and the depth-ordered display list they change.
//
// A frame of the main timeline or of a sprite is a list of DisplayCommands;
// a DisplayList is what is on the stage, one item per depth, walked in
// ascending depth. All functions here are pure functions of their
// arguments: a list belongs to its holder and is changed by one thread at a
// time; commands are only read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "swf/types.h"

namespace vorlux::engine {

using swf::BlendMode;
using swf::ColorTransform;
using swf::Matrix;

// What a placement does. Values are those of the placement flags.
enum class PlaceAction : std::uint8_t {
  Place = 0,    // a new character at a depth
  Modify = 1,   // change the item already at the depth
  Replace = 2,  // show another character at an occupied depth
};

struct PlaceCommand {
  std::optional<std::string> name;
  std::optional<Matrix> matrix;
  std::optional<std::uint16_t> ratio;
  std::optional<std::uint16_t> clip_depth;
  PlaceAction action = PlaceAction::Place;
  std::uint16_t character_id = 0;  // not used for Modify
  std::optional<ColorTransform> color_transform;
  std::uint16_t depth = 0;
  std::optional<BlendMode> blend_mode;  // PlaceObject3 only
  bool operator==(const PlaceCommand&) const = default;
};

struct RemoveCommand {
  std::optional<std::uint16_t> character_id;  // RemoveObject only
  std::uint16_t depth = 0;
  bool operator==(const RemoveCommand&) const = default;
};

struct SetBackgroundCommand {
  swf::Rgba color;
  bool operator==(const SetBackgroundCommand&) const = default;
};

struct ShowFrameCommand {
  bool operator==(const ShowFrameCommand&) const = default;
};

struct VideoFrameCommand {
  std::vector<std::uint8_t> data;  // a copy of the tag's payload
  std::uint16_t stream_id = 0;
  std::uint16_t frame_num = 0;
  bool operator==(const VideoFrameCommand&) const = default;
};

// The variant index is the command's kind number (Place 0 ... VideoFrame 4).
using DisplayCommand =
    std::variant<PlaceCommand, RemoveCommand, SetBackgroundCommand, ShowFrameCommand, VideoFrameCommand>;

struct DisplayItem {
  std::optional<std::string> name;
  Matrix matrix;
  ColorTransform color_transform;
  std::optional<std::uint16_t> clip_depth;
  std::optional<std::uint16_t> ratio;
  std::uint16_t character_id = 0;
  std::uint16_t depth = 0;  // equal to the item's key in the list
  // The frame of the list's own timeline whose commands placed this instance
  // (a Place, or a Replace that showed another character); a Modify keeps it.
  // A sprite instance plays its timeline from there.
  std::uint32_t placed_frame = 0;
  // How the item is composited onto what lies below it; Normal when the
  // placement gave none.
  BlendMode blend_mode = BlendMode::Normal;
  bool operator==(const DisplayItem&) const = default;
};

using DisplayList = std::map<std::uint16_t, DisplayItem>;

// Applies the commands one after another in list order; `frame` is the
// number of the timeline's frame they belong to (the placed_frame of the
// items they place). Never fails.
void apply_display_commands(DisplayList& list, const std::vector<DisplayCommand>& commands, std::uint32_t frame = 0);

// Puts the item at its own depth, discarding any item already there.
void insert_display_item(DisplayList& list, DisplayItem item);

// One-line diagnostic text of a command; none for ShowFrame.
std::optional<std::string> describe_command(const DisplayCommand& command);

// "Place(5)", "Modify", "Replace(5)": the action with its character id.
std::string describe_place_action(PlaceAction action, std::uint16_t character_id);

}  // namespace vorlux::engine
