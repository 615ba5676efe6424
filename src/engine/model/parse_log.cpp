/*
 * Counts tags by kind name and lists the commands of the first frames in the debug log. Counting
 * is unconditional, while the listing returns before building any text when debug lines are off.
 */
#include "engine/model/parse_log.h"

#include <fmt/format.h>

#include "core/log.h"

namespace vorlux::engine {
namespace {
constexpr std::string_view kUnknownKind = "Unknown";
}  // namespace

void TagStatistics::record(std::string_view kind_name) {
  // The map's transparent comparator accepts the string_view directly, so a std::string is built
  // only when a kind appears for the first time.
  auto it = counts.find(kind_name);
  if (it == counts.end()) it = counts.emplace(std::string(kind_name), 0).first;
  ++it->second;
  if (kind_name == kUnknownKind) ++unknown_count;
}

bool display_list_log_enabled(log::Level level) {
  return log::logger(kDisplayListTarget).should_log(level);
}

void write_frame_listing(const std::vector<std::vector<DisplayCommand>>& frames) {
  if (!display_list_log_enabled(spdlog::level::debug)) return;
  std::string text;
  for (std::size_t f = 0; f < frames.size() && f < kListedFrames; ++f) {
    text.clear();
    for (const DisplayCommand& cmd : frames[f]) {
      auto described = describe_command(cmd);
      // Commands without a description are missing from the text but still count in the tag number
      // printed with it.
      if (!described) continue;
      if (!text.empty()) text += ", ";
      text += *described;
    }
    if (text.empty()) text = "<empty - no control tags>";
    VX_LOG_DEBUG(kDisplayListTarget, "[parse_movie] Frame {} ({} tags): {}", f, frames[f].size(), text);
  }
  if (frames.size() > kListedFrames) {
    std::size_t empty = 0;
    for (const auto& frame : frames) {
      // Starting from true makes a frame with no commands count as empty too.
      bool only_show_frame = true;
      for (const DisplayCommand& cmd : frame) only_show_frame = only_show_frame && std::holds_alternative<ShowFrameCommand>(cmd);
      if (only_show_frame) ++empty;
    }
    VX_LOG_DEBUG(kDisplayListTarget, "[parse_movie] ... {} total frames ({} empty/no-control-tag frames)",
                 frames.size(), empty);
  }
}

}  // namespace vorlux::engine
