// Parsed SWF tag records. Plain data; spans point into the SwfBuffer that
// the tags were parsed from and live as long as it.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "swf/byte_reader.h"
#include "swf/tag_codes.h"
#include "swf/types.h"

namespace vorlux::swf {

struct Tag;

// A tag kept as its raw body: tags nothing reads, and unknown codes.
struct RawTag {};

struct DefineSprite {
  std::uint16_t id = 0;
  std::uint16_t frame_count = 0;
  std::vector<Tag> tags;  // the sprite's own tags, its End tag included
};

using TagData = std::variant<RawTag, DefineSprite>;

struct Tag {
  std::uint16_t code = 0;
  Bytes body;  // the tag's body, its header excluded
  TagData data;

  TagCode kind() const { return static_cast<TagCode>(code); }
  template <class T>
  const T* as() const { return std::get_if<T>(&data); }
};

}  // namespace vorlux::swf
