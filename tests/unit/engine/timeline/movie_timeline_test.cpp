/*
 * Checks that `compile_timeline` takes node kinds from the type each character has in the parsed
 * movie, and rate and size from its header fields. The same sprite then goes through
 * `compile_sprite_timeline`.
 */
#include "engine/timeline/movie_timeline.h"

#include <gtest/gtest.h>

namespace vorlux::engine {
namespace {

PlaceCommand place(std::uint16_t depth, std::uint16_t id) {
  PlaceCommand c;
  c.depth = depth;
  c.character_id = id;
  return c;
}

TEST(MovieTimeline, KindsComeFromTheDictionary) {
  ParsedMovie movie;
  movie.characters.emplace(1, ShapeCharacter{});
  SpriteCharacter sprite;
  sprite.id = 2;
  sprite.num_frames = 4;
  // Four frames are declared but two have lists, the second empty, so the counts can be told
  // apart; frame 1 still shows the item placed in frame 0.
  sprite.frames.resize(2);
  sprite.frames[0] = std::vector<DisplayCommand>{place(1, 1)};
  movie.characters.emplace(2, sprite);
  movie.characters.emplace(3, BitmapCharacter{});
  movie.characters.emplace(4, TextCharacter{});
  movie.characters.emplace(5, VideoStreamCharacter{});
  movie.characters.emplace(6, FontCharacter{});
  movie.characters.emplace(7, ButtonCharacter{});
  // Depth equals id, so node i belongs to character i + 1. Id 8 is not in the dictionary and must
  // become Other, as the font does.
  movie.frames = {
      {place(1, 1), place(2, 2), place(3, 3), place(4, 4), place(5, 5), place(6, 6), place(7, 7), place(8, 8)}};
  movie.frame_rate = 30.0;
  movie.width = 320;
  movie.height = 240;
  movie.total_frames = 1;
  FrameGraph g = compile_timeline(movie);
  ASSERT_EQ(g.frames.size(), 1u);
  const NodeKind want[] = {NodeKind::Shape,       NodeKind::Sprite, NodeKind::Bitmap, NodeKind::Text,
                           NodeKind::VideoStream, NodeKind::Other,  NodeKind::Button, NodeKind::Other};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(g.frames[0].nodes[i].kind, want[i]) << i;
  // The declared count, not the 2 lists present.
  EXPECT_EQ(g.frames[0].nodes[1].sprite_frames, 4u);
  EXPECT_EQ(g.fps, 30.0);
  EXPECT_EQ(g.width, 320u);

  SpriteTimeline t = compile_sprite_timeline(sprite);
  EXPECT_EQ(t.id, 2u);
  EXPECT_EQ(t.num_frames, 4u);
  ASSERT_EQ(t.frames.size(), 2u);
  EXPECT_EQ(t.frames[1].size(), 1u);
}

}  // namespace
}  // namespace vorlux::engine
