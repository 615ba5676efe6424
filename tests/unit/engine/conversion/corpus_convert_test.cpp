// vorlux-convert over the shared corpus: every movie with sound to MP4, and
// one movie with sound to each of the sixteen output formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "media_probe.h"
#include "support/corpus.h"
#include "support/processes.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "swf/swf_header.h"

namespace vorlux::pipeline {
namespace {

namespace fs = std::filesystem;

// Settings for the tool: the format, and a size only for stages below the
// smallest output.
fs::path write_settings(const fs::path& dir, std::string_view format, const swf::SwfHeader& h) {
  const fs::path json = dir / (std::string(format) + ".json");
  // The stream closes when this function returns, so the settings are fully on disk before the
  // caller starts the tool.
  std::ofstream out(json);
  out << R"({"output_format":")" << format << R"(","quality":80,"alpha_channel":false,"output_dir":")"
      << (dir / "out").string() << '"';
  // One short side is enough to replace both: a 10 by 200 stage is written as 64 by 64, while a 16
  // by 16 stage gets no size at all.
  if (h.width < 16 || h.height < 16) out << R"(,"width":64,"height":64)";
  out << "}";
  return json;
}

TEST(CorpusConversion, EveryMovieWithSoundBecomesAnMp4OfItsFramesAndDuration) {
  VX_REQUIRE_CORPUS(corpus);
  vorlux::test::TempDir dir;
  int converted = 0;
  for (const auto& e : fs::recursive_directory_iterator(corpus)) {
    if (e.path().extension() != ".swf") continue;
    auto header = swf::read_swf_file(e.path());
    // A movie whose header can't be read is passed over like a silent one, so it does not fail the
    // test.
    if (!header || !header->has_audio) continue;
    SCOPED_TRACE(e.path().string());
    const fs::path movie = dir / "movie.swf";
    // Each movie takes the same name, which fixes the output name as movie.mp4; the copy from the
    // previous round is still there, hence the overwrite.
    fs::copy_file(e.path(), movie, fs::copy_options::overwrite_existing);
    ASSERT_EQ(vorlux::test::run_tool({VORLUX_CONVERT_TOOL, movie.string(),
                                      write_settings(dir.path(), "mp4", *header).string()}),
              0);
    const fs::path out = dir / "out" / "movie.mp4";
    auto p = test::probe_media(out);
    EXPECT_EQ(p.vcodec, "h264");
    EXPECT_EQ(p.frames, int(header->total_frames));
    // A header rate of zero falls back to 30, which also keeps the divisions below valid.
    const double fps = header->fps > 0 ? header->fps : 30.0;
    // The tolerance is one frame: 45 frames at 30 fps must last 1.5 s, give or take 0.033 s.
    EXPECT_NEAR(p.duration, header->total_frames / fps, 1.0 / fps);
    // Stream sound at the top of the timeline reaches the output.
    if (e.path().filename() == "SoundStreamHead2.swf") {
      EXPECT_EQ(p.acodec, "aac");
    }
    // Frees the name for the next movie. An existing output is kept and the new one gets a suffix,
    // so the next probe would otherwise read this movie's file.
    fs::remove(out);
    ++converted;
  }
  // Without this, a corpus with no matching movie would pass with nothing checked.
  EXPECT_GT(converted, 0);
  EXPECT_TRUE(vorlux::test::child_processes().empty()) << vorlux::test::describe_child_processes();
}

TEST(CorpusConversion, EveryOutputFormatComesOutAndOpens) {
  VX_REQUIRE_CORPUS(corpus);
  const fs::path source = corpus / "parser" / "ruffle-swf-crate" / "SoundStreamHead2.swf";
  if (!fs::exists(source)) GTEST_SKIP() << source << " is not in the corpus";
  vorlux::test::TempDir dir;
  const fs::path movie = dir / "movie.swf";
  fs::copy_file(source, movie);
  auto header = swf::read_swf_file(movie);
  // The loop below dereferences the header, so a failed read has to end the test here.
  ASSERT_TRUE(header.ok());
  struct Case {
    const char* format;
    const char* output;  // file, or first file of a sequence folder
    const char* vcodec;  // empty for sound only
    const char* acodec;  // empty for none
  };
  // Order matters: the runs share one output folder, so avi must come before avi_alpha for the
  // latter to be named movie_1.avi.
  const Case cases[] = {
      {"mp4", "movie.mp4", "h264", "aac"},
      {"avi", "movie.avi", "mpeg4", "mp3"},
      {"avi_alpha", "movie_1.avi", "rawvideo", "aac"},  // the avi run's file keeps its name
      {"mov", "movie.mov", "prores", "aac"},
      {"flv", "movie.flv", "h264", "mp3"},
      {"wmv", "movie.wmv", "msmpeg4v3", "wmav2"},
      {"mkv", "movie.mkv", "vp9", "aac"},
      {"gif", "movie.gif", "gif", ""},
      {"png_seq", "movie_png/frame_000000.png", "png", ""},
      {"bmp_seq", "movie_bmp/frame_000000.bmp", "bmp", ""},
      {"jpg_seq", "movie_jpg/frame_000000.jpg", "mjpeg", ""},
      {"tiff_seq", "movie_tiff/frame_000000.tiff", "tiff", ""},
      {"mp3", "movie.mp3", "", "mp3"},
      {"wav", "movie.wav", "", "pcm_s16le"},
      {"mpeg", "movie.mpg", "mpeg2video", "mp2"},
      {"3gp", "movie.3gp", "h264", "aac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    ASSERT_EQ(vorlux::test::run_tool({VORLUX_CONVERT_TOOL, movie.string(),
                                      write_settings(dir.path(), c.format, *header).string()}),
              0);
    const fs::path out = dir / "out" / c.output;
    auto p = test::probe_media(out);
    EXPECT_EQ(p.vcodec, c.vcodec);
    EXPECT_EQ(p.acodec, c.acodec);
    // Tests the first character, so the empty string of the sound-only formats skips the picture
    // checks.
    if (*c.vcodec) {
      EXPECT_EQ(p.width, int(header->width));
      // Four bytes per pixel: a 100 by 50 stage decodes to 20000 bytes. Starting with size_t keeps
      // the whole product in that type.
      EXPECT_EQ(test::decode_frame(out, 0).size(), std::size_t{header->width} * header->height * 4);
    }
  }
  EXPECT_TRUE(vorlux::test::child_processes().empty()) << vorlux::test::describe_child_processes();
}

}  // namespace
}  // namespace vorlux::pipeline
