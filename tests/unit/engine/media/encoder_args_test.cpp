/*
 * Pins the FFmpeg command line built from an EncoderConfig, argument by argument, along with the
 * helpers that turn quality, frame rate, size and WAV sample rate into values on it. The order
 * tested is the raw RGBA input on pipe:0, an optional sound input, the output rate, the video
 * options, the sound options and last the output path. Tests that need a hardware state preset its
 * flags, so the encoder chosen does not depend on the machine. FFmpeg itself is not run here.
 */
#include "engine/media/encoder_args.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/processes.h"
#include "support/temp_dir.h"
#include "wav_fixture.h"

namespace vorlux::media {
namespace {

using Args = std::vector<std::string>;

// Matches the size and source rate that config() sets by default; a test that changes those cannot
// use it.
const std::string kInput = "-y -loglevel warning -f rawvideo -pix_fmt rgba -s 64x48 -r 25 -i pipe:0";

// Empty pieces are dropped, so a double space adds no argument. It suits only lines whose
// arguments contain no spaces themselves.
Args split(const std::string& s) {
  Args out;
  std::size_t pos = 0;
  while (pos <= s.size()) {
    std::size_t sp = s.find(' ', pos);
    if (sp == std::string::npos) sp = s.size();
    if (sp > pos) out.push_back(s.substr(pos, sp - pos));
    pos = sp + 1;
  }
  return out;
}

EncoderConfig config(OutputFormat f, std::uint32_t w = 64, std::uint32_t h = 48) {
  EncoderConfig c;
  c.width = w;
  c.height = h;
  c.source_fps = 25;
  c.fps = 25;
  c.format = f;
  c.quality = 80;
  c.output_path = "/out/o.x";
  return c;
}

// A state whose detection is already done, so no process is started.
struct PresetHardware {
  explicit PresetHardware(HardwareEncoders r = {}) { HardwareEncoderState::preset(state, r); }
  HardwareEncoderState state;
};

// The first -r is the rate of the raw frames, the second that of the output. An offset of 0 gives
// no -ss, and -t stands before the sound's -i because it limits that input. Paths with spaces stay
// single arguments, without quotes.
TEST(EncoderArgs, WorkedExampleByteForByte) {
  EncoderConfig c;
  c.width = 1280;
  c.height = 720;
  c.source_fps = 24;
  c.fps = 30;
  c.format = OutputFormat::Mp4;
  c.quality = 80;
  c.audio_path = "/tmp/a b/sound.wav";
  c.audio_offset_secs = 0;
  c.audio_duration_secs = 10;
  c.output_path = "/videos/out put.mp4";
  PresetHardware hw;
  const Args want = {"-y", "-loglevel", "warning", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", "1280x720",
                     "-r", "24", "-i", "pipe:0", "-t", "10.000000", "-i", "/tmp/a b/sound.wav", "-r", "30",
                     "-c:v", "libx264", "-preset", "fast", "-crf", "21", "-pix_fmt", "yuv420p", "-profile:v",
                     "high", "-level", "4.1", "-movflags", "+faststart", "-c:a", "aac", "-b:a", "192k",
                     "/videos/out put.mp4"};
  EXPECT_EQ(build_ffmpeg_args(c, false, "ffmpeg", hw.state), want);
}

TEST(EncoderArgs, EveryFormatWithoutSound) {
  // Keeping alpha takes pix_fmt, profile and level from Mp4 and pix_fmt from Mkv, while Mov and
  // Flv give the same line either way. PngSeq and Wav get no video options, which leaves a double
  // space for split() to skip.
  struct Case {
    OutputFormat format;
    bool keep_alpha;
    std::string video;
  } cases[] = {
      {OutputFormat::Mp4, false,
       "-c:v libx264 -preset fast -crf 21 -pix_fmt yuv420p -profile:v high -level 4.1 -movflags +faststart"},
      {OutputFormat::Mp4, true, "-c:v libx264 -preset fast -crf 21 -movflags +faststart"},
      {OutputFormat::Avi, false, "-c:v mpeg4 -qscale:v 7 -pix_fmt yuv420p"},
      {OutputFormat::AviAlpha, true, "-c:v rawvideo -pix_fmt rgba"},
      {OutputFormat::Mov, false, "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le"},
      {OutputFormat::Mov, true, "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le"},
      {OutputFormat::Flv, false, "-c:v libx264 -preset fast -crf 21 -pix_fmt yuv420p -profile:v high -level 4.1"},
      {OutputFormat::Flv, true, "-c:v libx264 -preset fast -crf 21 -pix_fmt yuv420p -profile:v high -level 4.1"},
      {OutputFormat::Wmv, false, "-c:v msmpeg4v3 -qscale:v 7 -pix_fmt yuv420p"},
      {OutputFormat::Mkv, false, "-c:v libvpx-vp9 -crf 21 -b:v 0 -deadline good -cpu-used 2 -row-mt 1 -pix_fmt yuv420p"},
      {OutputFormat::Mkv, true, "-c:v libvpx-vp9 -crf 21 -b:v 0 -deadline good -cpu-used 2 -row-mt 1"},
      {OutputFormat::Gif, false,
       "-vf split[s0][s1];[s0]palettegen=stats_mode=single:max_colors=256[p];[s1][p]paletteuse=new=1:dither=bayer:"
       "bayer_scale=5 -loop 0"},
      {OutputFormat::Mpeg, false, "-c:v mpeg2video -qscale:v 7 -pix_fmt yuv420p"},
      {OutputFormat::ThreeGp, false, "-c:v libx264 -preset fast -crf 21 -pix_fmt yuv420p -profile:v baseline -f 3gp"},
      {OutputFormat::PngSeq, false, ""},
      {OutputFormat::Wav, false, ""},
  };
  PresetHardware hw;
  for (const auto& c : cases) {
    EncoderConfig cfg = config(c.format);
    cfg.keep_alpha = c.keep_alpha;
    SCOPED_TRACE(c.video);
    EXPECT_EQ(build_ffmpeg_args(cfg, false, "ffmpeg", hw.state), split(kInput + " -r 25 " + c.video + " /out/o.x"));
  }
}

TEST(EncoderArgs, SoundCodecsOffsetsAndDurations) {
  // A missing, zero or negative duration gives no -t, and an offset of 0 no -ss. An offset of one
  // millionth, the last of the six decimals, still counts.
  struct Case {
    OutputFormat format;
    double offset;
    std::optional<double> duration;
    std::string sound_in, sound_out;
  } cases[] = {
      {OutputFormat::Avi, 2.5, 1.25, "-ss 2.500000 -t 1.250000 -i /s.wav", " -c:a libmp3lame -b:a 192k"},
      {OutputFormat::Flv, 0, std::nullopt, "-i /s.wav", " -c:a libmp3lame -b:a 192k"},
      {OutputFormat::Wmv, 0, 0.0, "-i /s.wav", " -c:a wmav2 -b:a 192k"},
      {OutputFormat::Mpeg, 0.000001, std::nullopt, "-ss 0.000001 -i /s.wav", " -c:a mp2 -b:a 192k"},
      {OutputFormat::ThreeGp, 0, 3.0, "-t 3.000000 -i /s.wav", " -c:a aac -b:a 64k"},
      {OutputFormat::Mp4, 0, -1.0, "-i /s.wav", " -c:a aac -b:a 192k"},
      {OutputFormat::AviAlpha, 0, std::nullopt, "-i /s.wav", " -c:a aac -b:a 192k"},
      {OutputFormat::Mov, 0, std::nullopt, "-i /s.wav", " -c:a aac -b:a 192k"},
      {OutputFormat::Mkv, 0, std::nullopt, "-i /s.wav", " -c:a aac -b:a 192k"},
      {OutputFormat::Gif, 1, 2.0, "-ss 1.000000 -t 2.000000 -i /s.wav", ""},
  };
  PresetHardware hw;
  for (const auto& c : cases) {
    EncoderConfig cfg = config(c.format);
    cfg.audio_path = "/s.wav";  // not readable: no sample-rate fix
    cfg.audio_offset_secs = c.offset;
    cfg.audio_duration_secs = c.duration;
    Args got = build_ffmpeg_args(cfg, false, "ffmpeg", hw.state);
    std::string joined;
    for (const auto& a : got) joined += (joined.empty() ? "" : " ") + a;
    SCOPED_TRACE(joined);
    EXPECT_EQ(joined.find(kInput + " " + c.sound_in + " -r 25 "), 0u);
    const std::string tail = c.sound_out + " /out/o.x";
    EXPECT_TRUE(joined.ends_with(tail));
    // Gif gets the sound input but no codec for it. Its tail is only the output path and would
    // match even with a codec before it, hence this search.
    if (c.sound_out.empty()) {
      EXPECT_EQ(joined.find("-c:a"), std::string::npos);
    }
  }
}

// Of the rates listed, Mpeg keeps 32000, 44100 and 48000, and Flv keeps 11025, 22050 and 48000;
// their others become 44100. Avi and Mp4 keep even 5512. The rate is read from the file, so real
// WAV files are written.
TEST(EncoderArgs, RefusedSampleRatesGetTheFallbackRate) {
  test::TempDir dir;
  struct Case {
    OutputFormat format;
    std::uint32_t rate;
    bool fixed;
  } cases[] = {
      {OutputFormat::Mpeg, 5512, true},  {OutputFormat::Mpeg, 22050, true}, {OutputFormat::Mpeg, 32000, false},
      {OutputFormat::Mpeg, 44100, false}, {OutputFormat::Mpeg, 48000, false}, {OutputFormat::Flv, 5512, true},
      {OutputFormat::Flv, 8000, true},   {OutputFormat::Flv, 11025, false}, {OutputFormat::Flv, 22050, false},
      {OutputFormat::Flv, 48000, false}, {OutputFormat::Avi, 5512, false},  {OutputFormat::Mp4, 5512, false},
  };
  PresetHardware hw;
  for (const auto& c : cases) {
    auto wav = dir / ("s" + std::to_string(c.rate) + ".wav");
    test::write_wav(wav, c.rate, 1, 0.05);
    EXPECT_EQ(wav_sample_rate(wav), c.rate);
    EncoderConfig cfg = config(c.format);
    cfg.audio_path = wav;
    Args got = build_ffmpeg_args(cfg, false, "ffmpeg", hw.state);
    ASSERT_GE(got.size(), 4u);
    // The rate option comes last, directly before the output path, so it is looked for from the
    // end.
    const bool has_ar = got[got.size() - 3] == "-ar" && got[got.size() - 2] == "44100";
    EXPECT_EQ(has_ar, c.fixed) << static_cast<int>(c.format) << " " << c.rate;
  }
  // A file that is not a WAV: the rate is unknown and left alone.
  std::ofstream(dir / "junk.wav") << "RIFX....WAVEfmt ";
  EXPECT_EQ(wav_sample_rate(dir / "junk.wav"), std::nullopt);
  EXPECT_EQ(wav_sample_rate(dir / "missing.wav"), std::nullopt);
}

// From 1 to 100 the listed values lie on 51 - 0.37 * quality for q and 31 - 0.3 * quality for s,
// both rounded: 80 gives 21.4 and 7, stored as 21 and 7. A quality of 0 acts as 1, and one above
// 100 as 100.
TEST(EncoderArgs, QualityScales) {
  struct Case {
    int quality, q, s;
  } cases[] = {{100, 14, 1}, {80, 21, 7}, {50, 33, 16}, {5, 49, 30}, {1, 51, 31}, {0, 51, 31}, {101, 14, 1},
               {255, 14, 1}, {99, 14, 1}, {27, 41, 23}};
  for (const auto& c : cases) {
    EXPECT_EQ(quality_q(static_cast<std::uint8_t>(c.quality)), c.q) << c.quality;
    EXPECT_EQ(quality_s(static_cast<std::uint8_t>(c.quality)), c.s) << c.quality;
  }
}

// The level depends on the 16 x 16 macroblocks in a frame (MB) and on those per second (MBps).
// 2560x1600 at 30 has 16000 and 480000. 1920x1088 at 60 has more per second, 489600, but only 8160
// to a frame, and gets a lower level. 8192x8192, with 262144 to a frame, still gets 6.2, the
// highest listed.
TEST(EncoderArgs, H264Levels) {
  struct Case {
    std::uint32_t w, h;
    double fps;
    const char* level;
  } cases[] = {
      {2048, 1024, 30, "4.1"},   // MB 8192, MBps 245760: the edge of the first row
      {2048, 1024, 30.001, "4.2"},
      {1920, 1088, 60, "4.2"},  {3840, 2160, 30, "5.1"}, {3840, 2160, 60, "5.2"}, {7680, 4320, 30, "6.0"},
      {7680, 4320, 60, "6.1"},  {7680, 4320, 120, "6.2"}, {8192, 8192, 1, "6.2"}, {64, 48, 0.1, "4.1"},
      {2560, 1600, 30, "5.0"}, {4096, 2304, 0.5, "5.1"}, {1280, 720, 30, "4.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(h264_level(c.w, c.h, c.fps), c.level) << c.w << "x" << c.h << "@" << c.fps;
}

// A rate is written with just the digits it needs and without an exponent, even at 1e21, while
// seconds have a fixed six decimals.
TEST(EncoderArgs, RateAndSecondsTexts) {
  EXPECT_EQ(rate_text(30), "30");
  EXPECT_EQ(rate_text(29.97), "29.97");
  EXPECT_EQ(rate_text(23.976023976023978), "23.976023976023978");
  EXPECT_EQ(rate_text(0.5), "0.5");
  EXPECT_EQ(rate_text(1e21), "1000000000000000000000");
  EXPECT_EQ(seconds_arg(2.5), "2.500000");
  EXPECT_EQ(seconds_arg(1.0 / 3), "0.333333");
}

TEST(EncoderArgs, EncoderChoiceBySizeHardwareAndDisabledVendors) {
  // Cuts out the video options, from -c:v up to -movflags or else up to the output path, the last
  // argument, which size() - 1 leaves out.
  auto video_of = [](const Args& a) {
    std::string s;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] == "-c:v") {
        for (std::size_t j = i; j < a.size() - 1 && a[j] != "-movflags"; ++j) s += (j > i ? " " : "") + a[j];
        break;
      }
    return s;
  };
  // Each record sets the two flags of one vendor: the first and fourth for NVENC, the second and
  // fifth for QSV, the third and sixth for AMF.
  HardwareEncoders all_first{true, false, false, true, false, false};
  HardwareEncoders qsv{false, true, false, false, true, false};
  HardwareEncoders amf{false, false, true, false, false, true};
  // The faster preset, and on hardware the change from H.264 to HEVC, comes once a side exceeds
  // 4096: 4096x4096 keeps "fast", while 4098x2160 and 2160x4098 do not. The HEVC lines carry no
  // profile or level.
  struct Case {
    HardwareEncoders hw;
    std::uint32_t w, h;
    bool software_only;
    std::string want;
  } cases[] = {
      {{}, 4096, 4096, false, "-c:v libx264 -preset fast -crf 21 -pix_fmt yuv420p -profile:v high -level 6.0"},
      {{}, 4098, 2160, false, "-c:v libx264 -preset ultrafast -crf 21 -pix_fmt yuv420p -profile:v high -level 5.2"},
      {{}, 2160, 4098, false, "-c:v libx264 -preset ultrafast -crf 21 -pix_fmt yuv420p -profile:v high -level 5.2"},
      {all_first, 1280, 720, false, "-c:v h264_nvenc -preset p4 -cq 21 -gpu 0 -pix_fmt yuv420p -profile:v high -level 4.1"},
      {all_first, 4098, 2160, false, "-c:v hevc_nvenc -preset p2 -cq 21 -gpu 0 -pix_fmt yuv420p -tag:v hvc1"},
      {all_first, 1280, 720, true, "-c:v libx264 -preset fast -crf 21 -pix_fmt yuv420p -profile:v high -level 4.1"},
      {qsv, 1280, 720, false, "-c:v h264_qsv -preset medium -global_quality 21 -pix_fmt yuv420p -profile:v high -level 4.1"},
      {qsv, 4098, 2160, false, "-c:v hevc_qsv -preset fast -global_quality 21 -pix_fmt yuv420p -tag:v hvc1"},
      {amf, 1280, 720, false,
       "-c:v h264_amf -quality balanced -rc qvbr -qvbr_quality_level 21 -pix_fmt yuv420p -profile:v high -level 4.1"},
      {amf, 4098, 2160, false, "-c:v hevc_amf -quality speed -rc qvbr -qvbr_quality_level 21 -pix_fmt yuv420p -tag:v hvc1"},
  };
  for (const auto& c : cases) {
    PresetHardware hw(c.hw);
    EncoderConfig cfg = config(OutputFormat::Mp4, c.w, c.h);
    // Differs from the source rate of 25 and shows that the level uses the output rate. 4098x2160
    // is 257 * 135 = 34695 macroblocks, so 1040850 per second at 30, which needs 5.2. At 25 it
    // would be 867375, less than 3840x2160 at 30 has with 5.1.
    cfg.fps = 30;
    EXPECT_EQ(video_of(build_ffmpeg_args(cfg, c.software_only, "ffmpeg", hw.state)), c.want);
  }
  // NVENC found and then disabled: the choice falls back to software, not to
  // another vendor; the record itself keeps its flag.
  PresetHardware hw(HardwareEncoders{true, false, false, true, false, false});
  // Disabling works by vendor: the name given is the HEVC encoder's, yet the H.264 one is given up
  // as well.
  hw.state.disable(vendor_of("hevc_nvenc"));
  EncoderConfig cfg = config(OutputFormat::Flv, 1280, 720);
  cfg.fps = 30;
  EXPECT_EQ(video_of(build_ffmpeg_args(cfg, false, "ffmpeg", hw.state)),
            "-c:v libx264 -preset fast -crf 21 -pix_fmt yuv420p -profile:v high -level 4.1");
  EXPECT_TRUE(hw.state.encoders("ignored").h264_nvenc);
}

TEST(EncoderArgs, SoftwareOnlyStartsNoDetection) {
  HardwareEncoderState state;  // not detected yet
  EncoderConfig cfg = config(OutputFormat::Mp4);
  // The state is not preset, so asking it for hardware encoders would start a detection, and
  // detected() would show it.
  build_ffmpeg_args(cfg, true, "/nonexistent/ffmpeg", state);
  EXPECT_FALSE(state.detected());
  // Formats that never use H.264 or HEVC do not ask either.
  build_ffmpeg_args(config(OutputFormat::Mkv), false, "/nonexistent/ffmpeg", state);
  EXPECT_FALSE(state.detected());
  EXPECT_TRUE(test::child_processes().empty());
}

// Bytes that are not valid UTF-8 become U+FFFD, written EF BF BD. In the input path \xc3 opens a
// two-byte character that the bracket cannot complete, so only \xc3 is replaced and the bracket
// stays.
TEST(EncoderArgs, PathsAreLossyText) {
  PresetHardware hw;
  EncoderConfig cfg = config(OutputFormat::Avi);
  cfg.output_path = std::string("/out/bad\xff.avi");
  cfg.audio_path = std::string("/in/\xc3(.wav");
  Args a = build_ffmpeg_args(cfg, false, "ffmpeg", hw.state);
  EXPECT_EQ(a.back(), "/out/bad\xEF\xBF\xBD.avi");
  EXPECT_NE(std::find(a.begin(), a.end(), "/in/\xEF\xBF\xBD(.wav"), a.end());
}

}  // namespace
}  // namespace vorlux::media
