// Internal: the parsers of single tag bodies, by tag kind. Each reads only
// the body it is given (the tag's own length) and fails with
// "Error parsing SWF tag {name}: {what}" on data it cannot read.
#pragma once

#include <string_view>

#include "core/result.h"
#include "swf/decompress.h"
#include "swf/tag_parser.h"
#include "swf/tags.h"

namespace vorlux::swf {

inline constexpr const char* kTooLargeText = "Invalid data: SWF too large to parse";

// State shared by the parsers of one movie's tags.
struct ParseContext {
  int depth = 0;  // sprite nesting of the list being read (0: main timeline)
  std::size_t budget = kMaxParsedBytes;
  bool exhausted = false;
  // Takes n bytes of the allowance; false (and exhausted) when it is used up.
  bool charge(std::size_t n) {
    if (n > budget) {
      exhausted = true;
      budget = 0;
      return false;
    }
    budget -= n;
    return true;
  }
};

// One tag list (a movie's or a sprite's).
Result<std::vector<Tag>> parse_tag_list(Bytes data, ParseContext& ctx);

// Parses body (the tag's bytes, header excluded).
Result<TagData> parse_tag_body(std::uint16_t code, Bytes body, ParseContext& ctx);

AppError tag_error(std::uint16_t code, std::string_view what);

Result<TagData> parse_define_shape(std::uint16_t code, Bytes body, int version, ParseContext& ctx);
Result<TagData> parse_define_morph_shape(std::uint16_t code, Bytes body, int version, ParseContext& ctx);
Result<TagData> parse_define_font(std::uint16_t code, Bytes body, int version, ParseContext& ctx);
Result<TagData> parse_define_font4(std::uint16_t code, Bytes body);
Result<TagData> parse_define_font_info(std::uint16_t code, Bytes body, int version);
Result<TagData> parse_define_text(std::uint16_t code, Bytes body, int version, ParseContext& ctx);
Result<TagData> parse_define_edit_text(std::uint16_t code, Bytes body);
Result<TagData> parse_place_object(std::uint16_t code, Bytes body, int version);
Result<TagData> parse_remove_object(std::uint16_t code, Bytes body, int version);
Result<TagData> parse_define_button(std::uint16_t code, Bytes body, int version);
Result<TagData> parse_define_button_cxform(std::uint16_t code, Bytes body);
// Bitmaps, sound, video and the small control tags.
Result<TagData> parse_media_tag(std::uint16_t code, Bytes body);
Result<TagData> parse_control_tag(std::uint16_t code, Bytes body);

}  // namespace vorlux::swf
