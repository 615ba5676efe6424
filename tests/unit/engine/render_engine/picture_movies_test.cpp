// Movies drawn as one picture: JPEG-stream movies and video-based movies;
// and a single JPEG bitmap that must not make a movie a JPEG stream.
#include <gtest/gtest.h>

#include "core/log.h"
#include "engine_support.h"

namespace vorlux::test {
namespace {

using swf::TagCode;

constexpr swf::Rgba kRed{255, 0, 0, 255};
constexpr swf::Rgba kGreen{0, 255, 0, 255};
constexpr swf::Rgba kBlue{0, 0, 255, 255};

// The bitmap fills pixels 0 to 4 and the red square, at 20 twips a pixel, pixels 5 to 7. The three
// probes therefore hit the bitmap, the shape and the bare stage.
TEST(PictureMovies, OneJpegBitmapUnderVectorArtIsNoStream) {
  SwfBuilder movie = small_movie(8, 8, 2);
  movie.tag(TagCode::DefineBitsJpeg2, png_jpeg2_body(4, 4, 4, solid_rgba(4, 4, kGreen)));
  movie.tag(TagCode::DefineShape3, shape_body(1, 3, {kRed}, {rect_outline(100, 100, 140, 140)}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 4}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 2, .id = 1})).show_frame().show_frame();
  RenderEngine engine = load_engine(movie.build(), 8, 8);
  EXPECT_FALSE(engine.jpeg_stream_id.has_value());
  EXPECT_NE(engine.optimized_graph, nullptr);
  // The second frame has no tags of its own, so it must repeat the first from the kept display
  // list, still without a stream picture.
  for (std::uint32_t n = 0; n < 2; ++n) {
    const render::RgbaFrame f = frame_at(engine, n);
    EXPECT_EQ(pixel(f, 1, 1), kGreenPx);
    EXPECT_EQ(pixel(f, 6, 6), kRedPx);
    EXPECT_EQ(pixel(f, 7, 0), kWhitePx);
    EXPECT_FALSE(engine.jpeg_frame.has_value());
  }
}

TEST(PictureMovies, AnotherEngineDrawsTheSameFramesFromTheSharedMovie) {
  SwfBuilder movie = small_movie(8, 8, 2);
  movie.tag(TagCode::DefineBitsJpeg2, png_jpeg2_body(4, 4, 4, solid_rgba(4, 4, kGreen)));
  movie.tag(TagCode::DefineShape3, shape_body(1, 3, {kRed}, {rect_outline(100, 100, 140, 140)}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 4}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 2, .id = 1})).show_frame();
  // No id here: the entry changes the square already at depth 2. It moves from pixels 5..7 to 2..4
  // and now overlaps the bitmap, so the two frames differ and stacking order counts.
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 2, .matrix = translate(-60, -60)})).show_frame();
  RenderEngine loaded = load_engine(movie.build(), 8, 8);
  const std::optional<engine::SharedMovie> shared = loaded.shared_movie();
  ASSERT_TRUE(shared);
  // The second engine has another output size on purpose: what is shared must not depend on the
  // size of the engine that loaded it.
  auto other = RenderEngine::create(16, 16);
  ASSERT_TRUE(other.ok());
  other->load_shared(*shared);
  // One parsed movie and one set of timelines, not copies.
  EXPECT_EQ(other->movie, loaded.movie);
  EXPECT_EQ(other->frame_graph, loaded.frame_graph);
  EXPECT_EQ(other->optimized_graph, loaded.optimized_graph);
  EXPECT_EQ(other->total_frames, 2u);
  EXPECT_EQ(other->background, loaded.background);
  auto fresh = load_engine(movie.build(), 16, 16);
  // The order 1, 0, 1 makes both engines jump ahead, go back and go forward again, so state left
  // over from a later frame would show as a difference. Both are 16 x 16, which lets whole buffers
  // be compared.
  for (std::uint32_t n : {1u, 0u, 1u}) EXPECT_EQ(frame_at(*other, n).rgba, frame_at(fresh, n).rgba) << n;
}

// Defining id 5 again in the second frame is what makes this a stream. An engine without a movie
// gives the same empty result, so callers have one case to handle.
TEST(PictureMovies, AJpegStreamIsNeverShared) {
  SwfBuilder movie = small_movie(8, 4, 3);
  movie.tag(TagCode::DefineBitsJpeg2, png_jpeg2_body(5, 2, 2, solid_rgba(2, 2, kGreen))).show_frame();
  movie.tag(TagCode::DefineBitsJpeg2, png_jpeg2_body(5, 2, 2, solid_rgba(2, 2, kBlue))).show_frame();
  RenderEngine engine = load_engine(movie.build(), 8, 4);
  ASSERT_TRUE(engine.jpeg_stream_id);
  EXPECT_FALSE(engine.shared_movie());
  auto empty = RenderEngine::create(8, 4);  // no movie loaded
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->shared_movie());
}

