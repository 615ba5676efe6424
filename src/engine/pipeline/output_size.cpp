/*
 * Settles a run's size, rates, frame range and default path from the movie's header values and the
 * job's settings, with no state kept between calls. Each resolver takes the setting when there is
 * one and the movie's value otherwise. A size or rate out of bounds comes back as an error quoting
 * the values, while a frame range is clamped and cannot fail. Only a size taken wholly from the
 * movie is shrunk to its format's cap.
 */
#include "engine/pipeline/output_size.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>

#include "core/log.h"

namespace vorlux::pipeline {
namespace {

struct CapRow {
  OutputFormat format;
  FormatSizeCap cap;
};

// A format without a row has no cap of its own. Keep the 7 equal to the number of rows: missing
// rows would be zeroed, and such a row could match the format of value 0 and cap it at 0x0.
constexpr std::array<CapRow, 7> kCaps = {{
    {OutputFormat::Avi, {1920, 1080, "AVI (MPEG-4)"}},
    {OutputFormat::AviAlpha, {3840, 2160, "AVI with Alpha (RGBA)"}},
    {OutputFormat::Flv, {1920, 1080, "FLV"}},
    {OutputFormat::Wmv, {1920, 1080, "WMV"}},
    {OutputFormat::Gif, {1920, 1080, "Animated GIF"}},
    {OutputFormat::Mpeg, {1920, 1080, "MPEG (DVD)"}},
    {OutputFormat::ThreeGp, {1280, 720, "3GP (Mobile)"}},
}};

// floor(side x factor), made even, at least the smallest side.
std::uint32_t scaled_side(std::uint32_t side, double factor) {
  auto v = static_cast<std::uint32_t>(std::floor(static_cast<double>(side) * factor));
  v &= ~std::uint32_t{1};
  return v <= kMinOutputSide ? kMinOutputSide : v;
}

}  // namespace

std::optional<FormatSizeCap> format_size_cap(OutputFormat format) {
  for (const auto& row : kCaps) {
    if (row.format == format) return row.cap;
  }
  return std::nullopt;
}

Result<OutputSize> resolve_output_size(std::uint32_t swf_width, std::uint32_t swf_height,
                                       const ConvertSettings& settings) {
  const std::uint32_t width = settings.width.value_or(swf_width);
  const std::uint32_t height = settings.height.value_or(swf_height);
  // This runs before the cap, so a movie 8000 pixels wide is an error and is never scaled down.
  if (width < kMinOutputSide || width > kMaxOutputWidth || height < kMinOutputSide ||
      height > kMaxOutputHeight) {
    return AppError::encoder(fmt::format("Output resolution {}x{} is outside the supported range {}x{} to {}x{}",
                                         width, height, kMinOutputSide, kMinOutputSide, kMaxOutputWidth,
                                         kMaxOutputHeight));
  }
  const auto cap = format_size_cap(settings.output_format);
  if (!cap || (width <= cap->width && height <= cap->height)) return OutputSize{width, height};
  // One set side is enough to refuse: width 640 for a movie 2160 high fails for FLV, whose cap is
  // 1080 high.
  if (settings.width || settings.height) {
    return AppError::encoder(fmt::format("{} supports output up to {}x{}; requested {}x{}", cap->display_name,
                                         cap->width, cap->height, width, height));
  }
  // Both sides are the movie's here, so both are at least 16 and the
  // divisions are safe.
  const double factor = std::min(static_cast<double>(cap->width) / width, static_cast<double>(cap->height) / height);
  // One factor serves both sides to keep the proportions: 3840x1002 to FLV takes min(0.5, 1.07...)
  // = 0.5, and 501 is made even, giving 1920x500.
  const OutputSize scaled{scaled_side(width, factor), scaled_side(height, factor)};
  VX_LOG_INFO(kLogTargetPipeline, "[Video Pipeline] Original {}x{} exceeds {} limit; using {}x{}", width, height,
              cap->display_name, scaled.width, scaled.height);
  return scaled;
}

std::filesystem::path default_output_path(const std::filesystem::path& folder, std::string_view stem,
                                          OutputFormat format) {
  return folder / fmt::format("{}.{}", stem, output_format_extension(format));
}

std::string fps_text(double fps) {
  if (std::isnan(fps)) return "NaN";
  if (std::isinf(fps)) return fps < 0 ? "-inf" : "inf";
  // Shortest digits that read back to the same value, never in exponent
  // form; the longest fixed form of a double is a little over 300 digits.
  std::array<char, 400> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), fps, std::chars_format::fixed);
  if (ec != std::errc{}) return fmt::format("{}", fps);
  return std::string(buf.data(), end);
}

Result<FrameRates> resolve_frame_rates(double swf_fps, const ConvertSettings& settings) {
  FrameRates r;
  r.source_fps = std::isfinite(swf_fps) && swf_fps > 0.0 ? swf_fps : kFallbackSourceFps;
  r.fps = settings.fps.value_or(r.source_fps);
  // NaN compares false with both bounds, so it needs the isfinite test to be refused.
  if (!std::isfinite(r.fps) || r.fps < kMinOutputFps || r.fps > kMaxOutputFps) {
    return AppError::encoder(fmt::format("Invalid output FPS: {}", fps_text(r.fps)));
  }
  return r;
}

FrameRange resolve_frame_range(std::uint32_t total, const ConvertSettings& settings) {
  FrameRange r;
  r.start = settings.start_frame ? std::min(*settings.start_frame, total) : 0;
  // Raising end to start keeps count() from wrapping: with 100 frames, start 150 and end 20 both
  // become 100, an empty range.
  r.end = settings.end_frame ? std::max(std::min(*settings.end_frame, total), r.start) : total;
  return r;
}

}  // namespace vorlux::pipeline
