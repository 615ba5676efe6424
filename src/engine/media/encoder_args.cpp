/*
 * Translates an encoder configuration into the FFmpeg command line: raw RGBA frames from standard
 * input, an optional sound file, then codec options by output format and the output path last. For
 * H.264 and HEVC outputs, `choose` walks a preference list against the detected and not yet
 * disabled hardware and falls back to software. The chosen encoder's name then decides which
 * quality, profile and tag options follow. The order of the arguments carries meaning, since
 * FFmpeg applies options to the next input or output named after them.
 */
#include "engine/media/encoder_args.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>

namespace vorlux::media {
namespace {

constexpr std::uint32_t kMaxH264Side = 4096;
// `split` feeds the same frames to both palette filters. `stats_mode=single` makes one palette per
// frame and `new=1` makes `paletteuse` take each new one, so the two settings must be changed
// together.
constexpr const char* kGifFilter =
    "split[s0][s1];[s0]palettegen=stats_mode=single:max_colors=256[p];[s1][p]paletteuse=new=1:dither=bayer:bayer_scale=5";
// The rate given to sound whose own rate the output's audio encoder refuses.
constexpr const char* kFallbackSampleRate = "44100";
constexpr std::array<std::uint32_t, 3> kMp2Rates = {32000, 44100, 48000};  // at 192k
constexpr std::array<std::uint32_t, 4> kFlvMp3Rates = {11025, 22050, 44100, 48000};

// `flag` points to the detection result for this encoder. It is null for software entries, so
// `vendor` has to be tested before it is used.
struct EncoderChoice {
  const char* name;
  const char* preset_option;
  const char* preset_value;
  Vendor vendor;  // None: software, always usable
  bool HardwareEncoders::*flag;
};

// Sorted by preference. The last entry must be software, because `choose` relies on it when no
// hardware fits.
constexpr EncoderChoice kH264List[] = {
    {"h264_nvenc", "-preset", "p4", Vendor::Nvenc, &HardwareEncoders::h264_nvenc},
    {"h264_qsv", "-preset", "medium", Vendor::Qsv, &HardwareEncoders::h264_qsv},
    {"h264_amf", "-quality", "balanced", Vendor::Amf, &HardwareEncoders::h264_amf},
    {"libx264", "-preset", "fast", Vendor::None, nullptr},
};
// The software fallback here is an H.264 encoder, so a caller must look at the returned name
// rather than assume HEVC.
constexpr EncoderChoice kHevcList[] = {
    {"hevc_nvenc", "-preset", "p2", Vendor::Nvenc, &HardwareEncoders::hevc_nvenc},
    {"hevc_qsv", "-preset", "fast", Vendor::Qsv, &HardwareEncoders::hevc_qsv},
    {"hevc_amf", "-quality", "speed", Vendor::Amf, &HardwareEncoders::hevc_amf},
    {"libx264", "-preset", "ultrafast", Vendor::None, nullptr},
};

double clamp_quality(std::uint8_t quality) {
  if (quality == 0) return 1;
  if (quality > 100) return 100;
  return quality;
}

template <std::size_t N>
const EncoderChoice& choose(const EncoderChoice (&list)[N], const std::optional<HardwareEncoders>& hw,
                            const HardwareEncoderState& state) {
  for (const auto& c : list) {
    if (c.vendor == Vendor::None) return c;
    // Without detection results, hardware entries are passed over. The disabled state is asked for
    // on each call, so a vendor that failed in an earlier encode is skipped even though it was
    // detected.
    if (hw && (*hw).*c.flag && !state.disabled(c.vendor)) return c;
  }
  return list[N - 1];
}

bool is_h264(std::string_view name) { return name.starts_with("h264_") || name == "libx264"; }
bool is_hevc(std::string_view name) { return name.starts_with("hevc_"); }

void push(std::vector<std::string>& args, std::initializer_list<std::string_view> items) {
  for (auto s : items) args.emplace_back(s);
}

void hevc_quality_args(std::vector<std::string>& args, std::string_view encoder, std::uint8_t quality) {
  const std::string q = std::to_string(quality_q(quality));
  if (encoder == "hevc_qsv") push(args, {"-global_quality", q});
  else if (encoder == "hevc_amf") push(args, {"-rc", "qvbr", "-qvbr_quality_level", q});
  else if (encoder == "hevc_nvenc") push(args, {"-cq", q, "-gpu", "0"});
}

void quality_args(std::vector<std::string>& args, std::string_view encoder, std::uint8_t quality) {
  // Decided by encoder name rather than by list, so libx264 from the HEVC list still gets its
  // "-crf".
  if (is_hevc(encoder)) hevc_quality_args(args, encoder, quality);
  else h264_quality_args(args, encoder, quality);
}

// "-c:v", encoder, its preset and its quality arguments.
std::string_view push_h26x(std::vector<std::string>& args, const EncoderChoice& c, std::uint8_t quality) {
  push(args, {"-c:v", c.name, c.preset_option, c.preset_value});
  quality_args(args, c.name, quality);
  // The view stays valid because the names are string literals.
  return c.name;
}

bool has_sound_output(OutputFormat f) {
  switch (f) {
    case OutputFormat::Gif:
    case OutputFormat::PngSeq:
    case OutputFormat::BmpSeq:
    case OutputFormat::JpgSeq:
    case OutputFormat::TiffSeq: return false;
    default: return true;
  }
}

template <std::size_t N>
bool rate_refused(const std::filesystem::path& wav, const std::array<std::uint32_t, N>& supported) {
  // An unreadable or unrecognized file gives no rate and counts as not refused, so no resampling
  // is forced on it.
  auto rate = wav_sample_rate(wav);
  return rate && std::find(supported.begin(), supported.end(), *rate) == supported.end();
}

// `audio_path` must be set, as it is dereferenced for MPEG and FLV; `build_ffmpeg_args` checks
// that first.
void push_sound(std::vector<std::string>& args, const EncoderConfig& c) {
  const char* codec = "aac";
  const char* rate = "192k";
  switch (c.format) {
    case OutputFormat::Avi:
    case OutputFormat::Flv: codec = "libmp3lame"; break;
    case OutputFormat::Wmv: codec = "wmav2"; break;
    case OutputFormat::Mpeg: codec = "mp2"; break;
    case OutputFormat::ThreeGp: rate = "64k"; break;
    default: break;
  }
  push(args, {"-c:a", codec, "-b:a", rate});
  // Only the program's own fallback WAV can carry such rates.
  bool refused = (c.format == OutputFormat::Mpeg && rate_refused(*c.audio_path, kMp2Rates)) ||
                 (c.format == OutputFormat::Flv && rate_refused(*c.audio_path, kFlvMp3Rates));
  // A 96000 Hz WAV for an MPEG output, for example, is resampled to 44100 Hz.
  if (refused) push(args, {"-ar", kFallbackSampleRate});
}

}  // namespace

// Maps quality 1 to 100 onto 51 down to 14, where lower means better. Quality 50 gives -18.5 + 51
// = 32.5, rounded to 33; 0 is treated as 1 and gives 51.
int quality_q(std::uint8_t quality) {
  double q = clamp_quality(quality);
  double v = std::round(q / (-100.0) * 37.0 + 51.0);
  return static_cast<int>(std::clamp(v, 14.0, 51.0));
}

// The same idea for the "-qscale:v" encoders, from 31 down to 1: quality 50 gives -15 + 31 = 16.
int quality_s(std::uint8_t quality) {
  double q = clamp_quality(quality);
  double v = std::round(q / (-100.0) * 30.0 + 31.0);
  return static_cast<int>(std::max(v, 1.0));
}

std::string rate_text(double v) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc()) return fmt::format("{}", v);
  return std::string(buf, r.ptr);
}

