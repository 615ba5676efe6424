// Compatibility analysis: how well a movie will convert, from its tag list
// alone (no movie model). Stateless; runs on the caller's thread, any thread.
//
// Errors are plain texts (carried as AppError kind Message, whose display is
// the text itself): "SWF decompression failed: {}", "SWF parsing failed: {}",
// "Failed to read file: {}". Callers word their own replies around them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "swf/byte_reader.h"

namespace vorlux::engine {

struct SwfStats {
  std::uint64_t shape_count = 0;
  std::uint64_t bitmap_count = 0;
  std::uint64_t sprite_count = 0;
  std::uint64_t text_count = 0;
  std::uint64_t font_count = 0;
  std::uint64_t morph_shape_count = 0;
  std::uint64_t button_count = 0;
  std::uint64_t video_stream_count = 0;
  std::uint64_t sound_count = 0;
  std::uint64_t do_action_count = 0;
  std::uint64_t do_abc_count = 0;
  std::uint64_t do_init_action_count = 0;
  std::uint64_t total_frames = 0;
  bool has_mask = false;
  bool has_blend_mode = false;
  bool has_color_transform = false;
  bool has_clip_actions = false;
  bool has_external_assets = false;
  bool has_symbol_class = false;
  std::uint64_t max_sprite_depth = 0;
  bool has_nested_sprites = false;
  bool operator==(const SwfStats&) const = default;
};

enum class SupportLevel : std::uint8_t { Supported = 0, Partial = 1, Warning = 2, Unsupported = 3 };

struct FeatureItem {
  std::string name;
  SupportLevel level = SupportLevel::Supported;
  std::uint64_t count = 0;
  std::string description;
  bool operator==(const FeatureItem&) const = default;
};

enum class ConversionMode : std::uint8_t { Compile = 0, Compatibility = 1 };

enum class SwfContentType : std::uint8_t {
  StaticBanner = 0,
  TimelineAnimation = 1,
  Courseware = 2,
  Game = 3,
  VideoBased = 4,
  Unknown = 5,
};

struct SwfAnalysis {
  std::uint8_t score = 0;
  SwfContentType content_type = SwfContentType::Unknown;
  ConversionMode recommended_mode = ConversionMode::Compile;
  std::vector<FeatureItem> supported;
  std::vector<FeatureItem> warnings;
  std::vector<FeatureItem> unsupported;
  SwfStats stats;
  bool is_convertible = false;
  std::string summary;
};

// "Static Banner/Ad", "Timeline Animation", ... "Unknown".
std::string_view content_type_display(SwfContentType t);
// Enumeration names as the JSON report writes them.
std::string_view content_type_name(SwfContentType t);
std::string_view mode_name(ConversionMode m);
std::string_view level_name(SupportLevel l);

Result<SwfAnalysis> analyze_swf_bytes(swf::Bytes file);
Result<SwfAnalysis> analyze_swf_file(const std::filesystem::path& path);

// The JSON report: every object's members in ascending byte order of name.
nlohmann::json analysis_to_json(const SwfAnalysis& a);
std::string analysis_json_text(const SwfAnalysis& a);

}  // namespace vorlux::engine
