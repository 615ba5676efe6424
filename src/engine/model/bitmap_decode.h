// Decoders of the bitmap tags: image-file payloads (JPEG, PNG, TIFF) with an
// optional zlib alpha plane, and the zlib pixel data of lossless bitmaps.
//
// Both give straight (not premultiplied) 8-bit RGBA, rows top first, no row
// padding, or nothing when the data cannot be decoded. They never fail in
// any other way: an image whose pixel buffer would exceed kMaxBitmapBytes is
// refused before anything is allocated, and the codecs run with that limit.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorlux::engine {

using ByteSpan = std::span<const std::uint8_t>;

// The most one image may allocate, its RGBA buffer and the codec's own state.
inline constexpr std::size_t kMaxBitmapBytes = 536'870'912;

struct DecodedBitmap {
  std::vector<std::uint8_t> rgba;  // width * height * 4
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The image of DefineBits (after join_jpeg_tables), DefineBitsJPEG2, 3 or 4,
// chosen by its signature; GIF and unknown data give nothing. `alpha` is
// the zlib-compressed plane of DefineBitsJPEG3/4 (one byte per pixel), empty
// for the others; a plane that does not inflate or is too short is ignored.
std::optional<DecodedBitmap> decode_jpeg_alpha(ByteSpan image, ByteSpan alpha);

// Pixels of DefineBitsLossless (version 1) or DefineBitsLossless2 (version
// 2). `format` is BitmapFormat: 3 colour-mapped, 4 15-bit (version 1),
// 5 xRGB (version 1) or premultiplied ARGB (version 2).
std::optional<DecodedBitmap> decode_lossless_bitmap(std::uint8_t version, std::uint8_t format,
                                                    std::uint8_t color_table_size, std::uint16_t width,
                                                    std::uint16_t height, ByteSpan data);

// The JPEG stream of a DefineBits tag: the movie's JPEGTables without their
// end-of-image marker followed by the tag's image without its start marker.
// Empty tables give the image unchanged.
std::vector<std::uint8_t> join_jpeg_tables(ByteSpan tables, ByteSpan image);

// Removes every FF D9 FF D8 marker pair that stands before the frame header
// of a JPEG stream (authoring tools write one at the start, or between a
// tables block and the image), so the decoder sees one stream. Data that is
// not laid out as JPEG markers is returned unchanged.
std::vector<std::uint8_t> remove_inner_jpeg_markers(ByteSpan jpeg);

// Inflates one zlib stream, keeping at most `keep_max` bytes of its output
// (the rest is inflated and checked, then dropped). False when the stream is
// damaged or ends early; `out` then holds what came out before the fault.
bool inflate_zlib(ByteSpan compressed, std::size_t keep_max, std::vector<std::uint8_t>& out);

}  // namespace vorlux::engine