std::string seconds_arg(double v) { return fmt::format("{:.6f}", v); }

std::string h264_level(std::uint32_t width, std::uint32_t height, double fps) {
  // Sides are rounded up to whole 16-pixel macroblocks. 1920x1080 is 120 x 68 = 8160; at 30 fps
  // that makes 244800 per second and level 4.1, at 60 fps 489600 and level 4.2.
  const std::uint64_t mb = ((std::uint64_t{width} + 15) / 16) * ((std::uint64_t{height} + 15) / 16);
  const double mbps = std::max(fps, 1.0) * static_cast<double>(mb);
  if (mb <= 8192 && mbps <= 245760) return "4.1";
  if (mb <= 8704 && mbps <= 522240) return "4.2";
  if (mb <= 22080 && mbps <= 589824) return "5.0";
  if (mb <= 36864 && mbps <= 983040) return "5.1";
  if (mb <= 36864 && mbps <= 2073600) return "5.2";
  // Must precede the rate checks below, which no longer look at the frame size. 8192x4320 has
  // 138240 macroblocks, passes this test, and at 30 fps gets 6.0 for its 4147200 per second.
  if (mb > 139264) return "6.2";
  if (mbps <= 4177920) return "6.0";
  if (mbps <= 8355840) return "6.1";
  return "6.2";
}

