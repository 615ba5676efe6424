// Second step of reading a SWF file: the tag list of a decompressed movie,
// the tags inside sprites included.
//
// Each tag is parsed inside its own length. The list ends at the End tag, at
// the end of the data, or at a last tag whose header or body is cut short
// (dropped). Sprites nest at most kMaxSpriteNesting deep.
// Pure functions; the tags' spans point into the buffer passed in.
#pragma once

#include <vector>

#include "core/result.h"
#include "swf/decompress.h"
#include "swf/tags.h"

namespace vorlux::swf {

inline constexpr int kMaxSpriteNesting = 64;

// The parsed structures of one movie may take this many bytes in all: a
// small body can describe many records (a shape record of a few bits, a tag
// of two bytes), so the whole parse shares one allowance, and a movie that
// needs more fails with "Invalid data: SWF too large to parse".
inline constexpr std::size_t kMaxParsedBytes = std::size_t{1} << 30;

// Errors are SwfParse errors with the reader's own text, e.g.
// "Error parsing SWF tag DefineShape: ..." or "Invalid data: ...".
Result<std::vector<Tag>> parse_tags(const SwfBuffer& swf);

// Parses one tag list (a movie's or a sprite's) from data; depth is the
// sprite nesting level of the list (0 for the main timeline).
Result<std::vector<Tag>> parse_tag_list(Bytes data, int depth, std::size_t max_parsed_bytes = kMaxParsedBytes);

// A decompressed movie together with its tags.
struct SwfFile {
  SwfBuffer buffer;
  std::vector<Tag> tags;
};

// decompress_swf() then parse_tags(); the reader's texts unchanged.
Result<SwfFile> read_swf(Bytes file);

}  // namespace vorlux::swf
