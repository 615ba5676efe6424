// Real FFmpeg: generated frames and sound through every video and GIF format,
// each output checked with ffprobe.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/media/encoder.h"
#include "fake_ffmpeg.h"
#include "platform/process.h"
#include "support/processes.h"
#include "wav_fixture.h"

namespace vorlux::media {
namespace {

// Both sides are even, as the subsampled yuv420p and yuv422p10le outputs need. Eight frames at 25
// fps last 0.32 s, which is also the length given to the sound.
constexpr std::uint32_t kW = 64, kH = 48, kFrames = 8;

// The defaults stand for a stream that was not found: an empty codec name matches a case without
// sound, while -1 frames can match no expected count.
struct Probe {
  std::string vcodec, pix_fmt, acodec;
  int width = 0, height = 0, frames = -1, sample_rate = 0;
};

// Runs ffprobe on a finished file and folds its streams into one Probe; a later stream of the same
// type would overwrite an earlier one. Failures are recorded with EXPECT because ASSERT needs a
// function returning void, so the caller goes on with whatever was filled in.
Probe ffprobe(const std::filesystem::path& file) {
  platform::RunOptions opts;
  opts.capture_stdout = true;
  opts.capture_stderr = true;
  opts.timeout = std::chrono::seconds(30);
  platform::RunOutput out;
  // With -count_frames ffprobe decodes the stream, so nb_read_frames counts frames that could
  // really be read and is not a figure taken from the file's header.
  EXPECT_EQ(platform::run_and_collect("ffprobe",
                                      {"-v", "error", "-count_frames", "-show_entries",
                                       "stream=codec_type,codec_name,pix_fmt,width,height,nb_read_frames,sample_rate",
                                       "-of", "json", file.string()},
                                      opts, out),
            0);
  EXPECT_TRUE(out.status.success()) << out.err;
  Probe p;
  // The last argument turns parse exceptions off: empty or broken output gives a discarded value
  // and the default Probe is returned.
  auto j = nlohmann::json::parse(out.out, nullptr, false);
  if (j.is_discarded() || !j.contains("streams")) return p;
  for (const auto& s : j["streams"]) {
    std::string type = s.value("codec_type", "");
    if (type == "video") {
      p.vcodec = s.value("codec_name", "");
      p.pix_fmt = s.value("pix_fmt", "");
      p.width = s.value("width", 0);
      p.height = s.value("height", 0);
      // ffprobe prints the frame count and sample rate as JSON strings but width and height as
      // numbers. The default given to value() must have the matching type, or it throws.
      p.frames = std::atoi(s.value("nb_read_frames", "-1").c_str());
    } else if (type == "audio") {
      p.acodec = s.value("codec_name", "");
      p.sample_rate = std::atoi(s.value("sample_rate", "0").c_str());
    }
  }
  return p;
}

// One row of the table: the sound rate fed in, then what ffprobe must report. wav_rate and
// out_rate differ where the encoder has to resample.
struct FormatCase {
  const char* name;
  OutputFormat format;
  const char* ext;
  std::uint32_t wav_rate;
  const char* vcodec;
  const char* pix_fmt;
  const char* acodec;  // empty: no sound stream
  int out_rate;
};

// GoogleTest finds this by argument lookup and prints the case name when a test fails, not the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const FormatCase& c) { return os << c.name; }

class EncoderFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EncoderFormats, EncodesFramesAndSoundThatFfprobeReadsBack) {
  const FormatCase& c = GetParam();
  {
    // The block destroys the encoder and the directory before the check for leftover children
    // below it.
    test::TempDir dir;
    const auto wav = dir / "sound.wav";
    test::write_wav(wav, c.wav_rate, 2, double(kFrames) / 25);
    EncoderConfig cfg;
    cfg.width = kW;
    cfg.height = kH;
    // Equal source and output rates mean no frame is dropped or doubled, so eight frames in must
    // give eight out.
    cfg.source_fps = 25;
    cfg.fps = 25;
    cfg.format = c.format;
    cfg.quality = 80;
    cfg.keep_alpha = c.format == OutputFormat::AviAlpha;
    cfg.audio_path = wav;
    cfg.audio_duration_secs = double(kFrames) / 25;
    cfg.output_path = dir / (std::string("out.") + c.ext);

    HardwareEncoderState hw;
    HardwareEncoderState::preset(hw, {});
    ProcessRegistry registry;
    EncoderEnvironment env;
    env.hardware = &hw;
    env.registry = &registry;
    auto enc = FfmpegEncoder::start(cfg, AppSettings{}, env);
    ASSERT_TRUE(enc.ok()) << enc.error().display();
    // The process is registered while it runs, and finishing must take it out again.
    EXPECT_EQ(registry.registered_pids(), std::vector<std::uint32_t>{enc->pid()});
    for (std::uint32_t n = 0; n < kFrames; ++n) {
      auto frame = test::make_frame(kW, kH, n);
      Status st = enc->encode_frame(frame);
      ASSERT_TRUE(st.ok()) << st.error().display();
    }
    EXPECT_EQ(enc->frames_written(), kFrames);
    // The file can be probed only after this: MP4, for one, gets its index when the encode ends.
    Status st = enc->finish_encoding();
    ASSERT_TRUE(st.ok()) << st.error().display();
    EXPECT_TRUE(registry.registered_pids().empty());

    Probe p = ffprobe(cfg.output_path);
    EXPECT_EQ(p.vcodec, c.vcodec);
    EXPECT_EQ(p.pix_fmt, c.pix_fmt);
    EXPECT_EQ(p.width, int(kW));
    EXPECT_EQ(p.height, int(kH));
    EXPECT_EQ(p.frames, int(kFrames));
    EXPECT_EQ(p.acodec, c.acodec);
    if (*c.acodec) {
      EXPECT_EQ(p.sample_rate, c.out_rate);
    }
  }
  EXPECT_TRUE(test::child_processes().empty()) << test::describe_child_processes();
}

// Names become part of the test names, so they must be unique and use only letters, digits and
// underscores. As an example of the rates, mpeg_8k feeds 8000 Hz and expects 44100, while
// avi_alpha keeps its 22050. The gif row expects bgra because that is what FFmpeg's GIF decoder
// produces.
INSTANTIATE_TEST_SUITE_P(
    AllVideoFormats, EncoderFormats,
    ::testing::Values(
        FormatCase{"mp4", OutputFormat::Mp4, "mp4", 44100, "h264", "yuv420p", "aac", 44100},
        FormatCase{"avi", OutputFormat::Avi, "avi", 44100, "mpeg4", "yuv420p", "mp3", 44100},
        FormatCase{"avi_alpha", OutputFormat::AviAlpha, "avi", 22050, "rawvideo", "rgba", "aac", 22050},
        FormatCase{"mov", OutputFormat::Mov, "mov", 44100, "prores", "yuv422p10le", "aac", 44100},
        FormatCase{"flv", OutputFormat::Flv, "flv", 44100, "h264", "yuv420p", "mp3", 44100},
        FormatCase{"wmv", OutputFormat::Wmv, "wmv", 44100, "msmpeg4v3", "yuv420p", "wmav2", 44100},
        FormatCase{"mkv", OutputFormat::Mkv, "mkv", 48000, "vp9", "yuv420p", "aac", 48000},
        FormatCase{"gif", OutputFormat::Gif, "gif", 44100, "gif", "bgra", "", 0},
        FormatCase{"mpeg", OutputFormat::Mpeg, "mpg", 44100, "mpeg2video", "yuv420p", "mp2", 44100},
        FormatCase{"3gp", OutputFormat::ThreeGp, "3gp", 44100, "h264", "yuv420p", "aac", 44100},
        // The program's own fallback sound can have rates the audio encoder
        // of these two refuses; they get a supported one.
        FormatCase{"mpeg_8k", OutputFormat::Mpeg, "mpg", 8000, "mpeg2video", "yuv420p", "mp2", 44100},
        FormatCase{"mpeg_22k", OutputFormat::Mpeg, "mpg", 22050, "mpeg2video", "yuv420p", "mp2", 44100},
        FormatCase{"flv_5k", OutputFormat::Flv, "flv", 5512, "h264", "yuv420p", "mp3", 44100}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlux::media