// An encoder name not listed here adds no arguments and keeps FFmpeg's default quality.
void h264_quality_args(std::vector<std::string>& args, std::string_view encoder, std::uint8_t quality) {
  const std::string q = std::to_string(quality_q(quality));
  if (encoder == "h264_qsv") push(args, {"-global_quality", q});
  else if (encoder == "h264_amf") push(args, {"-rc", "qvbr", "-qvbr_quality_level", q});
  else if (encoder == "h264_nvenc") push(args, {"-cq", q, "-gpu", "0"});
  else if (encoder == "libx264") push(args, {"-crf", q});
}

std::vector<std::string> build_ffmpeg_args(const EncoderConfig& c, bool software_only,
                                           const std::filesystem::path& ffmpeg_exe, HardwareEncoderState& hardware) {
  std::vector<std::string> a;
  a.reserve(64);
  // Raw video has no header, so pixel format, size and rate must be given before "-i". "-y"
  // matters because standard input carries frames and cannot answer an overwrite question.
  push(a, {"-y", "-loglevel", "warning", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
           fmt::format("{}x{}", c.width, c.height), "-r", rate_text(c.source_fps), "-i", "pipe:0"});
  if (c.audio_path) {
    // Placed before the sound's "-i", the offset and duration apply to that input and leave the
    // video alone.
    if (c.audio_offset_secs > 0) push(a, {"-ss", seconds_arg(c.audio_offset_secs)});
    if (c.audio_duration_secs && *c.audio_duration_secs > 0) push(a, {"-t", seconds_arg(*c.audio_duration_secs)});
    push(a, {"-i", path_text(*c.audio_path)});
  }
  // After the inputs, "-r" sets the output rate. Where it differs from `source_fps`, FFmpeg drops
  // or repeats frames to keep the duration.
  push(a, {"-r", rate_text(c.fps)});

  // Only the H.264 and HEVC outputs look at the hardware.
  auto hw = [&]() -> std::optional<HardwareEncoders> {
    // Skips detection entirely and makes `choose` end at the software entry.
    if (software_only) return std::nullopt;
    return hardware.encoders(ffmpeg_exe);
  };
  const std::string q = std::to_string(quality_q(c.quality));
  const std::string s = std::to_string(quality_s(c.quality));
  switch (c.format) {
    case OutputFormat::Mp4: {
      const bool h264_size = c.width <= kMaxH264Side && c.height <= kMaxH264Side;
      const auto& choice = h264_size ? choose(kH264List, hw(), hardware) : choose(kHevcList, hw(), hardware);
      std::string_view enc = push_h26x(a, choice, c.quality);
      if (!c.keep_alpha) {
        push(a, {"-pix_fmt", "yuv420p"});
        // Tests the encoder actually chosen, not the frame size: a frame wider than 4096 without
        // HEVC hardware is encoded by libx264 and needs the H.264 options. The "hvc1" tag is what
        // Apple players expect for HEVC in MP4.
        if (is_h264(enc)) push(a, {"-profile:v", "high", "-level", h264_level(c.width, c.height, c.fps)});
        else if (is_hevc(enc)) push(a, {"-tag:v", "hvc1"});
      }
      push(a, {"-movflags", "+faststart"});
      break;
    }
    case OutputFormat::Avi: push(a, {"-c:v", "mpeg4", "-qscale:v", s, "-pix_fmt", "yuv420p"}); break;
    case OutputFormat::AviAlpha: push(a, {"-c:v", "rawvideo", "-pix_fmt", "rgba"}); break;
    case OutputFormat::Mov: push(a, {"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le"}); break;
    case OutputFormat::Flv:
      // There is no size switch here, so the list yields H.264 encoders and the profile and level
      // below fit each of them.
      push_h26x(a, choose(kH264List, hw(), hardware), c.quality);
      push(a, {"-pix_fmt", "yuv420p", "-profile:v", "high", "-level", h264_level(c.width, c.height, c.fps)});
      break;
    case OutputFormat::Wmv: push(a, {"-c:v", "msmpeg4v3", "-qscale:v", s, "-pix_fmt", "yuv420p"}); break;
    case OutputFormat::Mkv:
      // With libvpx-vp9, "-b:v 0" is needed for "-crf" to mean constant quality; otherwise a
      // bitrate would cap it.
      push(a, {"-c:v", "libvpx-vp9", "-crf", q, "-b:v", "0", "-deadline", "good", "-cpu-used", "2", "-row-mt", "1"});
      if (!c.keep_alpha) push(a, {"-pix_fmt", "yuv420p"});
      break;
    case OutputFormat::Gif: push(a, {"-vf", kGifFilter, "-loop", "0"}); break;
    case OutputFormat::Mpeg: push(a, {"-c:v", "mpeg2video", "-qscale:v", s, "-pix_fmt", "yuv420p"}); break;
    case OutputFormat::ThreeGp:
      push(a, {"-c:v", "libx264", "-preset", "fast", "-crf", q, "-pix_fmt", "yuv420p", "-profile:v", "baseline", "-f",
               "3gp"});
      break;
    // These formats add no video codec options.
    case OutputFormat::PngSeq:
    case OutputFormat::BmpSeq:
    case OutputFormat::JpgSeq:
    case OutputFormat::TiffSeq:
    case OutputFormat::Mp3:
    case OutputFormat::Wav: break;
  }
  if (c.audio_path && has_sound_output(c.format)) push_sound(a, c);
  // Has to come last, since options placed after the output would not apply to it.
  a.push_back(path_text(c.output_path));
  return a;
}

