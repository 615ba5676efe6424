// The FFmpeg command line of one video or animated-GIF encode.
//
// `build_ffmpeg_args` turns an `EncoderConfig` into the argument list (the
// program name not included), one element per argument, nothing quoted. It
// keeps no state; for H.264 and HEVC outputs it reads the hardware-encoder
// record and the vendor-disable flags of a `HardwareEncoderState`, running the
// detection on the first call that is not software-only. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "engine/media/hardware_encoders.h"

namespace vorlux::media {

// One encode, filled by the conversion run and owned by the encoder.
struct EncoderConfig {
  std::uint32_t width = 0;   // even
  std::uint32_t height = 0;  // even
  double source_fps = 0;     // rate at which FFmpeg reads the raw frames
  double fps = 0;            // output rate
  bool keep_alpha = false;
  VideoCodec codec = VideoCodec::H264;  // for the run's log only
  OutputFormat format = OutputFormat::Mp4;
  std::uint8_t quality = 0;  // percent; 0 counts as 1, above 100 as 100
  std::optional<std::filesystem::path> audio_path;  // WAV to mux, if any
  double audio_offset_secs = 0;
  std::optional<double> audio_duration_secs;
  std::filesystem::path output_path;
};

std::vector<std::string> build_ffmpeg_args(const EncoderConfig& config, bool software_only,
                                           const std::filesystem::path& ffmpeg_exe,
                                           HardwareEncoderState& hardware = hardware_state());

// The H.264 level for the encode size and output rate, "4.1" to "6.2".
std::string h264_level(std::uint32_t width, std::uint32_t height, double fps);
// Appends the quality arguments of an H.264 encoder.
void h264_quality_args(std::vector<std::string>& args, std::string_view encoder, std::uint8_t quality);

// The 51-step quality value (crf, cq, global quality): 14 to 51.
int quality_q(std::uint8_t quality);
// The 31-step quality value (qscale): 1 to 31.
int quality_s(std::uint8_t quality);

// Shortest decimal text that reads back as the same double, no exponent.
std::string rate_text(double v);
// Exactly six digits after the decimal point.
std::string seconds_arg(double v);

// The sample rate in a WAV file's format chunk; none when the file cannot be
// read or is not a WAV file.
std::optional<std::uint32_t> wav_sample_rate(const std::filesystem::path& path);

}  // namespace vorlux::media
