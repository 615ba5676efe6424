/*
 * Translates numeric tag codes to the names used in messages. One switch holds the names, and
 * is_known_tag() relies on it by treating an empty name as unknown, so adding a name there also
 * makes its code known.
 */
#include "swf/tag_codes.h"

namespace vorlux::swf {

std::string_view tag_name(std::uint16_t code) {
  switch (static_cast<TagCode>(code)) {
// Builds the case and its text from one word: VX_TAG(End) becomes a case for TagCode::End that
// returns "End". Renaming an enumerator therefore changes the text that appears in errors.
#define VX_TAG(name) \
  case TagCode::name: \
    return #name;
    VX_TAG(End) VX_TAG(ShowFrame) VX_TAG(DefineShape) VX_TAG(FreeCharacter) VX_TAG(PlaceObject)
    VX_TAG(RemoveObject) VX_TAG(DefineBits) VX_TAG(DefineButton) VX_TAG(SetBackgroundColor)
    VX_TAG(DefineFont) VX_TAG(DefineText) VX_TAG(DoAction) VX_TAG(DefineFontInfo) VX_TAG(DefineSound)
    VX_TAG(StartSound) VX_TAG(DefineButtonSound) VX_TAG(SoundStreamHead) VX_TAG(SoundStreamBlock)
    VX_TAG(DefineBitsLossless) VX_TAG(DefineShape2) VX_TAG(DefineButtonCxform) VX_TAG(Protect)
    VX_TAG(PlaceObject2) VX_TAG(RemoveObject2) VX_TAG(DefineShape3) VX_TAG(DefineText2)
    VX_TAG(DefineButton2) VX_TAG(DefineBitsLossless2) VX_TAG(DefineEditText) VX_TAG(DefineSprite)
    VX_TAG(NameCharacter) VX_TAG(ProductInfo) VX_TAG(FrameLabel) VX_TAG(SoundStreamHead2)
    VX_TAG(DefineMorphShape) VX_TAG(DefineFont2) VX_TAG(ExportAssets) VX_TAG(ImportAssets)
    VX_TAG(EnableDebugger) VX_TAG(DoInitAction) VX_TAG(DefineVideoStream) VX_TAG(VideoFrame)
    VX_TAG(DefineFontInfo2) VX_TAG(EnableDebugger2) VX_TAG(ScriptLimits) VX_TAG(SetTabIndex)
    VX_TAG(FileAttributes) VX_TAG(PlaceObject3) VX_TAG(ImportAssets2) VX_TAG(DefineFontAlignZones)
    VX_TAG(CsmTextSettings) VX_TAG(DefineFont3) VX_TAG(SymbolClass) VX_TAG(Metadata)
    VX_TAG(DefineScalingGrid) VX_TAG(DefineShape4) VX_TAG(DefineMorphShape2)
    VX_TAG(DefineSceneAndFrameLabelData) VX_TAG(DefineBinaryData) VX_TAG(DefineFontName)
    VX_TAG(StartSound2) VX_TAG(DefineFont4) VX_TAG(EnableTelemetry) VX_TAG(PlaceObject4)
#undef VX_TAG
    case TagCode::JpegTables: return "JPEGTables";
    // Written out because the text is spelled differently from the enumerator, JPEG against Jpeg,
    // which the macro cannot produce.
    case TagCode::DefineBitsJpeg2: return "DefineBitsJPEG2";
    case TagCode::DefineBitsJpeg3: return "DefineBitsJPEG3";
    case TagCode::DefineBitsJpeg4: return "DefineBitsJPEG4";
    case TagCode::DebugId: return "DebugID";
    case TagCode::DoAbc: return "DoABC";
    case TagCode::DoAbc2: return "DoABC2";
  }
  // Reached by codes with no enumerator, such as 16. The switch has no default label, so compilers
  // with switch warnings can report an enumerator that lacks a name.
  return {};
}

bool is_known_tag(std::uint16_t code) {
  // Code 3 needs its own test because tag_name() does return a name for it.
  return code != static_cast<std::uint16_t>(TagCode::FreeCharacter) && !tag_name(code).empty();
}

}  // namespace vorlux::swf
