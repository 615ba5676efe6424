// Tag statistics and the diagnostic lines that parse_movie writes about a
// movie: the frame listing, the tag counts, the totals, the video summary
// and the listing of the first tags. Nothing here changes the movie.
// Lines go to kDisplayListTarget; each is built only when its level is on.
// Any thread; no state beyond the TagStatistics value a parse owns.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "engine/model/display_list.h"
#include "engine/model/movie.h"
#include "swf/tags.h"

namespace vorlux::engine {

inline constexpr std::string_view kDisplayListTarget = "vorlux_lib::engine::display_list";

// How many frames and tags the listings show before they stop.
inline constexpr std::size_t kListedFrames = 30;
inline constexpr std::size_t kListedTags = 200;

struct TagStatistics {
  std::map<std::string, std::uint64_t, std::less<>> counts;  // by kind name
  std::uint64_t unknown_count = 0;  // codes the reader does not know, FreeCharacter aside

  // Adds one tag of the kind; the kind "Unknown" also counts in unknown_count.
  void record(std::string_view kind_name);
};

// True when lines of the level reach the log; callers skip building texts.
bool display_list_log_enabled(log::Level level);

// The Debug listing of the first frames' commands (before padding).
void write_frame_listing(const std::vector<std::vector<DisplayCommand>>& frames);

// The kind a top-level tag counts under ("DefineShape", "Other", ...).
std::string_view tag_kind_name(const swf::Tag& tag);
// The tag's line in the tag listing, e.g. "DefineBitsJpeg2(id=3)".
std::string describe_tag(const swf::Tag& tag);

struct ParseSummary {
  std::size_t characters = 0;  // dictionary entries
  std::size_t frames = 0;      // frame lists
  bool has_video_stream = false;
  bool has_shape_defs = false;
  bool is_video_swf = false;
};

// The counts by kind, the totals, the video summary and the tag listing.
void write_parse_summary(const TagStatistics& stats, std::span<const swf::Tag> tags, const ParseSummary& summary,
                         const std::map<std::uint16_t, std::vector<EncodedVideoFrame>>& video_streams);

// Names used in diagnostics for enumerations of the format.
std::string video_codec_name(std::uint8_t codec);
std::string bitmap_format_name(swf::BitmapFormat format, std::uint16_t num_colors);

}  // namespace vorlux::engine
