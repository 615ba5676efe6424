// Kind names and listing texts of top-level tags, and the summary lines.
#include <fmt/format.h>

#include <algorithm>

#include "core/utf8.h"
#include "engine/model/frame_command.h"
#include "engine/model/parse_log.h"

namespace vorlux::engine {
namespace {

using swf::TagCode;

// An id of zero is still a present value and prints as Some(0); only an empty optional prints
// None.
std::string optional_id(const std::optional<std::uint16_t>& id) {
  return id ? fmt::format("Some({})", *id) : std::string("None");
}

// The switch has no default, so a value outside the enumerators drops through to the numeric text
// at the end.
std::string sound_format_name(swf::SoundCompression c) {
  switch (c) {
    // The returned texts are log names and may differ from the enumerator, as here.
    case swf::SoundCompression::UncompressedNative: return "UncompressedUnknownEndian";
    case swf::SoundCompression::Adpcm: return "Adpcm";
    case swf::SoundCompression::Mp3: return "Mp3";
    case swf::SoundCompression::Uncompressed: return "Uncompressed";
    case swf::SoundCompression::Nellymoser16k: return "Nellymoser16Khz";
    case swf::SoundCompression::Nellymoser8k: return "Nellymoser8Khz";
    case swf::SoundCompression::Nellymoser: return "Nellymoser";
    case swf::SoundCompression::G711ALaw: return "G711ALaw";
    case swf::SoundCompression::G711MuLaw: return "G711MuLaw";
    case swf::SoundCompression::Speex: return "Speex";
  }
  return fmt::format("Unknown({})", static_cast<unsigned>(c));
}

}  // namespace

std::string video_codec_name(std::uint8_t codec) {
  // The cast accepts any byte value; a codec that matches no case leaves the switch and is printed
  // with its number.
  switch (static_cast<swf::VideoCodec>(codec)) {
    case swf::VideoCodec::H263: return "H263";
    case swf::VideoCodec::ScreenVideo: return "ScreenVideo";
    case swf::VideoCodec::Vp6: return "VP6";
    case swf::VideoCodec::Vp6Alpha: return "VP6WithAlpha";
    case swf::VideoCodec::ScreenVideo2: return "ScreenVideoV2";
    case swf::VideoCodec::H264: return "H264";
  }
  return fmt::format("Unknown({})", codec);
}

std::string bitmap_format_name(swf::BitmapFormat format, std::uint16_t num_colors) {
  switch (format) {
    // The number of colours appears only for the format with a colour table; the other formats
    // ignore the argument.
    case swf::BitmapFormat::ColorMap8: return fmt::format("ColorMap8(num_colors={})", num_colors);
    case swf::BitmapFormat::Rgb15: return "Rgb15";
    case swf::BitmapFormat::Rgb32: return "Rgb32";
  }
  return fmt::format("Unknown({})", static_cast<unsigned>(format));
}

// The result is the key under which TagStatistics counts, so codes that share a text share a
// counter: one DefineShape and two DefineShape3 tags show up as DefineShape = 3. Each result views
// a string literal and stays valid after the tag is gone.
std::string_view tag_kind_name(const swf::Tag& tag) {
  switch (tag.kind()) {
    case TagCode::ExportAssets: return "ExportAssets";
    case TagCode::ShowFrame: return "ShowFrame";
    case TagCode::DefineBits: return "DefineBits";
    case TagCode::DefineBitsJpeg2: return "DefineBitsJpeg2";
    // Version 4 is counted with version 3, in line with describe_tag, which uses the
    // DefineBitsJpeg3 text for every version but 2.
    case TagCode::DefineBitsJpeg3:
    case TagCode::DefineBitsJpeg4: return "DefineBitsJpeg3";
    case TagCode::DefineBitsLossless:
    case TagCode::DefineBitsLossless2: return "DefineBitsLossless";
    case TagCode::DefineButton: return "DefineButton";
    case TagCode::DefineButton2: return "DefineButton2";
    case TagCode::DefineEditText: return "DefineEditText";
    case TagCode::DefineFont: return "DefineFont";
    case TagCode::DefineFont2:
    case TagCode::DefineFont3: return "DefineFont2";
    case TagCode::DefineFont4: return "DefineFont4";
    case TagCode::DefineMorphShape:
    case TagCode::DefineMorphShape2: return "DefineMorphShape";
    case TagCode::DefineShape:
    case TagCode::DefineShape2:
    case TagCode::DefineShape3:
    case TagCode::DefineShape4: return "DefineShape";
    case TagCode::DefineSound: return "DefineSound";
    case TagCode::DefineSprite: return "DefineSprite";
    case TagCode::DefineText: return "DefineText";
    case TagCode::DefineText2: return "DefineText2";
    case TagCode::DefineVideoStream: return "DefineVideoStream";
    case TagCode::DoAbc: return "DoAbc";
    case TagCode::DoAbc2: return "DoAbc2";
    case TagCode::DoAction: return "DoAction";
    case TagCode::DoInitAction: return "DoInitAction";
    case TagCode::End: return "End";
    case TagCode::Metadata: return "Metadata";
    case TagCode::SetBackgroundColor: return "SetBackgroundColor";
    case TagCode::SoundStreamBlock: return "SoundStreamBlock";
    case TagCode::SoundStreamHead: return "SoundStreamHead";
    case TagCode::StartSound: return "StartSound";
    case TagCode::SymbolClass: return "SymbolClass";
    // The reader gives PlaceObject4 the record of the other placements.
    case TagCode::PlaceObject:
    case TagCode::PlaceObject2:
    case TagCode::PlaceObject3:
    case TagCode::PlaceObject4: return "PlaceObject";
    case TagCode::RemoveObject:
    case TagCode::RemoveObject2: return "RemoveObject";
    case TagCode::FileAttributes: return "FileAttributes";
    case TagCode::FrameLabel: return "FrameLabel";
    // Having its own case keeps this code out of unknown_count, whatever is_known_tag says about
    // it.
    case TagCode::FreeCharacter: return "FreeCharacter";
    default: break;
  }
  // Known codes without a case, VideoFrame among them, are pooled as "Other". The text "Unknown"
  // has to match kUnknownKind in parse_log.cpp, because record() compares against it to raise
  // unknown_count.
  return swf::is_known_tag(tag.code) ? "Other" : "Unknown";
}

// Tries the record types one after another and returns at the first match, then falls back to the
// tag code for tags whose record has no text of its own here.
std::string describe_tag(const swf::Tag& tag) {
  // Unknown codes are settled first, with just the code and the body size, so everything below
  // deals with codes the reader knows.
  if (!swf::is_known_tag(tag.code)) return fmt::format("Unknown(code={}, {} bytes)", tag.code, tag.body.size());
  if (tag.kind() == TagCode::ShowFrame) return "ShowFrame";
  if (const auto* p = tag.as<swf::PlaceObject>()) {
    const PlaceAction action = place_action_of(*p);
    // A placement without a character id is described with id 0. For Modify the char field reads
    // None, whether or not the tag carries an id.
    const std::uint16_t id = p->character_id.value_or(0);
    return fmt::format("PlaceObject({}, depth={}, char={})", describe_place_action(action, id), p->depth,
                       action == PlaceAction::Modify ? std::string("None") : optional_id(id));
  }
  if (const auto* r = tag.as<swf::RemoveObject>())
    return fmt::format("RemoveObject(depth={}, char={})", r->depth, optional_id(r->character_id));
  if (const auto* s = tag.as<swf::DefineShape>())
    return fmt::format("DefineShape(id={}, v={}, {} records, {} fills)", s->id, s->version, s->records.size(),
                       s->fill_styles.size());
  if (const auto* m = tag.as<swf::DefineMorphShape>())
    return fmt::format("DefineMorphShape(id={}, v={})", m->id, m->version);
  if (const auto* b = tag.as<swf::DefineBits>()) return fmt::format("DefineBits(id={})", b->id);
  if (const auto* j = tag.as<swf::DefineBitsJpeg>()) {
    // Only version 2 has the short form; the others also show the sizes of the image and alpha
    // data.
    if (j->version == 2) return fmt::format("DefineBitsJpeg2(id={})", j->id);
    return fmt::format("DefineBitsJpeg3(id={}, data={}, alpha={})", j->id, j->image_data.size(),
                       j->alpha_data.size());
  }
  if (const auto* l = tag.as<swf::DefineBitsLossless>())
    return fmt::format("DefineBitsLossless(id={}, {}x{}, fmt={})", l->id, l->width, l->height,
                       bitmap_format_name(l->format, l->num_colors));
  if (const auto* b = tag.as<swf::DefineButton>())
    return fmt::format("{}(id={})", b->version == 1 ? "DefineButton" : "DefineButton2", b->id);
  if (const auto* e = tag.as<swf::DefineEditText>()) return fmt::format("DefineEditText(id={})", e->id);
  if (const auto* f = tag.as<swf::DefineFont>())
    return fmt::format("{}(id={})", f->version == 1 ? "DefineFont" : "DefineFont2", f->id);
  if (const auto* f = tag.as<swf::DefineFont4>()) return fmt::format("DefineFont4(id={})", f->id);
  if (const auto* s = tag.as<swf::DefineSound>())
    return fmt::format("DefineSound(id={}, fmt={})", s->id, sound_format_name(s->format.compression));
  if (const auto* s = tag.as<swf::DefineSprite>())
    return fmt::format("DefineSprite(id={}, frames={})", s->id, s->frame_count);
  if (const auto* t = tag.as<swf::DefineText>())
    return fmt::format("{}(id={})", t->version == 1 ? "DefineText" : "DefineText2", t->id);
  if (const auto* v = tag.as<swf::DefineVideoStream>())
    return fmt::format("DefineVideoStream(id={}, {}x{}, codec={})", v->id, v->width, v->height,
                       video_codec_name(v->codec));
  if (const auto* a = tag.as<swf::DoAction>()) return fmt::format("DoAction({} bytes)", a->actions.size());
  if (const auto* a = tag.as<swf::DoInitAction>())
    return fmt::format("DoInitAction(id={}, {} bytes)", a->sprite_id, a->actions.size());
  // Both ABC tags share one record type, so the name has to come from the tag code.
  if (const auto* a = tag.as<swf::DoAbc>())
    return fmt::format("{}({} bytes)", tag.kind() == TagCode::DoAbc2 ? "DoAbc2" : "DoAbc", a->data.size());
  if (const auto* e = tag.as<swf::ExportAssets>()) return fmt::format("ExportAssets({} assets)", e->assets.size());
  if (const auto* s = tag.as<swf::SymbolClass>()) return fmt::format("SymbolClass({} symbols)", s->symbols.size());
  // The alpha component is left out of the text.
  if (const auto* b = tag.as<swf::SetBackgroundColor>())
    return fmt::format("SetBackgroundColor({}, {}, {})", b->color.r, b->color.g, b->color.b);
  // Label bytes in a movie need not be valid UTF-8, hence the conversion before they enter a log
  // line.
  if (const auto* l = tag.as<swf::FrameLabel>()) return fmt::format("FrameLabel({})", utf8_lossy(l->label));
  if (const auto* v = tag.as<swf::VideoFrame>())
    return fmt::format("VideoFrame(stream={}, frame={}, {} bytes)", v->stream_id, v->frame_num, v->data.size());
  // These kinds have no record test above but are still listed by name, with the same text as in
  // the statistics.
  switch (tag.kind()) {
    case TagCode::End:
    case TagCode::Metadata:
    case TagCode::SoundStreamBlock:
    case TagCode::SoundStreamHead:
    case TagCode::FileAttributes: return std::string(tag_kind_name(tag));
    default: break;
  }
  // What remains is known to the reader but has no text here, JpegTables for example, and is shown
  // by the reader's own tag name.
  return fmt::format("Other({})", swf::tag_name(tag.code));
}

// Writes detail at both ends and the totals in between: the warning and info lines stand outside
// the debug checks, so they can appear when debug output is off.
void write_parse_summary(const TagStatistics& stats, std::span<const swf::Tag> tags, const ParseSummary& summary,
                         const std::map<std::uint16_t, std::vector<EncodedVideoFrame>>& video_streams) {
  if (display_list_log_enabled(spdlog::level::debug)) {
    VX_LOG_DEBUG(kDisplayListTarget, "[parse_movie] === Tag Statistics ===");
    // The names are views into the keys of stats.counts, so the map must stay unchanged while this
    // list is in use.
    std::vector<std::pair<std::string_view, std::uint64_t>> by_count(stats.counts.begin(), stats.counts.end());
    // The map supplies names in alphabetical order and the stable sort keeps it among equal
    // counts: DefineText 3, End 1, Metadata 1, ShowFrame 3 becomes DefineText, ShowFrame, End,
    // Metadata.
    std::stable_sort(by_count.begin(), by_count.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [name, count] : by_count) VX_LOG_DEBUG(kDisplayListTarget, "  {} = {}", name, count);
  }
  if (stats.unknown_count != 0) {
    VX_LOG_WARN(kDisplayListTarget, "[parse_movie] Unknown tag codes encountered: {} total", stats.unknown_count);
  }
  // The character total counts distinct ids, so a redefined bitmap adds one tag for each
  // definition but only one character.
  VX_LOG_INFO(kDisplayListTarget, "[parse_movie] Total: {} tags processed, {} characters registered, {} frames",
              tags.size(), summary.characters, summary.frames);
  VX_LOG_INFO(kDisplayListTarget,
              "[parse_movie] Video: has_video_stream={}, has_shape_defs={}, is_video_swf={}, video_streams={}",
              summary.has_video_stream, summary.has_shape_defs, summary.is_video_swf, video_streams.size());
  // Leaving here avoids formatting up to kListedTags descriptions that would not be written.
  if (!display_list_log_enabled(spdlog::level::debug)) return;
  for (const auto& [id, frames] : video_streams) {
    VX_LOG_DEBUG(kDisplayListTarget, "[parse_movie]   Video stream id={}: {} frames collected", id, frames.size());
  }
  VX_LOG_DEBUG(kDisplayListTarget, "[parse_movie] === Complete Tag Sequence (first {} tags) ===", kListedTags);
  for (std::size_t i = 0; i < tags.size() && i < kListedTags; ++i) {
    VX_LOG_DEBUG(kDisplayListTarget, "  [tag {:4}] {}", i, describe_tag(tags[i]));
  }
  // With 250 tags the listing stops after index 199 and this line reports 50 more. The test also
  // keeps the unsigned subtraction from wrapping for shorter movies.
  if (tags.size() > kListedTags) {
    VX_LOG_DEBUG(kDisplayListTarget, "  ... {} more tags (truncated)", tags.size() - kListedTags);
  }
}

}  // namespace vorlux::engine
