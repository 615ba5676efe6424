// Internal: the parsers of single tag bodies, by tag kind. Each reads only
// the body it is given (the tag's own length) and fails with
// "Error parsing SWF tag {name}: {what}" on data it cannot read.
#pragma once

#include <string_view>

#include "core/result.h"
#include "swf/decompress.h"
#include "swf/tags.h"

namespace vorlux::swf {

// Parses body (the tag's bytes, header excluded). depth is the nesting level
// of the list that holds the tag (0 for the main timeline).
Result<TagData> parse_tag_body(std::uint16_t code, Bytes body, int depth);

AppError tag_error(std::uint16_t code, std::string_view what);

Result<TagData> parse_define_shape(std::uint16_t code, Bytes body, int version);
Result<TagData> parse_define_morph_shape(std::uint16_t code, Bytes body, int version);
Result<TagData> parse_define_font(std::uint16_t code, Bytes body, int version);
Result<TagData> parse_define_font4(std::uint16_t code, Bytes body);
Result<TagData> parse_define_font_info(std::uint16_t code, Bytes body, int version);
Result<TagData> parse_define_text(std::uint16_t code, Bytes body, int version);
Result<TagData> parse_define_edit_text(std::uint16_t code, Bytes body);
Result<TagData> parse_place_object(std::uint16_t code, Bytes body, int version);
Result<TagData> parse_remove_object(std::uint16_t code, Bytes body, int version);
Result<TagData> parse_define_button(std::uint16_t code, Bytes body, int version);
Result<TagData> parse_define_button_cxform(std::uint16_t code, Bytes body);
// Bitmaps, sound, video and the small control tags.
Result<TagData> parse_media_tag(std::uint16_t code, Bytes body);
Result<TagData> parse_control_tag(std::uint16_t code, Bytes body);

}  // namespace vorlux::swf
