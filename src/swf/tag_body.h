// Internal: the parser of one tag's body, by tag code. Used by tag_parser.cpp.
#pragma once

#include "core/result.h"
#include "swf/tags.h"

namespace vorlux::swf {

// Parses body (the tag's bytes, header excluded). depth is the nesting level
// of the list that holds the tag.
Result<TagData> parse_tag_body(std::uint16_t code, Bytes body, int depth);

// "Error parsing SWF tag {name}: {what}".
AppError tag_error(std::uint16_t code, std::string_view what);

}  // namespace vorlux::swf
