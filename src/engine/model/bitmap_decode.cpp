/*
 * Decodes a JPEG, PNG or TIFF image with an optional zlib-packed alpha plane into RGBA.
 * `decode_jpeg_alpha` picks the decoder by the leading bytes; JPEG data first passes through
 * `remove_inner_jpeg_markers`, and the plane unpacked by `inflate_zlib` then replaces the decoded
 * alpha. Allocating a bitmap, undoing premultiplied alpha and joining split JPEG tables are steps
 * that stand on their own, and nothing here keeps state between calls.
 */
#include "engine/model/bitmap_decode.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <array>
#include <new>

#include "engine/model/image_codecs.h"

namespace vorlux::engine {
namespace {

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kTem = 0x01;

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<std::uint8_t, 4> kTiffLittle = {'I', 'I', 0x2A, 0x00};
constexpr std::array<std::uint8_t, 4> kTiffBig = {'M', 'M', 0x00, 0x2A};

template <std::size_t N>
bool starts_with(ByteSpan data, const std::array<std::uint8_t, N>& sig) {
  return data.size() >= N && std::equal(sig.begin(), sig.end(), data.begin());
}

bool marker_at(ByteSpan d, std::size_t i, std::uint8_t m) {
  // An index past the end gives false, so callers may look ahead, for instance at `i + 4`, without
  // checking the size first.
  return i + 1 < d.size() && d[i] == kMarker && d[i + 1] == m;
}

bool eoi_soi_at(ByteSpan d, std::size_t i) { return marker_at(d, i, kEoi) && marker_at(d, i + 2, kSoi); }

// Frame headers (SOF0..SOF15) are C0..CF except DHT (C4), JPG (C8), DAC (CC).
bool is_frame_header(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// These markers have no length field; reading one after them would take the following bytes for a
// segment size.
bool is_standalone(std::uint8_t m) { return (m >= 0xD0 && m <= 0xD7) || m == kTem; }

bool looks_like_jpeg(ByteSpan d) { return d.size() >= 3 && d[0] == kMarker && d[1] == kSoi && d[2] == kMarker; }

}  // namespace

bool allocate_rgba(DecodedBitmap& out, std::uint32_t width, std::uint32_t height) {
  // The size is checked before the multiplication below, and width and height are set only after
  // the allocation, so a failed call leaves their old values.
  if (!bitmap_size_allowed(width, height)) return false;
  try {
    out.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  out.width = width;
  out.height = height;
  return true;
}

void unpremultiply_rgba(std::span<std::uint8_t> rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      // Adding `a / 2` rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 = 128. A
      // colour above its alpha would pass 255, hence the `min`; alpha 0 would divide by zero and
      // gives black.
      rgba[i + c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (rgba[i + c] * 255u + a / 2) / a));
    }
  }
}

