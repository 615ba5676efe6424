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

}  // namespace vorlux::engine
