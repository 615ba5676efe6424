// Pixel work done on every rendered frame between the renderer and the
// encoder or image writer: the background colour, compositing transparent
// frames onto it, fitting the user's crop rectangle to the output frame,
// cropping and stretching to the encode size.
//
// Frame buffers are RGBA, 8 bits a channel, straight alpha, rows top first,
// exactly width × 4 bytes a row. Pure functions apart from flatten_alpha,
// which works in place, and crop_resize_into, which writes into the
// caller's buffer; none logs; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/records.h"

namespace vorlux::engine {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

// "#RRGGBB" (any number of leading '#', white space around it, digits in
// either case) to a colour; anything else gives none.
std::optional<Rgb> parse_hex_color(std::string_view text);

// Composites every pixel over `background` and makes it opaque. A buffer
// shorter than width × height × 4 is left alone.
void flatten_alpha(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, Rgb background);

// The crop rectangle, given in SWF pixels, in output pixels, adjusted to lie
// inside the output frame with even sides where the frame allows. None when
// there is no crop or the adjusted crop is the whole frame.
std::optional<CropConfig> output_crop_rect(const std::optional<CropConfig>& crop, std::uint32_t swf_width,
                                           std::uint32_t swf_height, std::uint32_t out_width,
                                           std::uint32_t out_height);

struct FrameBuffer {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The rectangle (adjusted like output_crop_rect's) cut out of the frame; a
// copy of the whole frame when it covers it. Rows that do not fit the input
// stay transparent black.
FrameBuffer crop_even(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                      const CropConfig& rect);

// Nearest-neighbour stretch with top-left alignment to target_width ×
// target_height × 4 bytes; source pixels missing from the input give 0.
std::vector<std::uint8_t> resize_nearest(std::span<const std::uint8_t> rgba, std::uint32_t src_width,
                                         std::uint32_t src_height, std::uint32_t target_width,
                                         std::uint32_t target_height);

// crop_even to `rect` (the whole frame when none) followed by resize_nearest
// to target_width x target_height, in one pass straight into `out`, which is
// resized to the target and keeps its buffer when that is large enough: the
// same bytes as the two steps, without their buffers.
void crop_resize_into(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                      const std::optional<CropConfig>& rect, std::uint32_t target_width, std::uint32_t target_height,
                      std::vector<std::uint8_t>& out);

// The rectangle adjustment shared by output_crop_rect and crop_even, against
// a frame of frame_width × frame_height (both above 0).
CropConfig adjust_crop_rect(CropConfig rect, std::uint32_t frame_width, std::uint32_t frame_height);

}  // namespace vorlux::engine
