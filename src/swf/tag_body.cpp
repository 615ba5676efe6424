#include "swf/tag_body.h"

#include <string>

#include "swf/tag_parser.h"

namespace vorlux::swf {

AppError tag_error(std::uint16_t code, std::string_view what) {
  std::string name(tag_name(code));
  if (name.empty()) name = "code " + std::to_string(code);
  return AppError::swf_parse("Error parsing SWF tag " + name + ": " + std::string(what));
}

namespace {

Result<TagData> parse_define_sprite(Bytes body, int depth) {
  ByteReader r(body);
  DefineSprite s;
  s.id = r.u16();
  s.frame_count = r.u16();
  if (!r.ok()) return tag_error(static_cast<std::uint16_t>(TagCode::DefineSprite), kShortReadText);
  s.tags = VX_TRY(parse_tag_list(r.rest(), depth + 1));
  return TagData(std::move(s));
}

}  // namespace

Result<TagData> parse_tag_body(std::uint16_t code, Bytes body, int depth) {
  switch (static_cast<TagCode>(code)) {
    case TagCode::DefineSprite:
      return parse_define_sprite(body, depth);
    default:
      return TagData(RawTag{});
  }
}

}  // namespace vorlux::swf
