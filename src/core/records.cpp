/*
 * Turns the shared enumerations into fixed texts and back, and builds output names and the crop
 * text for diagnostics. Going from value to text is an index into a constant table by the
 * enumerator's number; going back scans the same name table, so each name written is also a name
 * accepted. Job statuses have the forward direction alone. The name functions return views of
 * string literals, which stay valid for the whole run, and no function here keeps state.
 */
#include "core/records.h"

#include <fmt/format.h>

namespace vorlux {
namespace {

// Every table below is indexed by its enumeration's value.

constexpr std::array<std::string_view, kOutputFormats.size()> kFormatNames = {
    "mp4",     "avi",     "avi_alpha", "mov",      "flv", "wmv", "mkv",  "gif",
    "png_seq", "bmp_seq", "jpg_seq",   "tiff_seq", "mp3", "wav", "mpeg", "3gp"};

// The extension does not identify a format: Avi and AviAlpha share "avi". It can also differ from
// the JSON name, as for Mpeg: "mpeg" against "mpg".
struct FormatRow {
  std::string_view extension, display;
};

// Rows must stand in the order of OutputFormat. Too many rows fail to compile, but a forgotten one
// leaves empty views at the end and shifts the rows after the gap.
constexpr std::array<FormatRow, kOutputFormats.size()> kFormatRows = {{
    {"mp4", "MP4 (H.264)"},
    {"avi", "AVI (Xvid)"},
    {"avi", "AVI with Alpha (RGBA)"},
    {"mov", "MOV (ProRes)"},
    {"flv", "FLV"},
    {"wmv", "WMV"},
    {"mkv", "MKV (VP9)"},
    {"gif", "Animated GIF"},
    {"png", "PNG Sequence"},
    {"bmp", "BMP Sequence"},
    {"jpg", "JPG Sequence"},
    {"tiff", "TIFF Sequence"},
    {"mp3", "MP3 (Audio)"},
    {"wav", "WAV (Audio)"},
    {"mpg", "MPEG (DVD)"},
    {"3gp", "3GP (Mobile)"},
}};

constexpr std::array<std::string_view, kVideoCodecs.size()> kCodecNames = {"h264", "hevc", "vp9", "prores",
                                                                           "xvid"};
constexpr std::array<std::string_view, kVideoCodecs.size()> kCodecDiagnostic = {"H264", "HEVC", "VP9", "ProRes",
                                                                                "Xvid"};
constexpr std::array<std::string_view, kWatermarkPositions.size()> kPositionNames = {
    "top_left", "top_right", "bottom_left", "bottom_right", "center"};
// The size is written by hand because JobStatus has no array of its values to count. A new status
// needs a name here and a larger size, or its lookup reads past the table.
constexpr std::array<std::string_view, 6> kStatusNames = {"Pending",   "Running", "Paused",
                                                          "Completed", "Failed",  "Cancelled"};

// Relies on names[i] belonging to values[i]. Comparison is exact, so "MP4" or an empty name finds
// nothing and gives none.
template <class E, std::size_t N, class Names>
std::optional<E> from_name(const std::array<E, N>& values, const Names& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return values[i];
  }
  return std::nullopt;
}

}  // namespace

// The cast is not range-checked, so the value must be a declared enumerator.
std::string_view output_format_name(OutputFormat f) { return kFormatNames[static_cast<std::size_t>(f)]; }
std::string_view output_format_extension(OutputFormat f) {
  return kFormatRows[static_cast<std::size_t>(f)].extension;
}
bool is_image_sequence(OutputFormat f) {
  return f == OutputFormat::PngSeq || f == OutputFormat::BmpSeq || f == OutputFormat::JpgSeq ||
         f == OutputFormat::TiffSeq;
}
std::filesystem::path numbered_output_path(const std::filesystem::path& folder, std::string_view stem,
                                           OutputFormat format, std::uint64_t n) {
  const std::string_view ext = output_format_extension(format);
  const bool sequence = is_image_sequence(format);
  // Stem "clip" gives "clip.mp4" for Mp4 and "clip_png" for PngSeq; with n = 2 these become
  // "clip_2.mp4" and "clip_png_2".
  if (n == 0) return folder / (sequence ? fmt::format("{}_{}", stem, ext) : fmt::format("{}.{}", stem, ext));
  return folder / (sequence ? fmt::format("{}_{}_{}", stem, ext, n) : fmt::format("{}_{}.{}", stem, n, ext));
}
std::string_view output_format_display_name(OutputFormat f) {
  return kFormatRows[static_cast<std::size_t>(f)].display;
}
std::optional<OutputFormat> output_format_from_name(std::string_view name) {
  return from_name(kOutputFormats, kFormatNames, name);
}
std::span<const std::string_view> output_format_names() { return kFormatNames; }

std::string_view video_codec_name(VideoCodec c) { return kCodecNames[static_cast<std::size_t>(c)]; }
std::string_view video_codec_diagnostic_name(VideoCodec c) {
  return kCodecDiagnostic[static_cast<std::size_t>(c)];
}
std::optional<VideoCodec> video_codec_from_name(std::string_view name) {
  return from_name(kVideoCodecs, kCodecNames, name);
}
std::span<const std::string_view> video_codec_names() { return kCodecNames; }

std::string_view watermark_position_name(WatermarkPosition p) {
  return kPositionNames[static_cast<std::size_t>(p)];
}
std::optional<WatermarkPosition> watermark_position_from_name(std::string_view name) {
  return from_name(kWatermarkPositions, kPositionNames, name);
}
std::span<const std::string_view> watermark_position_names() { return kPositionNames; }

std::string_view job_status_name(JobStatus s) { return kStatusNames[static_cast<std::size_t>(s)]; }

std::string crop_debug_text(const CropConfig& c) {
  // Doubled braces are fmt's escape for one literal brace.
  return fmt::format("CropConfig {{ x: {}, y: {}, width: {}, height: {} }}", c.x, c.y, c.width, c.height);
}

std::string crop_debug_text(const std::optional<CropConfig>& c) {
  if (!c) return "None";
  return "Some(" + crop_debug_text(*c) + ")";
}

}  // namespace vorlux
