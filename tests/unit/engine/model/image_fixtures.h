// Small image files made in memory by the same libraries the decoders use,
// for pixel-exact comparisons. Test code: failures abort the test.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vorlux::test {

using Bytes = std::vector<std::uint8_t>;

// `pixels` holds `components` bytes per pixel (1 grey, 3 RGB, 4 CMYK as
// Adobe stores it: 255 is no ink).
Bytes encode_jpeg(std::span<const std::uint8_t> pixels, int width, int height, int components);
// DefineBits form: the tables alone, and the image without tables.
void encode_jpeg_split(std::span<const std::uint8_t> rgb, int width, int height, Bytes& tables, Bytes& image);
// Decodes with libjpeg's plain RGB output, for comparison.
Bytes reference_jpeg_rgb(std::span<const std::uint8_t> jpeg, int& width, int& height);

// PNG of the given libpng colour type and bit depth; `pixels` in that layout
// (16-bit samples big-endian). `palette`/`trns` for palette images.
Bytes encode_png(std::span<const std::uint8_t> pixels, int width, int height, int color_type, int bit_depth,
                 std::span<const std::uint8_t> palette_rgb = {}, std::span<const std::uint8_t> trns = {});

// TIFF of 8-bit samples; `extra` is the EXTRASAMPLE_ kind of a 4th sample
// (or -1 for none); `samples` 1 (grey) or 3/4 (RGB/RGBA).
Bytes encode_tiff(std::span<const std::uint8_t> pixels, int width, int height, int samples, int extra);

Bytes zlib_compress(std::span<const std::uint8_t> data);

}  // namespace vorlux::test
