// The timeline compiler applied to a parsed movie: its main timeline and
// its sprites. See frame_graph.h for what the results hold.
#pragma once

#include "engine/model/movie.h"
#include "engine/timeline/frame_graph.h"

namespace vorlux::engine {

// The node kind and frame count of each dictionary entry of the movie.
CharacterFacts character_facts(const ParsedMovie& movie, std::uint16_t id);

// The compiled main timeline of the movie.
FrameGraph compile_timeline(const ParsedMovie& movie);

// The compiled timeline of one sprite.
SpriteTimeline compile_sprite_timeline(const SpriteCharacter& sprite);

}  // namespace vorlux::engine
