/*
 * Drives MovieBuilder directly, without any tags. Each test feeds it commands, bitmaps or video
 * frames, cuts frames with show_frame(), calls finish() with the header's frame count and collects
 * the movie with take(). The checks cover where frames end, when the header count is used, which
 * bitmap each frame refers to, and when the number of video frames becomes the movie's length.
 */
#include "engine/model/movie_builder.h"

#include <gtest/gtest.h>

#include "log_level.h"

namespace vorlux::engine {
namespace {

// Two pixels with every byte the same, so the first byte tells which decode a bitmap came from.
DecodedBitmap bitmap(std::uint8_t value) { return {std::vector<std::uint8_t>(2 * 1 * 4, value), 2, 1}; }

PlaceCommand place(std::uint16_t depth, std::uint16_t id) {
  PlaceCommand c;
  c.depth = depth;
  c.character_id = id;
  return c;
}

TEST(MovieBuilder, FramesEndAtShowFrameAndAfterTheLastOne) {
  MovieBuilder b;
  b.show_frame();
  b.add_command(place(1, 2));
  b.show_frame();
  b.add_command(place(2, 3));
  // The header's 9 is ignored because the timeline has frames of its own.
  b.finish(9);
  ParsedMovie m = b.take(550, 400, 24.0);
  ASSERT_EQ(m.frames.size(), 3u);
  EXPECT_EQ(m.frames[0], (Frame{ShowFrameCommand{}}));
  EXPECT_EQ(m.frames[1], (Frame{place(1, 2), ShowFrameCommand{}}));
  EXPECT_EQ(m.frames[2], (Frame{place(2, 3)}));  // no ShowFrame at its end
  EXPECT_EQ(m.frame_bitmaps.size(), 3u);
  EXPECT_EQ(m.total_frames, 3u);
  EXPECT_EQ(m.width, 550u);
  EXPECT_EQ(m.frame_rate, 24.0);
  EXPECT_EQ(m.background, (swf::Rgba{255, 255, 255, 255}));
}

TEST(MovieBuilder, EmptyTimelineTakesTheHeaderFrameCount) {
  MovieBuilder b;
  b.finish(5);
  ParsedMovie m = b.take(1, 1, 12.0);
  EXPECT_EQ(m.frames.size(), 5u);
  EXPECT_EQ(m.total_frames, 5u);
  // Frames made up from the header count get no bitmap entries, so the two vectors can differ in
  // length.
  EXPECT_TRUE(m.frame_bitmaps.empty());

  MovieBuilder zero;
  zero.finish(0);
  EXPECT_EQ(zero.take(1, 1, 1).total_frames, 0u);
}

// Makes 33 frames: one without a bitmap, 30 with a new decode of bitmap 10, one after a failed
// decode, and one with two decodes of bitmap 11.
TEST(MovieBuilder, JpegStreamSnapshotsSharePixels) {
  test::DebugCapture cap(kDisplayListTarget);
  MovieBuilder b;
  b.show_frame();  // before any JPEG: no pixels
  for (std::uint8_t f = 0; f < 30; ++f) {
    b.add_jpeg_bitmap(10, bitmap(f));
    b.show_frame();
  }
  b.add_jpeg_bitmap(10, std::nullopt);  // a failed decode changes nothing
  b.show_frame();
  b.add_jpeg_bitmap(11, bitmap(99));  // two decodes of 11 in one frame
  b.add_jpeg_bitmap(11, bitmap(98));
  b.show_frame();
  b.finish(0);
  EXPECT_EQ(b.jpeg_counts().at(10), 30u);
  // Both decodes count, even though they fall in a single frame.
  EXPECT_EQ(b.jpeg_counts().at(11), 2u);
  ParsedMovie m = b.take(1, 1, 1);

  ASSERT_EQ(m.frame_bitmaps.size(), 33u);
  EXPECT_EQ(m.frame_bitmaps[0].rgba, nullptr);
  EXPECT_EQ(m.frame_bitmaps[0].width, 0u);
  for (std::uint8_t f = 0; f < 30; ++f) {
    // Shifted by one for the leading frame without a bitmap.
    const FrameBitmap& fb = m.frame_bitmaps[f + 1];
    ASSERT_NE(fb.rgba, nullptr);
    EXPECT_EQ(fb.id, 10);
    EXPECT_EQ(fb.width, 2u);
    EXPECT_EQ((*fb.rgba)[0], f);
  }
  EXPECT_EQ(m.frame_bitmaps[31].rgba, m.frame_bitmaps[30].rgba);  // the same pixels, not a copy
  EXPECT_EQ(m.frame_bitmaps[32].id, 11);
  const auto& entry = std::get<BitmapCharacter>(m.characters.at(10));
  // The character shares the pixels of the last good decode, made for frame 30; the failed one did
  // not disturb it.
  EXPECT_EQ(entry.rgba, m.frame_bitmaps[30].rgba);
  // 10 was decoded in 30 frames, 11 twice in a single frame.
  EXPECT_EQ(m.multi_frame_bitmap_ids, (std::set<std::uint16_t>{10}));

  const auto lines = cap.lines();
  auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  const std::string t = std::string(kDisplayListTarget);
  EXPECT_TRUE(has("DEBUG " + t + "] [parse_movie] Bitmap id=10 was redefined 30 times (JPEG-stream video detected)\n"));
  EXPECT_TRUE(has("DEBUG " + t + "] [parse_movie] Bitmap id=11 was redefined 2 times (JPEG-stream video detected)\n"));
  EXPECT_TRUE(has("DEBUG " + t + "] [parse_movie] JPEG-stream video: bitmap id=11 will be rendered per-frame\n"));
}

// Lossless bitmaps become characters but leave the frame bitmaps empty. A second definition
// replaces the first, and a failed decode adds no character.
TEST(MovieBuilder, LosslessBitmapsAreNotJpegFrames) {
  MovieBuilder b;
  b.add_lossless_bitmap(4, bitmap(1));
  b.show_frame();
  b.add_lossless_bitmap(4, bitmap(2));
  b.show_frame();
  b.add_lossless_bitmap(5, std::nullopt);
  b.finish(0);
  ParsedMovie m = b.take(1, 1, 1);
  EXPECT_EQ(m.frame_bitmaps[1].rgba, nullptr);
  EXPECT_TRUE(m.multi_frame_bitmap_ids.empty());
  EXPECT_EQ((*std::get<BitmapCharacter>(m.characters.at(4)).rgba)[0], 2);
  EXPECT_EQ(m.characters.count(5), 0u);
}

// Runs the same video twice. A single shape is enough to stop the movie from counting as video
// only.
TEST(MovieBuilder, VideoOnlyMovieCountsVideoFrames) {
  for (bool with_shape : {false, true}) {
    SCOPED_TRACE(with_shape);
    log::LogCapture cap;
    MovieBuilder b;
    b.saw_video_stream();
    if (with_shape) b.saw_shape();
    for (std::uint16_t f = 0; f < 120; ++f) {
      const std::uint8_t payload[] = {static_cast<std::uint8_t>(f), 7};
      b.add_video_frame(1, f, payload);
      // Closes a frame after every second video frame, so 120 video frames make 60 timeline
      // frames. The two counts differ, which shows which one was used.
      if (f % 2 == 1) b.show_frame();
    }
    b.finish(3);
    ParsedMovie m = b.take(1, 1, 1);
    EXPECT_EQ(m.is_video_swf, !with_shape);
    EXPECT_EQ(m.total_frames, with_shape ? 60u : 120u);
    ASSERT_EQ(m.video_streams.at(1).size(), 120u);
    EXPECT_EQ(m.video_streams.at(1)[5], (EncodedVideoFrame{5, {5, 7}}));
    // The first timeline frame holds video frames 0 and 1, and this is the second of them.
    EXPECT_EQ(m.frames[0][1], (DisplayCommand{VideoFrameCommand{{1, 7}, 1, 1}}));
    EXPECT_EQ(cap.contains("[parse_movie] Video SWF detected: using 120 frames from video stream data"), !with_shape);
  }
}

}  // namespace
}  // namespace vorlux::engine
