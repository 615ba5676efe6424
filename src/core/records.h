// The records and enumerations that travel between the back end, the job
// list and the user interface. Plain values: copy them freely, any thread.
// Their JSON forms live in core/record_json.h.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlux {

// The output formats, in the order the format list shows them.
enum class OutputFormat : std::uint8_t {
  Mp4,
  Avi,
  AviAlpha,
  Mov,
  Flv,
  Wmv,
  Mkv,
  Gif,
  PngSeq,
  BmpSeq,
  JpgSeq,
  TiffSeq,
  Mp3,
  Wav,
  Mpeg,
  ThreeGp,
};

inline constexpr std::array<OutputFormat, 16> kOutputFormats = {
    OutputFormat::Mp4,    OutputFormat::Avi,    OutputFormat::AviAlpha, OutputFormat::Mov,
    OutputFormat::Flv,    OutputFormat::Wmv,    OutputFormat::Mkv,      OutputFormat::Gif,
    OutputFormat::PngSeq, OutputFormat::BmpSeq, OutputFormat::JpgSeq,   OutputFormat::TiffSeq,
    OutputFormat::Mp3,    OutputFormat::Wav,    OutputFormat::Mpeg,     OutputFormat::ThreeGp,
};

// "mp4", "avi_alpha", "3gp", ...: the name used in JSON both ways.
std::string_view output_format_name(OutputFormat f);
// The extension of output files, without the dot: "mp4", "avi", "png", "mpg".
std::string_view output_format_extension(OutputFormat f);
// PNG, BMP, JPEG and TIFF sequences: a folder of numbered frames.
bool is_image_sequence(OutputFormat f);
// The output names that the job list hands out, in the order it tries them:
// n = 0 gives "<stem>.<ext>", n = 1, 2, ... "<stem>_<n>.<ext>"; an image
// sequence's folder is "<stem>_<ext>", then "<stem>_<ext>_<n>".
std::filesystem::path numbered_output_path(const std::filesystem::path& folder, std::string_view stem,
                                           OutputFormat format, std::uint64_t n);
// The text of the format list: "MP4 (H.264)", "Animated GIF", ...
std::string_view output_format_display_name(OutputFormat f);
// Exact, case-sensitive match of a JSON name.
std::optional<OutputFormat> output_format_from_name(std::string_view name);
// All JSON names, in kOutputFormats order.
std::span<const std::string_view> output_format_names();

enum class VideoCodec : std::uint8_t { H264, Hevc, Vp9, ProRes, Xvid };

inline constexpr std::array<VideoCodec, 5> kVideoCodecs = {
    VideoCodec::H264, VideoCodec::Hevc, VideoCodec::Vp9, VideoCodec::ProRes, VideoCodec::Xvid};

// "h264", "hevc", "vp9", "prores", "xvid".
std::string_view video_codec_name(VideoCodec c);
// What log lines print: "H264", "HEVC", "VP9", "ProRes", "Xvid".
std::string_view video_codec_diagnostic_name(VideoCodec c);
std::optional<VideoCodec> video_codec_from_name(std::string_view name);
std::span<const std::string_view> video_codec_names();

enum class WatermarkPosition : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight, Center };

inline constexpr std::array<WatermarkPosition, 5> kWatermarkPositions = {
    WatermarkPosition::TopLeft, WatermarkPosition::TopRight, WatermarkPosition::BottomLeft,
    WatermarkPosition::BottomRight, WatermarkPosition::Center};

// "top_left", "top_right", "bottom_left", "bottom_right", "center".
std::string_view watermark_position_name(WatermarkPosition p);
std::optional<WatermarkPosition> watermark_position_from_name(std::string_view name);
std::span<const std::string_view> watermark_position_names();

enum class JobStatus : std::uint8_t { Pending, Running, Paused, Completed, Failed, Cancelled };

// "Pending", "Running", ...: capitalised, unlike every other enumeration name.
std::string_view job_status_name(JobStatus s);
// A job is active while Running or Paused.
constexpr bool job_status_is_active(JobStatus s) {
  return s == JobStatus::Running || s == JobStatus::Paused;
}

// An image watermark. opacity is meant to be 0..1 and scale 0.05..1; the
// conversion enforces that, the records do not.
struct WatermarkConfig {
  std::filesystem::path image_path;
  WatermarkPosition position = WatermarkPosition::TopLeft;
  float opacity = 0.0f;
  float scale = 0.0f;
  bool operator==(const WatermarkConfig&) const = default;
};

inline constexpr std::string_view kDefaultTextWatermarkColor = "#FF3333";
inline constexpr std::string_view kDefaultTextWatermarkOutline = "#FFFFFF";

// A text mark drawn over every frame.
struct TextWatermarkConfig {
  std::string text;
  WatermarkPosition position = WatermarkPosition::TopLeft;
  float opacity = 0.0f;
  std::uint32_t font_size = 0;
  std::string color{kDefaultTextWatermarkColor};
  std::string outline_color{kDefaultTextWatermarkOutline};
  bool operator==(const TextWatermarkConfig&) const = default;
};

// A crop rectangle in stage pixels.
struct CropConfig {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const CropConfig&) const = default;
};

// "CropConfig { x: 8, y: 0, width: 624, height: 352 }".
std::string crop_debug_text(const CropConfig& c);
// "None", or "Some(" the rectangle's text ")".
std::string crop_debug_text(const std::optional<CropConfig>& c);

// One job's output settings. Absent optionals mean "follow the movie or the
// format"; nothing here is range-checked (the conversion checks meaning).
// The frame range is 0-based with an exclusive end.
struct ConvertSettings {
  OutputFormat output_format = OutputFormat::Mp4;
  std::optional<VideoCodec> video_codec;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<double> fps;
  std::uint8_t quality = 0;
  std::optional<std::uint32_t> start_frame;
  std::optional<std::uint32_t> end_frame;
  std::optional<WatermarkConfig> watermark;
  std::optional<CropConfig> crop;
  bool alpha_channel = false;
  std::optional<std::filesystem::path> output_dir;
  std::optional<std::string> background_color;  // "#RRGGBB"
  bool export_audio_sidecar = false;
  std::optional<TextWatermarkConfig> text_watermark;
  bool operator==(const ConvertSettings&) const = default;
};

// The header facts of one SWF file as the user interface shows them and
// every job carries them. Built by the SWF reader.
struct SwfInfo {
  std::string id;
  std::filesystem::path file_path;
  std::string file_name;
  std::uint64_t file_size = 0;
  std::uint32_t width = 0;   // stage pixels
  std::uint32_t height = 0;  // stage pixels
  double fps = 0.0;
  std::uint32_t total_frames = 0;
  std::uint8_t version = 0;
  bool has_audio = false;
  double duration_secs = 0.0;
  bool operator==(const SwfInfo&) const = default;
};

}  // namespace vorlux
