// Watermarks: prepared once per conversion run for the size of the frames
// that will be encoded, then blended onto every frame, image watermark
// first, text mark second.
//
// Preparation runs on the run's thread and may fail (Pipeline errors, which
// end the run before its first frame); the prepared overlay is read-only
// afterwards and blending works in place without allocating.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/records.h"
#include "core/result.h"

namespace vorlux::engine {

struct WatermarkOverlay {
  std::vector<std::uint8_t> rgba;  // width × height × 4, straight alpha, rows top first
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t x = 0;  // left edge in frame pixels
  std::uint32_t y = 0;  // top edge in frame pixels
  float opacity = 0.0f;  // 0..1, multiplies every pixel's alpha
};

// Where a w × h watermark sits on a frame_w × frame_h frame: 10 pixels from
// the named corner (subtractions stop at 0), or centred (rounded down).
std::pair<std::uint32_t, std::uint32_t> watermark_placement(WatermarkPosition position, std::uint32_t w,
                                                            std::uint32_t h, std::uint32_t frame_w,
                                                            std::uint32_t frame_h);

// Decodes the image (PNG, JPEG or GIF, chosen by the file name's extension;
// a GIF gives its first frame), scales it by the configured scale, fits it
// inside the frame less a 10-pixel margin keeping its aspect ratio, and
// places it. Images above kMaxWatermarkPixels or kMaxWatermarkSide are
// refused before their pixels are allocated.
Result<WatermarkOverlay> load_image_watermark(const WatermarkConfig& config, std::uint32_t frame_width,
                                              std::uint32_t frame_height);

// Draws the overlay onto an RGBA frame of frame_width × frame_height (the
// span holds at least that many pixels); the part outside the frame is
// clipped and the frame's alpha never changes.
void blend_watermark(const WatermarkOverlay& overlay, std::span<std::uint8_t> frame, std::uint32_t frame_width,
                     std::uint32_t frame_height);

// The text mark: one line in a system font covering the text, filled with
// `color` and outlined with `outline_color`, on a transparent canvas placed
// like an image watermark.
Result<WatermarkOverlay> render_text_watermark(const TextWatermarkConfig& config, std::uint32_t frame_width,
                                               std::uint32_t frame_height);

inline constexpr std::uint32_t kMaxWatermarkSide = 16384;
inline constexpr std::uint64_t kMaxWatermarkPixels = 16'777'216;

}  // namespace vorlux::engine
