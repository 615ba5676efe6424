/*
 * Feeds a parsed movie to the frame compiler. The main timeline goes in with its frames, the
 * movie's header facts and a callback that looks each character id up in the movie's dictionary; a
 * sprite goes in with its own frames, id and frame count, and no dictionary.
 */
#include "engine/timeline/movie_timeline.h"

#include <type_traits>

namespace vorlux::engine {

CharacterFacts character_facts(const ParsedMovie& movie, std::uint16_t id) {
  auto it = movie.characters.find(id);
  // An id the dictionary lacks gives default facts, not an error.
  if (it == movie.characters.end()) return {};
  return std::visit(
      [](const auto& c) -> CharacterFacts {
        using T = std::decay_t<decltype(c)>;
        // Only a sprite passes on a frame count; the other kinds report 0, and a type not named
        // here becomes Other.
        if constexpr (std::is_same_v<T, ShapeCharacter>) return {NodeKind::Shape, 0};
        if constexpr (std::is_same_v<T, SpriteCharacter>) return {NodeKind::Sprite, c.num_frames};
        if constexpr (std::is_same_v<T, BitmapCharacter>) return {NodeKind::Bitmap, 0};
        if constexpr (std::is_same_v<T, TextCharacter>) return {NodeKind::Text, 0};
        if constexpr (std::is_same_v<T, VideoStreamCharacter>) return {NodeKind::VideoStream, 0};
        if constexpr (std::is_same_v<T, ButtonCharacter>) return {NodeKind::Button, 0};
        return {NodeKind::Other, 0};
      },
      it->second);
}

FrameGraph compile_timeline(const ParsedMovie& movie) {
  const TimelineFacts facts{movie.frame_rate, movie.total_frames, movie.width, movie.height, movie.background};
  return compile_frames(
      movie.frames, [&movie](std::uint16_t id) { return character_facts(movie, id); }, facts);
}

SpriteTimeline compile_sprite_timeline(const SpriteCharacter& sprite) {
  return compile_sprite_frames(sprite.frames, sprite.id, sprite.num_frames);
}

}  // namespace vorlux::engine
