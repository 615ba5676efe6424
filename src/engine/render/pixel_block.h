// Runs of one RGBA8 pixel written a block at a time: the rasteriser's solid
// spans and the background of every frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vorlux::render {

// Sixteen copies of one pixel. fill() writes exactly the `pixels` pixels at
// `out`, in stores of whole blocks and, for the rest, of parts of one that
// may overlap (the block repeats every pixel, so any pixel-aligned part is
// the same bytes).
struct PixelBlock {
  static constexpr std::size_t kBytes = 64;
  std::uint8_t bytes[kBytes];

  explicit PixelBlock(const std::uint8_t* px) {
    for (std::size_t i = 0; i < kBytes; i += 4) std::memcpy(bytes + i, px, 4);
  }

  void fill(std::uint8_t* out, std::size_t pixels) const {
    const std::size_t n = pixels * 4;
    if (n >= kBytes) {
      for (std::size_t at = 0; at + kBytes <= n; at += kBytes) std::memcpy(out + at, bytes, kBytes);
      std::memcpy(out + n - kBytes, bytes, kBytes);
    } else if (n >= 16) {
      std::memcpy(out, bytes, 16);
      std::memcpy(out + n - 16, bytes, 16);
      if (n > 32) {
        std::memcpy(out + 16, bytes, 16);
        std::memcpy(out + n - 32, bytes, 16);
      }
    } else if (n >= 8) {
      std::memcpy(out, bytes, 8);
      std::memcpy(out + n - 8, bytes, 8);
    } else if (n == 4) {
      std::memcpy(out, bytes, 4);
    }
  }
};

}  // namespace vorlux::render
