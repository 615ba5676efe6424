// DefineBitsLossless and DefineBitsLossless2 pixel data.
#include <algorithm>

#include "engine/model/bitmap_decode.h"
#include "engine/model/image_codecs.h"

namespace vorlux::engine {
namespace {

// The format numbers of the tag. Format 4 is decoded for version 1 only; other combinations leave
// the bitmap zeroed.
constexpr std::uint8_t kColorMapped = 3;
constexpr std::uint8_t kRgb15 = 4;
constexpr std::uint8_t kRgb32 = 5;

// A colour table longer than the data paints the whole bitmap this grey.
constexpr std::uint8_t kShortTableGrey = 200;

// Rounds a row up to a multiple of four bytes: 5 gives 8, and 8 stays 8.
std::size_t padded_row(std::size_t bytes) { return (bytes + 3) & ~std::size_t{3}; }

// How many inflated bytes the format can use; the rest is dropped.
std::size_t bytes_used(std::uint8_t version, std::uint8_t format, std::size_t table_entries, std::size_t w,
                       std::size_t h) {
  // Table entries are RGB in version 1 and RGBA in version 2. A version 1 table of 4 entries with
  // a 5 by 2 image uses 4 * 3 + 8 * 2 = 28 bytes.
  const std::size_t entry = version == 1 ? 3 : 4;
  if (format == kColorMapped) return table_entries * entry + padded_row(w) * h;
  if (format == kRgb15 && version == 1) return padded_row(w * 2) * h;
  if (format == kRgb32) return w * h * 4;
  return 1;  // enough to tell empty data from data
}

void fill(std::vector<std::uint8_t>& rgba, std::uint8_t grey) {
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = rgba[i + 1] = rgba[i + 2] = grey;
    rgba[i + 3] = 255;
  }
}

void decode_color_mapped(const std::vector<std::uint8_t>& data, std::size_t entries, std::size_t entry_size,
                         DecodedBitmap& bmp) {
  const std::size_t table_bytes = entries * entry_size;
  if (data.size() < table_bytes) {
    fill(bmp.rgba, kShortTableGrey);
    return;
  }
  // Version 2 tables hold premultiplied colours.
  std::vector<std::uint8_t> table(entries * 4, 255);
  // The table starts filled with 255, so three-byte entries keep an opaque alpha.
  for (std::size_t e = 0; e < entries; ++e) std::copy_n(&data[e * entry_size], entry_size, &table[e * 4]);
  if (entry_size == 4) unpremultiply_rgba(table);

  const std::size_t w = bmp.width;
  const std::size_t row = padded_row(w);
  for (std::size_t y = 0; y < bmp.height; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      // Pixel rows start right after the table and are padded, whereas the output rows are not;
      // hence row here and w below.
      const std::size_t at = table_bytes + y * row + x;
      // When the data ends early, the remaining pixels stay zero, that is, transparent.
      if (at >= data.size()) return;
      const std::size_t index = data[at];
      // An index beyond the table leaves its pixel transparent and goes on with the next.
      if (index >= entries) continue;
      std::copy_n(&table[index * 4], 4, &bmp.rgba[(y * w + x) * 4]);
    }
  }
}

void decode_rgb15(const std::vector<std::uint8_t>& data, DecodedBitmap& bmp) {
  const std::size_t w = bmp.width;
  const std::size_t row = padded_row(w * 2);
  // Repeats the top bits in the low ones so the full range is reached: 31 gives 248 | 7 = 255, and
  // 16 gives 128 | 4 = 132.
  auto expand = [](unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); };
  for (std::size_t y = 0; y < bmp.height; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t at = y * row + x * 2;
      if (at + 1 >= data.size()) return;
      // The high byte comes first; its top bit is not used.
      const unsigned v = (unsigned{data[at]} << 8) | data[at + 1];
      std::uint8_t* px = &bmp.rgba[(y * w + x) * 4];
      px[0] = expand((v >> 10) & 0x1F);
      px[1] = expand((v >> 5) & 0x1F);
      px[2] = expand(v & 0x1F);
      px[3] = 255;
    }
  }
}

// Four bytes per pixel: a pad byte (version 1) or premultiplied alpha
// (version 2), then red, green, blue.
void decode_rgb32(const std::vector<std::uint8_t>& data, bool with_alpha, DecodedBitmap& bmp) {
  // Whole pixels present in both buffers; those past the end of the data stay zeroed.
  const std::size_t pixels = std::min(bmp.rgba.size(), data.size()) / 4;
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint8_t* src = &data[p * 4];
    std::uint8_t* px = &bmp.rgba[p * 4];
    px[0] = src[1];
    px[1] = src[2];
    px[2] = src[3];
    px[3] = with_alpha ? src[0] : 255;
  }
  if (with_alpha) unpremultiply_rgba(std::span(bmp.rgba).first(pixels * 4));
}

}  // namespace

std::optional<DecodedBitmap> decode_lossless_bitmap(std::uint8_t version, std::uint8_t format,
                                                    std::uint8_t color_table_size, std::uint16_t width,
                                                    std::uint16_t height, ByteSpan compressed) {
  if (version != 1 && version != 2) return std::nullopt;
  // Refused before anything is inflated or allocated.
  if (!bitmap_size_allowed(width, height)) return std::nullopt;
  // The tag stores the table size less one, so 255 means 256 entries.
  const std::size_t entries = std::size_t{color_table_size} + 1;
  std::vector<std::uint8_t> data;
  // A damaged stream counts as empty, even if part of it came out.
  if (!inflate_zlib(compressed, bytes_used(version, format, entries, width, height), data)) data.clear();
  // Version 2 goes on without data: a colour-mapped bitmap becomes grey through the short-table
  // case, and the others stay transparent.
  if (version == 1 && data.empty()) return std::nullopt;

  DecodedBitmap bmp;
  if (!allocate_rgba(bmp, width, height)) return std::nullopt;
  try {
    if (format == kColorMapped) {
      decode_color_mapped(data, entries, version == 1 ? 3 : 4, bmp);
    } else if (format == kRgb15 && version == 1) {
      decode_rgb15(data, bmp);
    } else if (format == kRgb32) {
      decode_rgb32(data, version == 2, bmp);
    }
  } catch (const std::bad_alloc&) {
    // The colour table is allocated while decoding, and running out of memory there must also end
    // as "nothing".
    return std::nullopt;
  }
  return bmp;
}

}  // namespace vorlux::engine
