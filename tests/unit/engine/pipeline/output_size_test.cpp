/*
 * Pins how movie properties and user settings combine into the size, frame rate, frame range and
 * default path of an export. Each test walks a table of inputs and wanted results through one of
 * the resolve functions or default_output_path. A set value takes the place of the movie's own,
 * and the result is then checked against fixed limits. Sizes and rates outside the limits come
 * back as encoder errors, whereas frame ranges are clamped and cannot fail.
 */
#include "engine/pipeline/output_size.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/log.h"

namespace vorlux::pipeline {
namespace {

// Values left out stay unset, which makes the movie's own width or height count.
ConvertSettings settings_for(OutputFormat f, std::optional<std::uint32_t> w = {},
                             std::optional<std::uint32_t> h = {}) {
  ConvertSettings s;
  s.output_format = f;
  s.width = w;
  s.height = h;
  return s;
}

// One successful case: the movie's size, the optional settings and the size that must come out.
struct SizeCase {
  const char* name;
  OutputFormat format;
  std::uint32_t swf_w, swf_h;
  std::optional<std::uint32_t> set_w, set_h;
  std::uint32_t want_w, want_h;
  const char* scaled_line;  // the info line of a scaled movie, or nullptr
};

// A movie over its format's cap shrinks by the smaller of the two ratios: 4000x3000 against
// 1920x1080 takes 0.36 and gives 1440x1080. Scaled sides are rounded down to even numbers, so
// 1921x1081 becomes 1918x1080, and raised to at least 16, so 7680x16 becomes 1920x16 and not
// 1920x4. Sizes that need no scaling stay as they are, odd ones included. Setting one side leaves
// the other at the movie's value and does not keep the aspect ratio.
TEST(ResolveOutputSize, SizesKeptCappedAndScaled) {
  const SizeCase cases[] = {
      {"gif scaled by height", OutputFormat::Gif, 4000, 3000, {}, {}, 1440, 1080,
       "INFO vorlux_lib::engine::pipeline] [Video Pipeline] Original 4000x3000 exceeds Animated GIF limit; using "
       "1440x1080\n"},
      {"flv scaled by width", OutputFormat::Flv, 2000, 1000, {}, {}, 1920, 960, nullptr},
      {"avi one pixel over", OutputFormat::Avi, 1921, 1081, {}, {}, 1918, 1080, nullptr},
      {"thin movie raised to 16", OutputFormat::Avi, 7680, 16, {}, {}, 1920, 16, nullptr},
      {"3gp", OutputFormat::ThreeGp, 3000, 100, {}, {}, 1280, 42, nullptr},
      {"mp4 keeps odd sizes", OutputFormat::Mp4, 801, 601, {}, {}, 801, 601, nullptr},
      {"within the cap", OutputFormat::Gif, 1920, 1080, {}, {}, 1920, 1080, nullptr},
      {"settings width only", OutputFormat::Mp4, 640, 480, 320, {}, 320, 480, nullptr},
      {"settings height only", OutputFormat::Mp4, 640, 480, {}, 200, 640, 200, nullptr},
      {"alpha avi cap", OutputFormat::AviAlpha, 3840, 2160, {}, {}, 3840, 2160, nullptr},
      {"range ends inclusive", OutputFormat::Mkv, 7680, 4320, {}, {}, 7680, 4320, nullptr},
      {"smallest", OutputFormat::Wav, 16, 16, {}, {}, 16, 16, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log::LogCapture cap;
    auto r = resolve_output_size(c.swf_w, c.swf_h, settings_for(c.format, c.set_w, c.set_h));
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(*r, (OutputSize{c.want_w, c.want_h}));
    if (c.scaled_line != nullptr) {
      ASSERT_EQ(cap.lines().size(), 1u);
      EXPECT_EQ(cap.lines()[0], c.scaled_line);
    }
    // Compares the wanted size with the one asked for, before any cap. A difference means scaling,
    // which must log exactly one line; an unscaled size must log nothing.
    const bool scaled = c.want_w != c.set_w.value_or(c.swf_w) || c.want_h != c.set_h.value_or(c.swf_h);
    EXPECT_EQ(cap.lines().size(), scaled ? 1u : 0u);
  }
}

// One failing case, with the full display text of its error.
struct SizeErrorCase {
  const char* name;
  OutputFormat format;
  std::uint32_t swf_w, swf_h;
  std::optional<std::uint32_t> set_w, set_h;
  const char* display;
};

// Once either side comes from the settings, going over the cap is an error instead of a reason to
// scale, even if the side that is too large is the movie's: width 1000 is fine for AVI, but the
// movie's height of 2000 is not. The general range is checked before the cap, so a GIF of 8000x100
// is refused, not shrunk. MP3 and WAV go through the same range check although they hold no
// picture.
TEST(ResolveOutputSize, RangeAndCapErrors) {
  const SizeErrorCase cases[] = {
      {"cap with a set width", OutputFormat::Avi, 2000, 2000, 1000, {},
       "Encoder error: AVI (MPEG-4) supports output up to 1920x1080; requested 1000x2000"},
      {"cap with a set height", OutputFormat::ThreeGp, 640, 480, {}, 721,
       "Encoder error: 3GP (Mobile) supports output up to 1280x720; requested 640x721"},
      {"too wide for mp3", OutputFormat::Mp3, 8000, 100, {}, {},
       "Encoder error: Output resolution 8000x100 is outside the supported range 16x16 to 7680x4320"},
      {"too wide for wav", OutputFormat::Wav, 8000, 100, {}, {},
       "Encoder error: Output resolution 8000x100 is outside the supported range 16x16 to 7680x4320"},
      {"too wide for gif", OutputFormat::Gif, 8000, 100, {}, {},
       "Encoder error: Output resolution 8000x100 is outside the supported range 16x16 to 7680x4320"},
      {"too high", OutputFormat::Mp4, 100, 4321, {}, {},
       "Encoder error: Output resolution 100x4321 is outside the supported range 16x16 to 7680x4320"},
      {"too small from settings", OutputFormat::Mp4, 640, 480, 15, {},
       "Encoder error: Output resolution 15x480 is outside the supported range 16x16 to 7680x4320"},
      {"empty stage", OutputFormat::Mp4, 0, 0, {}, {},
       "Encoder error: Output resolution 0x0 is outside the supported range 16x16 to 7680x4320"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = resolve_output_size(c.swf_w, c.swf_h, settings_for(c.format, c.set_w, c.set_h));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), ErrorKind::Encoder);
    EXPECT_EQ(r.error().display(), c.display);
  }
}

// Goes through kOutputFormats, so a format that gains or loses a cap fails until this list agrees.
TEST(ResolveOutputSize, OnlyListedFormatsHaveCaps) {
  for (auto f : kOutputFormats) {
    const bool capped = f == OutputFormat::Avi || f == OutputFormat::AviAlpha || f == OutputFormat::Flv ||
                        f == OutputFormat::Wmv || f == OutputFormat::Gif || f == OutputFormat::Mpeg ||
                        f == OutputFormat::ThreeGp;
    EXPECT_EQ(format_size_cap(f).has_value(), capped) << output_format_name(f);
    // The largest size in range must work for every format: those without a cap keep it, and the
    // capped ones have to scale it without an error.
    auto r = resolve_output_size(7680, 4320, settings_for(f));
    ASSERT_TRUE(r.ok());
    if (!capped) {
      EXPECT_EQ(*r, (OutputSize{7680, 4320})) << output_format_name(f);
    }
  }
}

// Both AVI formats share one extension, and the image sequences get a plain file name without a
// frame number.
TEST(DefaultOutputPath, StemDotExtension) {
  const struct {
    OutputFormat f;
    const char* name;
  } cases[] = {
      {OutputFormat::Mp4, "movie.mp4"},      {OutputFormat::Avi, "movie.avi"},
      {OutputFormat::AviAlpha, "movie.avi"}, {OutputFormat::Mov, "movie.mov"},
      {OutputFormat::Flv, "movie.flv"},      {OutputFormat::Wmv, "movie.wmv"},
      {OutputFormat::Mkv, "movie.mkv"},      {OutputFormat::Gif, "movie.gif"},
      {OutputFormat::PngSeq, "movie.png"},   {OutputFormat::BmpSeq, "movie.bmp"},
      {OutputFormat::JpgSeq, "movie.jpg"},   {OutputFormat::TiffSeq, "movie.tiff"},
      {OutputFormat::Mp3, "movie.mp3"},      {OutputFormat::Wav, "movie.wav"},
      {OutputFormat::Mpeg, "movie.mpg"},     {OutputFormat::ThreeGp, "movie.3gp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(default_output_path("/out/dir", "movie", c.f), std::filesystem::path("/out/dir") / c.name);
  }
  // The extension is appended to the stem, not swapped for what follows its last dot, so "a.b"
  // keeps its ".b".
  EXPECT_EQ(default_output_path("rel", "a.b", OutputFormat::Gif), std::filesystem::path("rel/a.b.gif"));
}

// A source rate that is zero, negative, NaN or infinite falls back to 30. The output rate is the
// set one or else the source rate, and must lie from 1 to 240, both included. A movie at 0.5 is
// therefore accepted as a source but fails as an output, and a set rate of 240 leaves the source
// at 12.5.
TEST(ResolveFrameRates, SourceFallbackAndOutputRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double swf_fps;
    std::optional<double> set_fps;
    double want_source, want_fps;
    const char* error;  // display text, or nullptr
  } cases[] = {
      {24.0, {}, 24.0, 24.0, nullptr},
      {0.0, {}, 30.0, 30.0, nullptr},
      {-5.0, {}, 30.0, 30.0, nullptr},
      {nan, {}, 30.0, 30.0, nullptr},
      {inf, {}, 30.0, 30.0, nullptr},
      {12.5, 240.0, 12.5, 240.0, nullptr},
      {12.5, 1.0, 12.5, 1.0, nullptr},
      {0.5, {}, 0, 0, "Encoder error: Invalid output FPS: 0.5"},
      {300.0, {}, 0, 0, "Encoder error: Invalid output FPS: 300"},
      {24.0, 0.5, 0, 0, "Encoder error: Invalid output FPS: 0.5"},
      {24.0, 241.0, 0, 0, "Encoder error: Invalid output FPS: 241"},
      {24.0, 240.25, 0, 0, "Encoder error: Invalid output FPS: 240.25"},
      {24.0, nan, 0, 0, "Encoder error: Invalid output FPS: NaN"},
      {24.0, inf, 0, 0, "Encoder error: Invalid output FPS: inf"},
      {24.0, -1e20, 0, 0, "Encoder error: Invalid output FPS: -100000000000000000000"},
  };
  for (const auto& c : cases) {
    ConvertSettings s;
    // A bad set rate gets no fallback: NaN here is an error, while NaN from the movie turns into
    // 30.
    s.fps = c.set_fps;
    auto r = resolve_frame_rates(c.swf_fps, s);
    SCOPED_TRACE(c.swf_fps);
    if (c.error != nullptr) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().display(), c.error);
    } else {
      ASSERT_TRUE(r.ok()) << r.error().display();
      EXPECT_EQ(*r, (FrameRates{c.want_source, c.want_fps}));
    }
  }
}

// The start is limited to the frame total, then the end to the span from start to total. With 40
// frames, 30 to 20 becomes 30 to 30, and a start of 50 becomes 40 to 40, both empty.
TEST(ResolveFrameRange, ClampedToTheMovie) {
  const struct {
    std::uint32_t total;
    std::optional<std::uint32_t> start, end;
    std::uint32_t want_start, want_end;
  } cases[] = {
      {40, {}, {}, 0, 40},  {40, 10, {}, 10, 40}, {40, {}, 25, 0, 25}, {40, 50, {}, 40, 40},
      {40, 30, 20, 30, 30}, {40, 5, 100, 5, 40},  {0, 3, 7, 0, 0},     {40, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ConvertSettings s;
    s.start_frame = c.start;
    s.end_frame = c.end;
    auto r = resolve_frame_range(c.total, s);
    EXPECT_EQ(r, (FrameRange{c.want_start, c.want_end}));
    // The end is exclusive, so the count is the plain difference and cannot wrap, as the end never
    // falls below the start.
    EXPECT_EQ(r.count(), c.want_end - c.want_start);
  }
}

}  // namespace
}  // namespace vorlux::pipeline
