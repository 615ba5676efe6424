// Frames rendered by several render workers over the real render engine
// are the frames one worker renders, byte for byte, and image sequences
// written by several workers are the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <iterator>

#include "core/log.h"
#include "engine/conversion/conversion.h"
#include "engine_frames.h"
#include "movie_fixture.h"
#include "support/corpus.h"
#include "support/movie_bodies.h"
#include "support/processes.h"
#include "support/swf_writer.h"
#include "support/temp_dir.h"

namespace vorlux::pipeline {
namespace {

namespace fs = std::filesystem;
using namespace vorlux::test;
using swf::TagCode;

constexpr std::uint16_t kFrames = 36;

ByteVec place(std::uint16_t depth, std::optional<std::uint16_t> id, std::optional<swf::Matrix> matrix,
              std::optional<std::uint16_t> clip_depth = std::nullopt) {
  Place p;
  p.depth = depth;
  p.id = id;
  p.matrix = matrix;
  p.clip_depth = clip_depth;
  return place_body(p);
}

// A 120 x 90 movie where every frame differs: a morph shape whose ratio
// moves on, a mask (clip depth) that slides over a moving curved shape, a
// three-frame sprite that keeps cycling, and a line of text that moves.
std::vector<std::uint8_t> busy_movie() {
  SwfBuilder b;
  b.stage({0, 120 * 20, 0, 90 * 20}).frame_rate(24 << 8).frames(kFrames).set_background(0x203040);
  const swf::Rgba red{220, 40, 40, 255}, blue{40, 80, 230, 200}, green{30, 200, 90, 255};
  b.tag(TagCode::DefineMorphShape, define_morph_shape_body(1, {0, 600, 0, 600}, {400, 2000, 200, 1400}, red, blue));
  b.tag(TagCode::DefineShape3, shape_body(2, 3, {green}, {rect_outline(0, 0, 900, 900)}));  // the mask
  Outline petal{0, 0, {}};
  petal.segments = {{.x = 600, .y = 0, .curve = true, .cx = 300, .cy = -500},
                    {.x = 600, .y = 600, .curve = true, .cx = 1000, .cy = 300},
                    {.x = 0, .y = 600, .curve = true, .cx = 300, .cy = 1100},
                    {.x = 0, .y = 0, .curve = true, .cx = -400, .cy = 300}};
  b.tag(TagCode::DefineShape3, shape_body(3, 3, {blue}, {petal}));
  b.tag(TagCode::DefineShape3, shape_body(4, 3, {red}, {rect_outline(0, 0, 200, 200)}));
  // Sprite 5: shape 4 at three places, one a frame.
  ByteVec inner;
  for (int f = 0; f < 3; ++f) {
    ByteVec moved = tag_bytes(TagCode::PlaceObject2,
                              place(1, f == 0 ? std::optional<std::uint16_t>(4) : std::nullopt, translate(f * 300, f * 100)));
    ByteVec show = tag_bytes(TagCode::ShowFrame, {});
    inner.insert(inner.end(), moved.begin(), moved.end());
    inner.insert(inner.end(), show.begin(), show.end());
  }
  ByteVec end = tag_bytes(TagCode::End, {});
  inner.insert(inner.end(), end.begin(), end.end());
  b.tag(TagCode::DefineSprite, define_sprite_body(5, 3, inner));
  // Text 7 in font 6: "A A" in square glyphs.
  const FontLayoutSpec layout{800, 200, 0, {}};
  b.tag(TagCode::DefineFont2,
        define_outline_font_body(6, "Test", {{{rect_outline(0, -800, 600, 0)}, 'A', 700}, {{}, ' ', 400}}, layout));
  b.tag(TagCode::DefineText, define_text_body(1, 7, {0, 2400, 0, 400}, 6, 300, {250, 250, 250, 255},
                                              {{0, 700}, {1, 400}, {0, 700}}));

  b.tag(TagCode::PlaceObject2, place(1, 1, std::nullopt));
  b.tag(TagCode::PlaceObject2, place(2, 2, std::nullopt, 4));
  b.tag(TagCode::PlaceObject2, place(3, 3, std::nullopt));
  b.tag(TagCode::PlaceObject2, place(4, 5, translate(100, 1000)));
  b.tag(TagCode::PlaceObject2, place(6, 7, translate(100, 1500)));
  for (std::uint16_t f = 0; f < kFrames; ++f) {
    if (f > 0) {
      SwfWriter morph;  // move with a matrix and a ratio
      swf::Matrix m = translate(f * 20, f * 10);
      morph.u8(0x15).u16(1).matrix(m).u16(static_cast<std::uint16_t>(f * 65535 / kFrames));
      b.tag(TagCode::PlaceObject2, morph);
      b.tag(TagCode::PlaceObject2, place(2, std::nullopt, translate(f * 40, f * 15)));
      b.tag(TagCode::PlaceObject2, place(3, std::nullopt, translate(1200 - f * 25, 300 + f * 12)));
      b.tag(TagCode::PlaceObject2, place(6, std::nullopt, translate(100 + f * 15, 1500)));
    }
    b.show_frame();
  }
  return b.build(Packing::Zlib);
}

std::vector<render::RgbaFrame> render_all(const std::vector<std::uint8_t>& movie, std::uint32_t w, std::uint32_t h,
                                          std::uint32_t start, std::uint32_t end, std::uint32_t workers,
                                          std::uint32_t* started = nullptr) {
  Status result;
  auto frames = pipeline::test::engine_frames(movie, w, h, start, end, workers, &result, started);
  EXPECT_TRUE(result.ok()) << result.error().display();
  return frames;
}

void expect_same_frames(const std::vector<std::uint8_t>& movie, std::uint32_t w, std::uint32_t h,
                        std::uint32_t start, std::uint32_t end, bool parallel, std::optional<std::size_t> min_distinct = std::nullopt) {
  const auto one = render_all(movie, w, h, start, end, 1);
  ASSERT_EQ(one.size(), end - start);
  // Frames differ from one another, so a frame given in the wrong place shows.
  std::size_t distinct = 0;
  for (std::size_t i = 1; i < one.size(); ++i) distinct += one[i].rgba != one[i - 1].rgba;
  EXPECT_GE(distinct, min_distinct.value_or(one.size() / 2));
  for (std::uint32_t workers : {2u, 8u}) {
    std::uint32_t started = 0;
    log::LogCapture capture;
    const auto many = render_all(movie, w, h, start, end, workers, &started);
    EXPECT_EQ(started, parallel ? workers : 1u);
    // The first worker parses the movie; the others draw from what it loaded.
    const auto lines = capture.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("[RenderEngine] SWF header") != std::string::npos; }),
              1);
    ASSERT_EQ(many.size(), one.size()) << workers;
    for (std::size_t i = 0; i < one.size(); ++i) {
      EXPECT_EQ(many[i].frame_index, one[i].frame_index);
      EXPECT_EQ(many[i].timestamp, one[i].timestamp);
      EXPECT_TRUE(many[i].rgba == one[i].rgba) << "frame " << one[i].frame_index << " with " << workers << " workers";
    }
  }
}

