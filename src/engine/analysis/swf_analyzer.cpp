/*
 * Judges how well a SWF file can be converted to video. The bytes are decompressed and parsed into
 * tags, count_tags condenses the tags into SwfStats, and build_report derives everything else from
 * those numbers alone: the feature lists, score, content type, recommended mode and summary. A
 * failure in reading, decompressing or parsing ends the analysis with an error, so a report exists
 * only for a file that was parsed. The JSON functions then turn a finished report into text
 * without computing anything new.
 */
#include "engine/analysis/swf_analyzer.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/log.h"
#include "swf/swf_header.h"
#include "swf/tag_parser.h"

namespace vorlux::engine {
namespace {

using swf::Tag;
using swf::TagCode;

constexpr const char* kLog = "vorlux_lib::engine::swf_analyzer";
// ABC data must be larger than this to count as heavy script; exactly 1000 bytes does not.
constexpr std::size_t kComplexAbcBytes = 1000;
// These three limits apply to the number of DoAction tags, not to the single actions inside them.
// The basic and complex ranges must not overlap, because build_report relies on at most one of
// them holding.
constexpr std::uint64_t kBasicActionMax = 10;
constexpr std::uint64_t kComplexActionMin = 11;
constexpr std::uint64_t kCompatibilityActionMin = 6;
constexpr std::uint64_t kBannerFramesBelow = 6;
constexpr int kConvertibleScore = 30;
// Action codes from this value up are followed by a 16-bit little-endian length and that many
// bytes of data; lower codes stand alone.
constexpr std::uint8_t kLongActionFlag = 0x80;

// Actions the walk counts as complex script: GetURL, GetURL2, With,
// DefineFunction, DefineFunction2 and Call.
constexpr std::array<std::uint8_t, 6> kComplexActions = {0x83, 0x9a, 0x94, 0x9b, 0x8e, 0x9e};

bool is_complex_action(std::uint8_t code) {
  return std::find(kComplexActions.begin(), kComplexActions.end(), code) != kComplexActions.end();
}

// Walks the records from one action code to the next, so that a data byte which happens to equal a
// complex code is not mistaken for an action.
bool actions_are_complex(swf::Bytes actions) {
  bool complex = false;
  std::size_t off = 0;
  while (off < actions.size()) {
    const std::uint8_t c = actions[off];
    if (is_complex_action(c)) complex = true;
    if (c < kLongActionFlag) {
      off += 1;
    } else if (off + 2 < actions.size()) {
      // The 3 covers the code and the two length bytes. A record 83 05 00 moves off by 3 + 5 = 8;
      // a length reaching past the end simply ends the loop.
      const std::size_t len = actions[off + 1] | (actions[off + 2] << 8);
      off += 3 + len;
    } else {
      // A long code too close to the end to have both length bytes is stepped over singly, which
      // keeps the loop moving without reading beyond the data.
      off += 1;
    }
  }
  return complex;
}

bool is_shape(TagCode k) {
  return k == TagCode::DefineShape || k == TagCode::DefineShape2 || k == TagCode::DefineShape3 ||
         k == TagCode::DefineShape4;
}

bool is_abc(TagCode k) { return k == TagCode::DoAbc || k == TagCode::DoAbc2; }

// 0 without inner sprites, else 1 + the deepest inner sprite. The parser caps
// nesting, so the recursion is bounded.
std::uint64_t sprite_depth(const swf::DefineSprite& s) {
  std::uint64_t deepest = 0;
  // Kept apart from deepest, which is 0 both without inner sprites and with inner sprites that
  // hold none. For A holding B holding C, C gives 0, B gives 1 and A gives 2.
  bool any = false;
  for (const Tag& t : s.tags) {
    if (const auto* inner = t.as<swf::DefineSprite>()) {
      any = true;
      deepest = std::max(deepest, sprite_depth(*inner));
    }
  }
  return any ? deepest + 1 : 0;
}

// Adds to the counters in `s` from one tag list, so the caller passes fresh stats. It does not
// call itself for sprites: their direct children are looked at only for ABC blocks, shapes and
// DoAction tags.
void count_tags(const std::vector<Tag>& tags, SwfStats& s) {
  for (const Tag& t : tags) {
    switch (t.kind()) {
      case TagCode::ExportAssets: s.has_external_assets = true; break;
      case TagCode::DefineBits:
      case TagCode::DefineBitsJpeg2:
      case TagCode::DefineBitsJpeg3:
      case TagCode::DefineBitsJpeg4:
      case TagCode::DefineBitsLossless:
      case TagCode::DefineBitsLossless2: ++s.bitmap_count; break;
      case TagCode::DefineButton:
      case TagCode::DefineButton2: ++s.button_count; break;
      case TagCode::DefineEditText:
      case TagCode::DefineText:
      case TagCode::DefineText2: ++s.text_count; break;
      case TagCode::DefineFont:
      case TagCode::DefineFont2:
      case TagCode::DefineFont3:
      case TagCode::DefineFont4: ++s.font_count; break;
      case TagCode::DefineMorphShape:
      case TagCode::DefineMorphShape2: ++s.morph_shape_count; break;
      case TagCode::DefineShape:
      case TagCode::DefineShape2:
      case TagCode::DefineShape3:
      case TagCode::DefineShape4:
        ++s.shape_count;
        // Each bitmap fill adds to bitmap_count beside the bitmap tags, so the number is not one
        // of distinct images: a shape with two such fills adds 1 to the shapes and 2 to the
        // bitmaps.
        if (const auto* shape = t.as<swf::DefineShape>())
          for (const auto& f : shape->fill_styles)
            if (swf::is_bitmap_fill(f.type)) ++s.bitmap_count;
        break;
      // Stream blocks count one by one, so a stream with its head and 100 blocks adds 101. The
      // score only asks whether the count is above zero.
      case TagCode::DefineSound:
      case TagCode::SoundStreamHead:
      case TagCode::SoundStreamBlock: ++s.sound_count; break;
      case TagCode::DefineSprite:
        ++s.sprite_count;
        if (const auto* sprite = t.as<swf::DefineSprite>()) {
          const std::uint64_t d = sprite_depth(*sprite);
          // The flag needs at least two levels below this sprite; a single inner level gives 1 and
          // shows up only in max_sprite_depth.
          if (d > 1) s.has_nested_sprites = true;
          s.max_sprite_depth = std::max(s.max_sprite_depth, d);
          // Shapes found here raise shape_count and so can keep a file from being classed as
          // VideoBased. Script found here raises the counts but is not examined for
          // has_clip_actions.
          for (const Tag& inner : sprite->tags) {
            if (is_abc(inner.kind())) ++s.do_abc_count;
            else if (is_shape(inner.kind())) ++s.shape_count;
            else if (inner.kind() == TagCode::DoAction) ++s.do_action_count;
          }
        }
        break;
      case TagCode::DefineVideoStream: ++s.video_stream_count; break;
      case TagCode::DoAbc:
      case TagCode::DoAbc2:
        ++s.do_abc_count;
        // has_clip_actions marks heavy script: it is set by large ABC data here or by a complex
        // action in a DoAction tag below, and not by any PlaceObject tag.
        if (const auto* abc = t.as<swf::DoAbc>(); abc && abc->data.size() > kComplexAbcBytes)
          s.has_clip_actions = true;
        break;
      case TagCode::DoAction:
        ++s.do_action_count;
        if (actions_are_complex(t.body)) s.has_clip_actions = true;
        break;
      // This count goes to the JSON statistics only; it affects neither score, type nor mode.
      case TagCode::DoInitAction: ++s.do_init_action_count; break;
      case TagCode::SymbolClass: s.has_symbol_class = true; break;
      case TagCode::PlaceObject:
      case TagCode::PlaceObject2:
      case TagCode::PlaceObject3:
        if (const auto* p = t.as<swf::PlaceObject>()) {
          if (p->clip_depth) s.has_mask = true;
          if (p->color_transform) s.has_color_transform = true;
          if (p->blend_mode) s.has_blend_mode = true;
        }
        break;
      default: break;
    }
  }
}

FeatureItem item(const char* name, SupportLevel level, std::uint64_t count, std::string description) {
  return FeatureItem{name, level, count, std::move(description)};
}

// Works from the statistics alone and cannot fail. Features known only as a flag are listed with a
// count of 1.
SwfAnalysis build_report(const SwfStats& s) {
  SwfAnalysis a;
  a.stats = s;
  constexpr auto kOk = SupportLevel::Supported;
  if (s.shape_count > 0) a.supported.push_back(item("Shape", kOk, s.shape_count, fmt::format("{} vector shape definitions", s.shape_count)));
  if (s.bitmap_count > 0) a.supported.push_back(item("Bitmap", kOk, s.bitmap_count, fmt::format("{} bitmap images", s.bitmap_count)));
  if (s.text_count > 0) a.supported.push_back(item("Text", kOk, s.text_count, fmt::format("{} text elements", s.text_count)));
  if (s.font_count > 0) a.supported.push_back(item("Font", kOk, s.font_count, fmt::format("{} embedded fonts", s.font_count)));
  if (s.sprite_count > 0) a.supported.push_back(item("Sprite", kOk, s.sprite_count, fmt::format("{} movie clips", s.sprite_count)));
  if (s.morph_shape_count > 0)
    a.supported.push_back(item("MorphShape", kOk, s.morph_shape_count, fmt::format("{} morph shape animations", s.morph_shape_count)));
  if (s.has_mask) a.supported.push_back(item("Mask", kOk, 1, "Mask/clipping layers"));
  if (s.has_color_transform) a.supported.push_back(item("ColorTransform", kOk, 1, "Color transform effects"));
  if (s.has_blend_mode) a.supported.push_back(item("BlendMode", kOk, 1, "Blend mode effects"));
  if (s.video_stream_count > 0)
    a.supported.push_back(item("VideoStream", kOk, s.video_stream_count, fmt::format("{} video streams", s.video_stream_count)));

  // Tag counts from 1 to 10 are basic whatever the actions are. From 11 up the script is complex
  // only if has_clip_actions is set as well; 12 plain DoAction tags are neither and cost no
  // points.
  const bool basic_actions = s.do_action_count >= 1 && s.do_action_count <= kBasicActionMax;
  const bool complex_script = s.has_clip_actions && s.do_action_count >= kComplexActionMin;
  constexpr auto kWarn = SupportLevel::Warning;
  if (basic_actions)
    a.warnings.push_back(item("DoAction (basic)", kWarn, s.do_action_count,
                              fmt::format("{} simple ActionScript actions (Play/Stop/GotoFrame)", s.do_action_count)));
  if (s.button_count > 0)
    a.warnings.push_back(item("Button", kWarn, s.button_count,
                              fmt::format("{} button elements (visual only, no interaction)", s.button_count)));
  if (s.sound_count > 0)
    a.warnings.push_back(item("Sound", kWarn, s.sound_count, fmt::format("{} sound elements (may not be exported)", s.sound_count)));
  if (s.has_external_assets) a.warnings.push_back(item("ExportAssets", kWarn, 1, "External asset references"));

  constexpr auto kNo = SupportLevel::Unsupported;
  if (s.do_abc_count > 0)
    a.unsupported.push_back(item("AVM2 (AS3)", kNo, s.do_abc_count, fmt::format("{} ActionScript 3 bytecode blocks", s.do_abc_count)));
  if (complex_script)
    a.unsupported.push_back(item("Complex ActionScript", kNo, s.do_action_count,
                                 fmt::format("{} complex AS actions (GetURL, Call, With, Function)", s.do_action_count)));
  if (s.has_symbol_class) a.unsupported.push_back(item("SymbolClass", kNo, 1, "AS3 class bindings (requires AVM2 runtime)"));

  // Since basic and complex script exclude each other, the lowest sum is 70 - 25 - 15 - 3 - 2 - 5
  // = 20. The clamp therefore changes nothing with these deductions, but keeps the cast to 8 bits
  // in range if they grow.
  int score = s.do_abc_count > 0 ? 70 : 100;
  if (complex_script) score -= 25;
  if (s.has_symbol_class) score -= 15;
  if (basic_actions) score -= 5;
  if (s.button_count > 0) score -= 3;
  if (s.sound_count > 0) score -= 2;
  if (s.has_external_assets) score -= 5;
  a.score = static_cast<std::uint8_t>(std::clamp(score, 0, 100));

  // The first match wins, so the order matters: a file with video streams and no shapes is
  // VideoBased even if it carries ABC code, and a single button outranks the frame count. Without
  // script, buttons and sprites, 5 frames make a StaticBanner and 6 a TimelineAnimation.
  if (s.shape_count == 0 && s.video_stream_count > 0) a.content_type = SwfContentType::VideoBased;
  else if (s.do_abc_count > 0 || complex_script) a.content_type = SwfContentType::Game;
  else if (s.button_count > 0 || s.do_action_count > 0) a.content_type = SwfContentType::Courseware;
  else if (s.total_frames < kBannerFramesBelow && s.sprite_count == 0) a.content_type = SwfContentType::StaticBanner;
  else a.content_type = SwfContentType::TimelineAnimation;

  // Chosen independently of the score. Compile needs all three conditions to be false, so one
  // small ABC block or a sixth DoAction tag is enough for Compatibility.
  a.recommended_mode = s.has_clip_actions || s.do_action_count >= kCompatibilityActionMin || s.do_abc_count > 0
                           ? ConversionMode::Compatibility
                           : ConversionMode::Compile;
  // The limit itself still passes: ABC code, complex script and a symbol class leave 70 - 25 - 15
  // = 30, and a button on top brings 27, which fails. Without ABC code the score cannot drop below
  // 50.
  a.is_convertible = a.score >= kConvertibleScore;
  // The last figure adds DoAction tags and ABC blocks together. fmt prints the 8-bit score as a
  // number, not as a character.
  a.summary = fmt::format("SWF Type: {} | Compatibility: {}% | {} frames | {} shapes, {} bitmaps, {} sprites, {} texts | {} AS actions",
                          content_type_display(a.content_type), a.score, s.total_frames, s.shape_count, s.bitmap_count,
                          s.sprite_count, s.text_count, s.do_action_count + s.do_abc_count);
  return a;
}

}  // namespace

// Wording for people, used in the summary and the log; the JSON field takes content_type_name
// instead. Unknown, and any value outside the enum, reaches the final return.
std::string_view content_type_display(SwfContentType t) {
  switch (t) {
    case SwfContentType::StaticBanner: return "Static Banner/Ad";
    case SwfContentType::TimelineAnimation: return "Timeline Animation";
    case SwfContentType::Courseware: return "Courseware/MG Animation";
    case SwfContentType::Game: return "ActionScript Game/App";
    case SwfContentType::VideoBased: return "Video-based SWF";
    case SwfContentType::Unknown: break;
  }
  return "Unknown";
}

// These strings are the values of "content_type" in the JSON, so changing one changes what its
// readers receive.
std::string_view content_type_name(SwfContentType t) {
  switch (t) {
    case SwfContentType::StaticBanner: return "StaticBanner";
    case SwfContentType::TimelineAnimation: return "TimelineAnimation";
    case SwfContentType::Courseware: return "Courseware";
    case SwfContentType::Game: return "Game";
    case SwfContentType::VideoBased: return "VideoBased";
    case SwfContentType::Unknown: break;
  }
  return "Unknown";
}

// Every value other than Compile is named "Compatibility".
std::string_view mode_name(ConversionMode m) { return m == ConversionMode::Compile ? "Compile" : "Compatibility"; }

std::string_view level_name(SupportLevel l) {
  switch (l) {
    case SupportLevel::Supported: return "Supported";
    case SupportLevel::Partial: return "Partial";
    case SupportLevel::Warning: return "Warning";
    case SupportLevel::Unsupported: break;
  }
  return "Unsupported";
}

// Each stage returns early with its own prefix before the underlying error text, which tells a
// decompression failure from a parsing failure.
Result<SwfAnalysis> analyze_swf_bytes(swf::Bytes file) {
  auto buffer = swf::decompress_swf(file);
  if (!buffer.ok()) return AppError::message("SWF decompression failed: " + buffer.error().text());
  auto tags = swf::parse_tags(*buffer);
  if (!tags.ok()) return AppError::message("SWF parsing failed: " + tags.error().text());
  SwfStats stats;
  // The frame count is the one stored in the header; count_tags neither sets it nor counts frames
  // itself.
  stats.total_frames = buffer->num_frames;
  count_tags(*tags, stats);
  SwfAnalysis a = build_report(stats);
  VX_LOG_INFO(kLog, "[SwfAnalyzer] Analysis complete: score={}%, type={}, mode={}, convertible={}", a.score,
              content_type_display(a.content_type), mode_name(a.recommended_mode), a.is_convertible);
  return a;
}

Result<SwfAnalysis> analyze_swf_file(const std::filesystem::path& path) {
  auto bytes = swf::read_file_bytes(path);
  // The read error is passed on without a prefix, unlike the two errors of analyze_swf_bytes.
  if (!bytes.ok()) return AppError::message(bytes.error().text());
  return analyze_swf_bytes(*bytes);
}

nlohmann::json analysis_to_json(const SwfAnalysis& a) {
  using nlohmann::json;
  auto items = [](const std::vector<FeatureItem>& list) {
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    json out = json::array();
    for (const auto& f : list)
      out.push_back({{"name", f.name}, {"level", level_name(f.level)}, {"count", f.count}, {"description", f.description}});
    return out;
  };
  const SwfStats& s = a.stats;
  json stats{{"shape_count", s.shape_count}, {"bitmap_count", s.bitmap_count}, {"sprite_count", s.sprite_count},
             {"text_count", s.text_count}, {"font_count", s.font_count}, {"morph_shape_count", s.morph_shape_count},
             {"button_count", s.button_count}, {"video_stream_count", s.video_stream_count},
             {"sound_count", s.sound_count}, {"do_action_count", s.do_action_count}, {"do_abc_count", s.do_abc_count},
             {"do_init_action_count", s.do_init_action_count}, {"total_frames", s.total_frames},
             {"has_mask", s.has_mask}, {"has_blend_mode", s.has_blend_mode},
             {"has_color_transform", s.has_color_transform}, {"has_clip_actions", s.has_clip_actions},
             {"has_external_assets", s.has_external_assets}, {"has_symbol_class", s.has_symbol_class},
             {"max_sprite_depth", s.max_sprite_depth}, {"has_nested_sprites", s.has_nested_sprites}};
  // nlohmann::json objects keep their members sorted by name.
  return json{{"score", a.score},
              {"content_type", content_type_name(a.content_type)},
              {"recommended_mode", mode_name(a.recommended_mode)},
              {"supported", items(a.supported)},
              {"warnings", items(a.warnings)},
              {"unsupported", items(a.unsupported)},
              {"stats", stats},
              {"is_convertible", a.is_convertible},
              {"summary", a.summary}};
}

std::string analysis_json_text(const SwfAnalysis& a) {
  // The -1 puts everything on one line and false keeps non-ASCII characters unescaped. With the
  // replace handler, invalid UTF-8 in a string becomes U+FFFD, where the default handler would
  // throw.
  return analysis_to_json(a).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vorlux::engine
