// What a conversion run settles before it renders anything: the output size,
// the two frame rates, the frame range and the default output file path.
//
// Pure functions of the movie's header values and the job's settings; any
// thread. Errors are of kind Encoder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/records.h"
#include "core/result.h"

namespace vorlux::pipeline {

inline constexpr const char* kLogTargetPipeline = "vorlux_lib::engine::pipeline";

// Accepted output sizes, both ends inclusive.
inline constexpr std::uint32_t kMinOutputSide = 16;
inline constexpr std::uint32_t kMaxOutputWidth = 7680;
inline constexpr std::uint32_t kMaxOutputHeight = 4320;

// The largest output of a format that has a cap, with the name its messages
// use.
struct FormatSizeCap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string_view display_name;
};
std::optional<FormatSizeCap> format_size_cap(OutputFormat format);

struct OutputSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const OutputSize&) const = default;
};

// The settings' width and height, each falling back to the movie's; checked
// against the accepted range and the format's cap. A movie over the cap with
// neither side set is scaled down to fit (even sides, at least 16) and an
// info line says so; a size the user set that is over the cap is an error.
// Odd sizes stay odd.
Result<OutputSize> resolve_output_size(std::uint32_t swf_width, std::uint32_t swf_height,
                                       const ConvertSettings& settings);

// folder / "<stem>.<extension of the format>".
std::filesystem::path default_output_path(const std::filesystem::path& folder, std::string_view stem,
                                          OutputFormat format);

// The rate FFmpeg reads the frames at (the movie's, or 30 when the movie's is
// not a positive finite number) and the rate it writes.
inline constexpr double kFallbackSourceFps = 30.0;
inline constexpr double kMinOutputFps = 1.0;
inline constexpr double kMaxOutputFps = 240.0;

struct FrameRates {
  double source_fps = 0.0;
  double fps = 0.0;
  bool operator==(const FrameRates&) const = default;
};

// Encoder "Invalid output FPS: {}" when the output rate is not finite or
// outside 1-240.
Result<FrameRates> resolve_frame_rates(double swf_fps, const ConvertSettings& settings);

// Frames [start, end) of a movie of `total` frames; start is clamped to the
// movie and end to [start, total].
struct FrameRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t count() const { return end - start; }
  bool operator==(const FrameRange&) const = default;
};
FrameRange resolve_frame_range(std::uint32_t total, const ConvertSettings& settings);

// A rate as messages print it: "0.5", "241" (no fraction when whole, never an
// exponent), "NaN", "inf", "-inf".
std::string fps_text(double fps);

}  // namespace vorlux::pipeline