std::optional<std::uint32_t> wav_sample_rate(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Assembles little-endian bytes one by one, so the result depends on neither the host's byte
  // order nor alignment.
  auto u32 = [](const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  };
  unsigned char head[12];
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return std::nullopt;
  // Walk the chunks to "fmt "; its sample rate follows the format tag and
  // the channel count.
  constexpr int kMaxChunks = 64;
  // The limit bounds the work on a malformed file, such as one made of many empty chunks.
  for (int i = 0; i < kMaxChunks; ++i) {
    unsigned char ch[8];
    if (!in.read(reinterpret_cast<char*>(ch), sizeof ch)) return std::nullopt;
    // The size excludes this 8-byte head. A chunk of 27 bytes is skipped by moving 28 bytes on.
    const std::uint32_t size = u32(ch + 4);
    if (std::memcmp(ch, "fmt ", 4) == 0) {
      unsigned char fmt_head[8];
      // A "fmt " chunk too short to contain the rate is rejected rather than reading into the next
      // chunk.
      if (size < sizeof fmt_head || !in.read(reinterpret_cast<char*>(fmt_head), sizeof fmt_head)) return std::nullopt;
      return u32(fmt_head + 4);
    }
    // Chunks are padded to an even size.
    in.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);
    // Seeking beyond the end need not fail by itself; the next chunk head then cannot be read, and
    // the function returns no rate.
    if (!in) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vorlux::media