TEST(PictureMovies, BitmapRedefinedEveryFrameIsDrawnAsTheFrame) {
  SwfBuilder movie = small_movie(8, 4, 3);
  movie.tag(TagCode::DefineShape3, shape_body(1, 3, {kRed}, {rect_outline(0, 0, 40, 40)}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 1})).show_frame();  // before the first bitmap
  // The 2 x 2 bitmap is never placed by a tag; its definition alone makes it the picture of the
  // frame, stretched over all 8 x 4 pixels.
  movie.tag(TagCode::DefineBitsJpeg2, png_jpeg2_body(5, 2, 2, solid_rgba(2, 2, kGreen))).show_frame();
  movie.tag(TagCode::DefineBitsJpeg2, png_jpeg2_body(5, 2, 2, solid_rgba(2, 2, kBlue))).show_frame();
  RenderEngine engine = load_engine(movie.build(), 8, 4);
  ASSERT_EQ(engine.jpeg_stream_id, std::optional<std::uint16_t>(5));
  // The single-bitmap movie above has an optimized graph; a stream movie has none.
  EXPECT_EQ(engine.optimized_graph, nullptr);
  // Frame 0 has no picture yet: it is composed.
  EXPECT_EQ(pixel(frame_at(engine, 0), 0, 0), kRedPx);
  log::LogCapture cap;
  // The block from (99, 99) to (0, 0) is empty, so block_image returns one plain colour. The red
  // square at depth 1 must be fully covered.
  EXPECT_EQ(frame_at(engine, 1).rgba, block_image(8, 4, kGreenPx, {}, 99, 99, 0, 0));
  EXPECT_TRUE(cap.contains("[Render] JPEG-stream frame 1 rendered: 2x2 bitmap"));
  EXPECT_EQ(frame_at(engine, 2).rgba, block_image(8, 4, kBluePx, {}, 99, 99, 0, 0));
  // The stream item joined the display list one above the highest depth.
  ASSERT_TRUE(engine.display_list.contains(2));
  // The shape holds depth 1, so the picture went to depth 2 under its own bitmap id.
  EXPECT_EQ(engine.display_list.at(2).character_id, 5u);
  // A later jump back keeps the last picture (frame 0 has none of its own).
  engine.reset();
  EXPECT_EQ(frame_at(engine, 0).rgba, block_image(8, 4, kBluePx, {}, 99, 99, 0, 0));
}

TEST(PictureMovies, TransparentPartsOfThePictureShowTheBackground) {
  // Half-transparent red, then fully transparent red, over a white stage.
  SwfBuilder movie = small_movie(4, 4, 2);
  movie.tag(TagCode::DefineBitsJpeg2, png_jpeg2_body(5, 2, 2, solid_rgba(2, 2, swf::Rgba{255, 0, 0, 128})));
  movie.show_frame();
  movie.tag(TagCode::DefineBitsJpeg2, png_jpeg2_body(5, 2, 2, solid_rgba(2, 2, swf::Rgba{255, 0, 0, 0})));
  movie.show_frame();
  RenderEngine engine = load_engine(movie.build(), 4, 4);
  ASSERT_EQ(engine.jpeg_stream_id, std::optional<std::uint16_t>(5));
  // (255 * 128 + 255 * 127) / 255 = 255 and 255 * 127 / 255 = 127.
  EXPECT_EQ(frame_at(engine, 0).rgba, block_image(4, 4, {255, 127, 127, 255}, {}, 99, 99, 0, 0));
  // White here also proves that the pink of frame 0 is not left under the transparent picture.
  EXPECT_EQ(frame_at(engine, 1).rgba, block_image(4, 4, kWhitePx, {}, 99, 99, 0, 0));
}

// With depth 65535 taken, one above the highest would wrap to 0 in 16 bits and replace the shape
// there. Both ends are occupied so that an overwrite at either shows; the picture has to take
// 65534, the nearest free depth below.
TEST(PictureMovies, StreamItemDepthDoesNotWrap) {
  SwfBuilder movie = small_movie(4, 4, 2);
  movie.tag(TagCode::DefineShape3, shape_body(1, 3, {kRed}, {rect_outline(0, 0, 20, 20)}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 0, .id = 1}));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 65535, .id = 1}));
  movie.tag(TagCode::DefineBitsJpeg2, png_jpeg2_body(5, 1, 1, solid_rgba(1, 1, kGreen))).show_frame();
  movie.tag(TagCode::DefineBitsJpeg2, png_jpeg2_body(5, 1, 1, solid_rgba(1, 1, kBlue))).show_frame();
  RenderEngine engine = load_engine(movie.build(), 4, 4);
  // Preparing is enough to fill the display list, so nothing is rendered. Frame 1 is asked for
  // directly, without frame 0 first.
  ASSERT_TRUE(engine.prepare_frame(1).ok());
  ASSERT_EQ(engine.display_list.size(), 3u);
  EXPECT_EQ(engine.display_list.at(0).character_id, 1u);
  EXPECT_EQ(engine.display_list.at(65535).character_id, 1u);
  EXPECT_EQ(engine.display_list.at(65534).character_id, 5u);
}

