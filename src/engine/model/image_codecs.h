// The image-file codecs behind decode_jpeg_alpha, one per file format. Each
// takes a whole file in memory and gives straight RGBA or nothing; each runs
// its library with kMaxBitmapBytes as its allocation limit and checks
// width * height * 4 against it before the pixel buffer is allocated.
// Library warnings are dropped; errors become "nothing". Any thread.
#pragma once

#include <optional>

#include "engine/model/bitmap_decode.h"

namespace vorlux::engine {

std::optional<DecodedBitmap> decode_jpeg_file(ByteSpan data);
std::optional<DecodedBitmap> decode_png_file(ByteSpan data);
std::optional<DecodedBitmap> decode_tiff_file(ByteSpan data);

// True when width * height * 4 bytes fit within kMaxBitmapBytes.
constexpr bool bitmap_size_allowed(std::uint64_t width, std::uint64_t height) {
  return width <= kMaxBitmapBytes && height <= kMaxBitmapBytes && width * height * 4 <= kMaxBitmapBytes;
}

// A zeroed buffer of width * height * 4 bytes, or false when the size is over
// the limit or the memory cannot be had.
bool allocate_rgba(DecodedBitmap& out, std::uint32_t width, std::uint32_t height);

// Turns premultiplied colour values into straight ones, pixel by pixel.
void unpremultiply_rgba(std::span<std::uint8_t> rgba);

}  // namespace vorlux::engine