// Keeps at most `keep_max` bytes but inflates to the end of the stream, so true means that all of
// it was intact, not just the kept part.
bool inflate_zlib(ByteSpan compressed, std::size_t keep_max, std::vector<std::uint8_t>& out) {
  out.clear();
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  constexpr std::size_t kChunk = 64 * 1024;
  std::array<std::uint8_t, kChunk> scratch;
  zs.next_in = const_cast<Bytef*>(compressed.data());
  bool ok = false;
  std::size_t left_in = compressed.size();
  try {
    for (;;) {
      if (zs.avail_in == 0 && left_in > 0) {
        // `avail_in` holds 32 bits, so larger input is handed over in slices; `inflate` advances
        // `next_in` itself, up to the next slice.
        const std::size_t take = std::min<std::size_t>(left_in, UINT32_MAX);
        zs.avail_in = static_cast<uInt>(take);
        left_in -= take;
      }
      // Cannot wrap, since `out` never grows by more than `room`. With `keep_max` 100000 the first
      // round offers 65536 bytes, and after a full round the next offers 34464; once the limit is
      // reached, output goes to `scratch` and is dropped.
      const std::size_t room = keep_max - out.size();
      const std::size_t before = out.size();
      Bytef* dst;
      std::size_t avail;
      if (room > 0) {
        avail = std::min(room, kChunk);
        out.resize(before + avail);
        dst = out.data() + before;
      } else {
        avail = kChunk;
        dst = scratch.data();
      }
      zs.next_out = dst;
      zs.avail_out = static_cast<uInt>(avail);
      const int rc = inflate(&zs, Z_NO_FLUSH);
      const std::size_t produced = avail - zs.avail_out;
      if (room > 0) out.resize(before + produced);
      if (rc == Z_STREAM_END) {
        ok = true;
        break;
      }
      if (rc != Z_OK) break;  // damaged, or Z_BUF_ERROR: the input ended early
      if (produced == 0 && zs.avail_in == 0 && left_in == 0) break;
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  inflateEnd(&zs);
  return ok;
}

std::vector<std::uint8_t> join_jpeg_tables(ByteSpan tables, ByteSpan image) {
  if (tables.empty()) return {image.begin(), image.end()};
  // Leaves one start and one end marker: tables FFD8 T FFD9 and image FFD8 I FFD9 become FFD8 T I
  // FFD9.
  if (tables.size() >= 2 && marker_at(tables, tables.size() - 2, kEoi)) tables = tables.first(tables.size() - 2);
  if (marker_at(image, 0, kSoi)) image = image.subspan(2);
  std::vector<std::uint8_t> out;
  out.reserve(tables.size() + image.size());
  out.insert(out.end(), tables.begin(), tables.end());
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

std::vector<std::uint8_t> remove_inner_jpeg_markers(ByteSpan d) {
  std::size_t i = 0;
  // A leading EOI-SOI pair goes; when no start marker would remain, only the
  // EOI goes.
  while (eoi_soi_at(d, i)) {
    // For FFD9 FFD8 FFE0 no start marker follows the pair, so only FFD9 goes and `i` stops at
    // FFD8. For FFD9 FFD8 FFD8 all four bytes of the pair go.
    if (!marker_at(d, i + 4, kSoi) && !eoi_soi_at(d, i + 4)) {
      i += 2;
      break;
    }
    i += 4;
  }
  std::vector<std::uint8_t> out;
  out.reserve(d.size() - i);
  auto copy = [&](std::size_t from, std::size_t n) {
    if (n == 0) return;
    const std::size_t at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, d.data() + from, n);
  };
  if (!marker_at(d, i, kSoi)) {
    copy(i, d.size() - i);
    return out;
  }
  copy(i, 2);
  i += 2;
  while (i < d.size()) {
    if (d[i] != kMarker || i + 1 >= d.size()) break;
    const std::uint8_t m = d[i + 1];
    if (m == kMarker) {  // fill byte
      // Only one byte is consumed, because the second FF may itself begin the real marker.
      copy(i, 1);
      i += 1;
    } else if (eoi_soi_at(d, i)) {
      i += 4;
    } else if (is_frame_header(m) || m == kSos || m == kEoi) {
      break;  // from here on the stream stays as it is
    } else if (is_standalone(m)) {
      copy(i, 2);
      i += 2;
    } else {
      if (i + 3 >= d.size()) break;
      // The length is big-endian and counts its own two bytes, so less than 2 is malformed. Bytes
      // 00 10 mean 16, or 18 bytes copied with the marker.
      const std::size_t len = (std::size_t{d[i + 2]} << 8) | d[i + 3];
      if (len < 2 || i + 2 + len > d.size()) break;
      copy(i, 2 + len);
      i += 2 + len;
    }
  }
  // Every `break` above leaves `i` at the first byte not yet handled, so the tail is copied
  // unchanged.
  copy(i, d.size() - i);
  return out;
}

std::optional<DecodedBitmap> decode_jpeg_alpha(ByteSpan image, ByteSpan alpha) {
  std::optional<DecodedBitmap> bmp;
  // A leading EOI-SOI pair is accepted too, since the clean-up below brings a start marker to the
  // front.
  if (marker_at(image, 0, kSoi) || eoi_soi_at(image, 0)) {
    std::vector<std::uint8_t> jpeg;
    try {
      jpeg = remove_inner_jpeg_markers(image);
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
    if (looks_like_jpeg(jpeg)) bmp = decode_jpeg_file(jpeg);
  } else if (starts_with(image, kPngSignature)) {
    bmp = decode_png_file(image);
  } else if (starts_with(image, kTiffLittle) || starts_with(image, kTiffBig)) {
    bmp = decode_tiff_file(image);
  }
  if (!bmp) return std::nullopt;

  const std::size_t pixels = static_cast<std::size_t>(bmp->width) * bmp->height;
  if (!alpha.empty() && pixels > 0) {
    std::vector<std::uint8_t> plane;
    // The plane is used whole or not at all: if it is damaged or too short, the decoder's own
    // alpha stays. Surplus bytes are cut off by the `pixels` limit.
    if (inflate_zlib(alpha, pixels, plane) && plane.size() >= pixels) {
      for (std::size_t p = 0; p < pixels; ++p) bmp->rgba[p * 4 + 3] = plane[p];
    }
  }
  return bmp;
}

}  // namespace vorlux::engine