TEST(ParallelFrames, GeneratedMoviesGiveTheSameFramesOnAnyWorkerCount) {
  expect_same_frames(busy_movie(), 120, 90, 0, kFrames, true);
  expect_same_frames(busy_movie(), 240, 180, 5, kFrames + 4, true);  // from the middle, past the end
  expect_same_frames(test::color_movie(64, 48, 10, 24, Packing::None, true), 64, 48, 0, 24, true);
}

TEST(ParallelFrames, ACorpusMovieGivesTheSameFramesOnAnyWorkerCount) {
  VX_REQUIRE_CORPUS(corpus);
  const fs::path file = corpus / "ruffle-visual/from_shumway/invalidClipDepth/test.swf";
  if (!fs::exists(file)) GTEST_SKIP() << file << " is not in the corpus";
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> movie{std::istreambuf_iterator<char>(in), {}};
  // Its frames as the engine draws them now may all look alike; they must
  // still be the same from every worker count.
  expect_same_frames(movie, 160, 120, 0, 60, true, 0);
}

TEST(ParallelFrames, ImageSequenceFromEightWorkersIsTheSameFiles) {
  TempDir dir;
  adopt_orphans();
  const std::size_t threads = thread_count();
  AppSettings app = AppSettings::make_default();
  app.output_dir = dir.path();
  auto convert = [&](std::uint32_t workers, const char* stem) {
    ConvertSettings s;
    s.output_format = OutputFormat::PngSeq;
    s.quality = 80;
    s.width = 100;  // a resize on every frame
    s.height = 76;
    s.crop = CropConfig{10, 6, 90, 70};
    s.background_color = "#336699";
    ControlFlags flags;
    auto out = run_conversion(flags, busy_movie(), stem, s, app, std::nullopt, {}, {}, workers);
    EXPECT_TRUE(out.ok()) << out.error().display();
    EXPECT_EQ(flags.state(), RunState::Done);
    return out.ok() ? *out : fs::path();
  };
  const fs::path one = convert(1, "one");
  const fs::path eight = convert(8, "eight");
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(one)) {
    ++files;
    std::ifstream a(e.path(), std::ios::binary), b(eight / e.path().filename(), std::ios::binary);
    const std::string da{std::istreambuf_iterator<char>(a), {}}, db{std::istreambuf_iterator<char>(b), {}};
    EXPECT_FALSE(da.empty());
    EXPECT_TRUE(da == db) << e.path().filename();
  }
  EXPECT_EQ(files, kFrames);
  EXPECT_EQ(std::distance(fs::directory_iterator(eight), fs::directory_iterator()), kFrames);
  EXPECT_TRUE(child_processes().empty()) << describe_child_processes();
  EXPECT_EQ(thread_count(), threads);
}

}  // namespace
}  // namespace vorlux::pipeline