TEST(PictureMovies, VideoMovieWithoutPictureShowsItsBackground) {
  SwfBuilder movie = small_movie(6, 4, 3);
  movie.set_background(0x102030);
  movie.tag(TagCode::DefineVideoStream, define_video_stream_body(7, 3, 6, 4, 3, false));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 7}));
  for (std::uint16_t i = 0; i < 3; ++i) {
    // The two-byte packet gives no decoded picture, which forces the fallback in every frame.
    // Packet numbers follow the movie's frames.
    movie.tag(TagCode::VideoFrame, video_frame_body(7, i, ByteVec{0x10, 0x00}));
    movie.show_frame();
  }
  // Capture starts before loading because the detection message is logged during the load.
  log::LogCapture cap;
  RenderEngine engine = load_engine(movie.build(), 6, 4);
  EXPECT_TRUE(engine.is_video_swf);
  // A video movie keeps its stream definitions but builds neither a frame graph nor sprite
  // timelines.
  EXPECT_EQ(engine.frame_graph, nullptr);
  EXPECT_TRUE(engine.sprite_timelines.empty());
  EXPECT_EQ(engine.video_stream_defs.size(), 1u);
  EXPECT_TRUE(
      cap.contains("[RenderEngine] Detected video-based SWF with 1 video stream(s); using streaming ffmpeg decode"));
  // Frames 0 and 1 are drawn for their side effect: the stream is placed in frame 0, and the
  // display list checked below holds it only if that frame was prepared.
  frame_at(engine, 0);
  frame_at(engine, 1);
  const render::RgbaFrame f = frame_at(engine, 2);
  EXPECT_EQ(f.rgba, block_image(6, 4, {0x10, 0x20, 0x30, 255}, {}, 99, 99, 0, 0));
  EXPECT_EQ(f.frame_index, 2u);
  EXPECT_TRUE(
      cap.contains("WARN vorlux_lib::engine::swf_render_engine] [Render] Video SWF frame 2: no decoded video frame "
                   "available, using fallback"));
  // Its display list is built by replaying each prepared frame's commands.
  EXPECT_EQ(engine.display_list.size(), 1u);
  engine.reset();
  ASSERT_TRUE(engine.prepare_frame(2).ok());
  // After the reset, frame 2 was prepared alone. The placement in frame 0 was not replayed, so the
  // list stays empty, unlike after the run through 0, 1 and 2.
  EXPECT_TRUE(engine.display_list.empty());
}

// One ScreenVideo key frame of 16 x 16 pixels in one colour (BGR rows).
std::vector<std::uint8_t> screen_video_key_frame(swf::Rgba c) {
  std::vector<std::uint8_t> bgr;
  // 16 * 16 pixels of three bytes make 768 bytes. With a single colour, the order of the rows
  // makes no difference.
  for (int i = 0; i < 16 * 16; ++i) bgr.insert(bgr.end(), {c.b, c.g, c.r});
  // The picture is exactly one block in size, so one packed block is the whole payload.
  const ByteVec block = zlib_pack(bgr);
  std::vector<std::uint8_t> out{0x13};  // key frame, screen video
  out.insert(out.end(), {0x00, 0x10, 0x00, 0x10});  // block code 0 (16 px), width 16; same for height
  // The block length takes two bytes, high byte first, and counts the packed bytes, not the 768
  // raw ones.
  out.push_back(static_cast<std::uint8_t>(block.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(block.size()));
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

// Three sizes differ here: a 16 x 16 picture, an 8 x 8 stage and a 32 x 32 engine. The picture
// must cover the full output whatever the stage size.
TEST(PictureMovies, ScreenVideoFramesAreStretchedOverTheFrame) {
  SwfBuilder movie = small_movie(8, 8, 2);
  movie.tag(TagCode::DefineVideoStream, define_video_stream_body(7, 2, 16, 16, 3, false));
  movie.tag(TagCode::PlaceObject2, place_body({.depth = 1, .id = 7}));
  movie.tag(TagCode::VideoFrame, video_frame_body(7, 0, screen_video_key_frame(kGreen))).show_frame();
  // This is a key frame too, so the blue picture needs nothing from the green one.
  movie.tag(TagCode::VideoFrame, video_frame_body(7, 1, screen_video_key_frame(kBlue))).show_frame();
  RenderEngine engine = load_engine(movie.build(), 32, 32);
  EXPECT_EQ(frame_at(engine, 0).rgba, block_image(32, 32, kGreenPx, {}, 99, 99, 0, 0));
  EXPECT_EQ(frame_at(engine, 1).rgba, block_image(32, 32, kBluePx, {}, 99, 99, 0, 0));
  // Jumping back decodes frame 0 again, without the later picture as reference.
  engine.reset();
  EXPECT_EQ(frame_at(engine, 0).rgba, block_image(32, 32, kGreenPx, {}, 99, 99, 0, 0));
}

}  // namespace
}  // namespace vorlux::test
