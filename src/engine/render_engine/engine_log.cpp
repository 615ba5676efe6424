/*
 * Writes a bounded Debug summary of a parsed movie, reading it without changing it. One level
 * check guards the whole walk, which goes from the timeline totals to the commands of frame 0 and
 * then to the character dictionary. Two file-local helpers turn each command or character into
 * text according to the variant alternative it holds, and fixed limits keep large movies from
 * flooding the log.
 */
#include "engine/render_engine/engine_log.h"

#include <type_traits>

#include "core/log.h"

namespace vorlux::engine {
namespace {

constexpr std::size_t kListedCommands = 10;
constexpr std::size_t kListedCharacters = 20;
// Counts commands inspected in a sprite's first frame, not lines printed: if two of the first five
// are placements, two lines appear. Unlike the two limits above, reaching it adds no "more" line.
constexpr std::size_t kListedSpriteCommands = 5;

void log_command(std::size_t i, const DisplayCommand& command) {
  if (const auto* p = std::get_if<PlaceCommand>(&command)) {
    VX_LOG_DEBUG(kEngineTarget, "  [{}] PlaceObject: action={}, depth={}, has_matrix={}, name={}", i,
                 describe_place_action(p->action, p->character_id), p->depth, p->matrix.has_value(),
                 p->name ? *p->name : std::string("None"));
  } else if (const auto* r = std::get_if<RemoveCommand>(&command)) {
    // The character id is optional in a remove command, so it is formatted as Some(id) or None.
    VX_LOG_DEBUG(kEngineTarget, "  [{}] RemoveObject: depth={}, char_id={}", i, r->depth,
                 r->character_id ? fmt::format("Some({})", *r->character_id) : std::string("None"));
  } else if (std::holds_alternative<ShowFrameCommand>(command)) {
    VX_LOG_DEBUG(kEngineTarget, "  [{}] ShowFrame", i);
  } else {
    VX_LOG_DEBUG(kEngineTarget, "  [{}] Other tag", i);
  }
}

void log_character(std::uint16_t id, const Character& character) {
  // The lambda is instantiated for every alternative of Character, so the branches must be `if
  // constexpr`: each reads fields that the other types need not have. An alternative without a
  // branch logs nothing.
  std::visit(
      [id](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, ShapeCharacter>) {
          VX_LOG_DEBUG(kEngineTarget, "  Character {} = Shape ({} records, {} fills, {} lines)", id, c.records.size(),
                       c.fill_styles.size(), c.line_styles.size());
        } else if constexpr (std::is_same_v<T, BitmapCharacter>) {
          // A bitmap may hold no pixel buffer; it is then listed with 0 bytes.
          VX_LOG_DEBUG(kEngineTarget, "  Character {} = Bitmap ({}x{}, {} bytes RGBA)", id, c.width, c.height,
                       c.rgba ? c.rgba->size() : 0);
        } else if constexpr (std::is_same_v<T, SpriteCharacter>) {
          VX_LOG_DEBUG(kEngineTarget, "  Character {} = Sprite ({} frames, {} frame_tag groups)", id, c.num_frames,
                       c.frames.size());
          if (!c.frames.empty()) {
            const auto& first = c.frames.front();
            for (std::size_t i = 0; i < first.size() && i < kListedSpriteCommands; ++i) {
              if (const auto* p = std::get_if<PlaceCommand>(&first[i])) {
                VX_LOG_DEBUG(kEngineTarget, "    Sprite inner PlaceObject: action={}, depth={}",
                             describe_place_action(p->action, p->character_id), p->depth);
              }
            }
          }
        } else if constexpr (std::is_same_v<T, VideoStreamCharacter>) {
          VX_LOG_DEBUG(kEngineTarget, "  Character {} = VideoStream ({}x{}, {} frames, codec={})", id, c.width,
                       c.height, c.num_frames, c.codec);
        } else if constexpr (std::is_same_v<T, FontCharacter>) {
          VX_LOG_DEBUG(kEngineTarget, "  Character {} = Font '{}' ({} glyphs, has_layout={})", id, c.name,
                       c.glyph_shapes.size(), c.has_layout);
        } else if constexpr (std::is_same_v<T, ButtonCharacter>) {
          VX_LOG_DEBUG(kEngineTarget, "  Character {} = Button ({} up records)", id, c.up_records.size());
        } else if constexpr (std::is_same_v<T, TextCharacter>) {
          VX_LOG_DEBUG(kEngineTarget, "  Character {} = Text (bounds=({},{},{},{}), editable={})", id, c.bounds.x,
                       c.bounds.y, c.bounds.width, c.bounds.height, c.editable);
        }
      },
      character);
}

}  // namespace

void log_movie_overview(const ParsedMovie& movie) {
  // The helpers below make no level check of their own, so this return also spares the loops and
  // string formatting.
  if (!log::logger(kEngineTarget).should_log(spdlog::level::debug)) return;
  const swf::Rgba& bg = movie.background;
  VX_LOG_DEBUG(kEngineTarget, "[RenderEngine] Timeline: {} frames parsed, total_frames={}, background=[{},{},{},{}]",
               movie.frames.size(), movie.total_frames, bg.r, bg.g, bg.b, bg.a);
  // Calling front() on an empty list is undefined, so a movie without frames goes straight to its
  // characters.
  if (!movie.frames.empty()) {
    const auto& first = movie.frames.front();
    VX_LOG_DEBUG(kEngineTarget, "[RenderEngine] Frame 0 tags ({}):", first.size());
    // With 14 commands, indices 0 to 9 are listed and the line after reports 4 more.
    for (std::size_t i = 0; i < first.size() && i < kListedCommands; ++i) log_command(i, first[i]);
    if (first.size() > kListedCommands) {
      VX_LOG_DEBUG(kEngineTarget, "  ... and {} more tags", first.size() - kListedCommands);
    }
  }
  std::size_t listed = 0;
  for (const auto& [id, c] : movie.characters) {
    // The post-increment compares the count of characters already logged, so the 21st entry ends
    // the loop after exactly 20 lines. The map is ordered by id, so these are the lowest ids.
    if (listed++ == kListedCharacters) break;
    log_character(id, c);
  }
  if (movie.characters.size() > kListedCharacters) {
    VX_LOG_DEBUG(kEngineTarget, "  ... and {} more characters", movie.characters.size() - kListedCharacters);
  }
}

}  // namespace vorlux::engine
