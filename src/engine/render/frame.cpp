/*
 * Fills RGBA frames with a background colour and stretches bitmaps over them. A new frame is an
 * empty one passed through the in-place fill, and the stretch begins from such a frame, so a pixel
 * it skips already holds the background. Nothing is kept between calls.
 */
#include <algorithm>
#include <cstring>

#include "engine/cpu/raster.h"
#include "engine/render/frame.h"
#include "engine/render/frame_renderer.h"
#include "engine/render/pixel_block.h"

namespace vorlux::render {

void fill_background_frame(RgbaFrame& frame, std::uint32_t width, std::uint32_t height, PackedColor background) {
  // Widening before the multiplication keeps the product from wrapping at 32 bits.
  const std::size_t pixels = std::size_t(width) * height;
  frame.rgba.resize(pixels * 4);
  frame.width = width;
  frame.height = height;
  frame.timestamp = 0.0;
  frame.frame_index = 0;
  const std::uint8_t px[4] = {std::uint8_t(background), std::uint8_t(background >> 8),
                              std::uint8_t(background >> 16), std::uint8_t(background >> 24)};
  if (pixels == 0) return;
  // Stores only: no read of what the frame held.
  if (px[0] == px[1] && px[0] == px[2] && px[0] == px[3]) {
    std::memset(frame.rgba.data(), px[0], pixels * 4);
  } else {
    PixelBlock(px).fill(frame.rgba.data(), pixels);
  }
}

RgbaFrame make_background_frame(std::uint32_t width, std::uint32_t height, PackedColor background) {
  RgbaFrame frame;
  fill_background_frame(frame, width, height, background);
  return frame;
}

RgbaFrame scale_bitmap(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                       std::uint32_t src_width, std::uint32_t src_height, PackedColor background) {
  RgbaFrame frame = make_background_frame(width, height, background);
  // A zero width needs no test here, since the inner loop, which divides by it, then never runs.
  if (src_width == 0 || src_height == 0 || height == 0 || rgba.empty()) return frame;
  const std::uint64_t len = rgba.size();
  std::uint8_t* out = frame.rgba.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    // The quotient stays below src_height because y is below height: row 5 of 6 over 4 source rows
    // gives 20 / 6 = 3.
    const std::uint64_t sy = std::uint64_t(y) * src_height / height;
    const std::uint64_t row = sy * src_width;
    std::uint8_t* dst = out + std::size_t(y) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint64_t sx = std::uint64_t(x) * src_width / width;
      const std::uint64_t at = (row + sx) * 4;
      // The buffer may be shorter than its stated size, so each texel is checked whole before it
      // is read.
      if (at + 4 > len) continue;
      // Each texel over the background, as items are drawn over it.
      const std::uint8_t* t = rgba.data() + at;
      std::uint8_t* px = dst + std::size_t(x) * 4;
      if (t[3] == 255) {
        std::memcpy(px, t, 4);
      } else if (t[3] != 0) {
        blend_pixel(px, t[0], t[1], t[2], t[3]);
      }
    }
  }
  return frame;
}

}  // namespace vorlux::render
