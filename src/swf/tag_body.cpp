/*
 * Routes each tag body to the parser for its code and builds the error text for bodies that cannot
 * be read. Sprites are handled here, because their body is itself a tag list: parse_tag_list()
 * calls parse_tag_body(), which calls parse_define_sprite(), which calls parse_tag_list() again.
 * One ParseContext travels through this whole recursion, so nesting depth and the memory allowance
 * are counted for the movie and not for each list.
 */
#include "swf/tag_body.h"

#include <string>

#include "swf/tag_parser.h"

namespace vorlux::swf {

// A code without a name is shown by number: 16 gives "Error parsing SWF tag code 16: ...".
AppError tag_error(std::uint16_t code, std::string_view what) {
  std::string name(tag_name(code));
  if (name.empty()) name = "code " + std::to_string(code);
  return AppError::swf_parse("Error parsing SWF tag " + name + ": " + std::string(what));
}

namespace {

Result<TagData> parse_define_sprite(Bytes body, ParseContext& ctx) {
  ByteReader r(body);
  DefineSprite s;
  s.id = r.u16();
  s.frame_count = r.u16();
  // One check covers both reads above; it must pass before the rest of the body is taken as tags.
  if (!r.ok()) return tag_error(static_cast<std::uint16_t>(TagCode::DefineSprite), kShortReadText);
  // Raised around the nested call so that the list parser's depth limit sees the sprite's level.
  ++ctx.depth;
  auto tags = parse_tag_list(r.rest(), ctx);
  // Lowered before the result is examined, because VX_TRY below returns early on an error and
  // would otherwise leave the level raised.
  --ctx.depth;
  s.tags = VX_TRY(std::move(tags));
  return TagData(std::move(s));
}

}  // namespace

Result<TagData> parse_tag_body(std::uint16_t code, Bytes body, ParseContext& ctx) {
  // TagCode has a fixed underlying type, so any 16-bit code may be cast to it; a value without an
  // enumerator simply reaches the default.
  switch (static_cast<TagCode>(code)) {
    // Versions of one tag share a parser and differ by the number passed in. ctx goes along where
    // the parser may draw on the movie's shared allowance.
    case TagCode::DefineShape: return parse_define_shape(code, body, 1, ctx);
    case TagCode::DefineShape2: return parse_define_shape(code, body, 2, ctx);
    case TagCode::DefineShape3: return parse_define_shape(code, body, 3, ctx);
    case TagCode::DefineShape4: return parse_define_shape(code, body, 4, ctx);
    case TagCode::DefineMorphShape: return parse_define_morph_shape(code, body, 1, ctx);
    case TagCode::DefineMorphShape2: return parse_define_morph_shape(code, body, 2, ctx);
    case TagCode::DefineFont: return parse_define_font(code, body, 1, ctx);
    case TagCode::DefineFont2: return parse_define_font(code, body, 2, ctx);
    case TagCode::DefineFont3: return parse_define_font(code, body, 3, ctx);
    case TagCode::DefineFont4: return parse_define_font4(code, body);
    case TagCode::DefineFontInfo: return parse_define_font_info(code, body, 1);
    case TagCode::DefineFontInfo2: return parse_define_font_info(code, body, 2);
    case TagCode::DefineText: return parse_define_text(code, body, 1, ctx);
    case TagCode::DefineText2: return parse_define_text(code, body, 2, ctx);
    case TagCode::DefineEditText: return parse_define_edit_text(code, body);
    case TagCode::PlaceObject: return parse_place_object(code, body, 1);
    case TagCode::PlaceObject2: return parse_place_object(code, body, 2);
    case TagCode::PlaceObject3: return parse_place_object(code, body, 3);
    case TagCode::PlaceObject4: return parse_place_object(code, body, 4);
    case TagCode::RemoveObject: return parse_remove_object(code, body, 1);
    case TagCode::RemoveObject2: return parse_remove_object(code, body, 2);
    case TagCode::DefineButton: return parse_define_button(code, body, 1);
    case TagCode::DefineButton2: return parse_define_button(code, body, 2);
    case TagCode::DefineButtonCxform: return parse_define_button_cxform(code, body);
    case TagCode::DefineSprite: return parse_define_sprite(body, ctx);
    case TagCode::DefineBits:
    case TagCode::JpegTables:
    case TagCode::DefineBitsJpeg2:
    case TagCode::DefineBitsJpeg3:
    case TagCode::DefineBitsJpeg4:
    case TagCode::DefineBitsLossless:
    case TagCode::DefineBitsLossless2:
    case TagCode::DefineSound:
    case TagCode::SoundStreamHead:
    case TagCode::SoundStreamHead2:
    case TagCode::SoundStreamBlock:
    case TagCode::StartSound:
    case TagCode::StartSound2:
    case TagCode::DefineVideoStream:
    case TagCode::VideoFrame:
      // These codes share one parser, which has only the code to tell them apart.
      return parse_media_tag(code, body);
    case TagCode::SetBackgroundColor:
    case TagCode::DoAction:
    case TagCode::DoInitAction:
    case TagCode::DoAbc:
    case TagCode::DoAbc2:
    case TagCode::ExportAssets:
    case TagCode::SymbolClass:
    case TagCode::FrameLabel:
    case TagCode::FileAttributes:
    case TagCode::Metadata:
      return parse_control_tag(code, body);
    default:
      // Not an error: End, ShowFrame and unknown codes all land here, and their bytes stay
      // available in Tag::body. A new TagCode without a case above is therefore accepted silently
      // as raw.
      return TagData(RawTag{});
  }
}

}  // namespace vorlux::swf
