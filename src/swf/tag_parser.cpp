/*
 * Splits tag data into tags and has each body parsed. The overload taking a depth starts a new
 * ParseContext; the one taking a context does the work and is entered again for every sprite,
 * sharing that context.
 */
#include "swf/tag_parser.h"

#include <new>
#include <string>

#include "core/log.h"
#include "swf/tag_body.h"

namespace vorlux::swf {
namespace {

constexpr const char* kLog = "vorlux_lib::swf";
constexpr std::uint32_t kLongLength = 0x3f;

}  // namespace

Result<std::vector<Tag>> parse_tag_list(Bytes data, int depth, std::size_t max_parsed_bytes) {
  ParseContext ctx;
  ctx.depth = depth;
  ctx.budget = max_parsed_bytes;
  return parse_tag_list(data, ctx);
}

Result<std::vector<Tag>> parse_tag_list(Bytes data, ParseContext& ctx) {
  // The main timeline is level 0, so level 64 is still read and 65 is refused.
  if (ctx.depth > kMaxSpriteNesting)
    return AppError::swf_parse("Invalid data: DefineSprite nested too deeply");
  std::vector<Tag> tags;
  try {
    ByteReader r(data);
    while (!r.at_end()) {
      const std::size_t start = r.pos();
      const std::uint16_t code_and_length = r.u16();
      // The low six bits hold the length and the rest the code: 0x00BF gives code 2 and length 63,
      // which means the real length follows in 32 bits.
      std::uint32_t length = code_and_length & kLongLength;
      if (length == kLongLength) length = r.u32();
      if (!r.ok() || length > r.remaining()) {
        VX_LOG_WARN(kLog, "tag at offset {} is cut short; the tag list ends before it", start);
        break;
      }
      // Charged per tag, because even an empty two-byte tag costs a whole Tag in memory.
      if (!ctx.charge(sizeof(Tag))) return AppError::swf_parse(kTooLargeText);
      Tag tag;
      tag.code = code_and_length >> 6;
      tag.body = r.bytes(length);
      auto parsed = parse_tag_body(tag.code, tag.body, ctx);
      // Unlike a tag cut short, a body that cannot be parsed rejects the entire list.
      if (!parsed.ok()) return std::move(parsed).take_error();
      tag.data = std::move(parsed).value();
      const bool end = tag.code == static_cast<std::uint16_t>(TagCode::End);
      tags.push_back(std::move(tag));
      // The End tag is already stored; bytes after it are ignored.
      if (end) break;
    }
  } catch (const std::bad_alloc&) {
    return AppError::swf_parse("Invalid data: out of memory parsing tags");
  }
  return tags;
}

Result<std::vector<Tag>> parse_tags(const SwfBuffer& swf) { return parse_tag_list(swf.tag_bytes(), 0); }

Result<SwfFile> read_swf(Bytes file) {
  SwfFile out{VX_TRY(decompress_swf(file)), {}};
  // The tags' spans point into out.buffer, so both are kept together.
  out.tags = VX_TRY(parse_tags(out.buffer));
  return out;
}

}  // namespace vorlux::swf
