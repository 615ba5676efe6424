// The timeline command of one parsed tag. Pure; any thread.
#pragma once

#include <optional>

#include "engine/model/display_list.h"
#include "swf/tags.h"

namespace vorlux::engine {

// ShowFrame, SetBackgroundColor, PlaceObject 1-3, RemoveObject 1-2 and
// VideoFrame give their command; every other tag gives none. Placement
// names are decoded as UTF-8 (U+FFFD for invalid bytes) whatever the SWF
// version; what else a placement carries (filters, blend mode, clip
// actions, class name, caching, visibility, AMF data) is dropped.
std::optional<DisplayCommand> frame_command_of_tag(const swf::Tag& tag);

PlaceAction place_action_of(const swf::PlaceObject& place);

}  // namespace vorlux::engine
