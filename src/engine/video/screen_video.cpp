/*
 * Turns screen-video packets into RGBA pictures. decode() reads the header into a Grid, fills the
 * output with transparent black or the previous picture, then walks the size-prefixed blocks and
 * hands each one to the version 1 or version 2 routine. Both inflate through inflate_block() into
 * the shared scratch_ buffer, which holds one block at a time, and write pixels straight into the
 * output. For version 2, a key frame also leaves its picture and its inflated blocks behind, and
 * later frames draw on them as long as their geometry is the same.
 */
#include "engine/video/screen_video.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include <zlib.h>

#include "core/log.h"

namespace vorlux::engine {
namespace {

constexpr const char* kLog = "vorlux_lib::engine::video_decoder";

constexpr std::size_t kFrameTypeBytes = 1;
constexpr std::size_t kPacketHeaderBytes = 4;  // two 4+12-bit fields
constexpr std::uint8_t kKeyFrameType = 1;
constexpr std::uint32_t kBlockUnit = 16;
// The largest 4-bit size code, 15, gives (15 + 1) * 16 = 256 pixels, so this bounds a block's
// inflated size.
constexpr std::uint32_t kMaxBlockSide = 256;

// Version 2 packet flags.
constexpr std::uint8_t kHasPaletteInfo = 0x01;
constexpr std::uint8_t kHasIFrameImage = 0x02;
// Version 2 block format byte.
constexpr std::uint8_t kPrimePrevious = 0x01;
constexpr std::uint8_t kPrimeCurrent = 0x02;
constexpr std::uint8_t kHasDiff = 0x04;
// The depth sits in bits 3 and 4 of the format byte: 0x14 gives (0x14 >> 3) & 3 = 2, hybrid, and
// its bit 0x04 also announces diff rows.
constexpr int kDepthShift = 3;
constexpr std::uint8_t kDepthMask = 0x03;
constexpr std::uint8_t kDepthBgr = 0;
constexpr std::uint8_t kDepthHybrid = 2;
constexpr std::uint8_t kHybridColour15 = 0x80;

// The format's default palette for 15/7-bit hybrid blocks, 0xRRGGBB.
constexpr std::array<std::uint32_t, 128> kDefaultPalette = {
    0x000000, 0x333333, 0x666666, 0x999999, 0xCCCCCC, 0xFFFFFF, 0x330000, 0x660000, 0x990000,
    0xCC0000, 0xFF0000, 0x003300, 0x006600, 0x009900, 0x00CC00, 0x00FF00, 0x000033, 0x000066,
    0x000099, 0x0000CC, 0x0000FF, 0x333300, 0x666600, 0x999900, 0xCCCC00, 0xFFFF00, 0x003333,
    0x006666, 0x009999, 0x00CCCC, 0x00FFFF, 0x330033, 0x660066, 0x990099, 0xCC00CC, 0xFF00FF,
    0xFFFF33, 0xFFFF66, 0xFFFF99, 0xFFFFCC, 0xFF33FF, 0xFF66FF, 0xFF99FF, 0xFFCCFF, 0x33FFFF,
    0x66FFFF, 0x99FFFF, 0xCCFFFF, 0xCCCC33, 0xCCCC66, 0xCCCC99, 0xCCCCFF, 0xCC33CC, 0xCC66CC,
    0xCC99CC, 0xCCFFCC, 0x33CCCC, 0x66CCCC, 0x99CCCC, 0xFFCCCC, 0x999933, 0x999966, 0x9999CC,
    0x9999FF, 0x993399, 0x996699, 0x99CC99, 0x99FF99, 0x339999, 0x669999, 0xCC9999, 0xFF9999,
    0x666633, 0x666699, 0x6666CC, 0x6666FF, 0x663366, 0x669966, 0x66CC66, 0x66FF66, 0x336666,
    0x996666, 0xCC6666, 0xFF6666, 0x333366, 0x333399, 0x3333CC, 0x3333FF, 0x336633, 0x339933,
    0x33CC33, 0x33FF33, 0x663333, 0x993333, 0xCC3333, 0xFF3333, 0x003366, 0x336600, 0x660033,
    0x006633, 0x330066, 0x663300, 0x336699, 0x669933, 0x993366, 0x339966, 0x663399, 0x996633,
    0x6699CC, 0x99CC66, 0xCC6699, 0x66CC99, 0x9966CC, 0xCC9966, 0x99CCFF, 0xCCFF99, 0xFF99CC,
    0x99FFCC, 0xCC99FF, 0xFFCC99, 0x111111, 0x222222, 0x444444, 0x555555, 0xAAAAAA, 0xBBBBBB,
    0xDDDDDD, 0xEEEEEE,
};

// Repeats the top bits in the low ones so that the full range is reached: 31 gives 248 | 7 = 255,
// and 16 gives 128 | 4 = 132.
inline std::uint8_t expand5(unsigned c5) { return static_cast<std::uint8_t>((c5 << 3) | (c5 >> 2)); }

// `off` is a byte offset, and the caller must keep off + 3 inside the buffer; nothing is checked
// here.
inline void put(std::vector<std::uint8_t>& rgba, std::size_t off, std::uint8_t r, std::uint8_t g,
                std::uint8_t b) {
  rgba[off] = r;
  rgba[off + 1] = g;
  rgba[off + 2] = b;
  rgba[off + 3] = 255;
}

}  // namespace

// Geometry of one packet.
struct ScreenVideoDecoder::Grid {
  std::uint32_t width, height, bw, bh, cols, rows;
  std::uint32_t block_x(std::uint32_t col) const { return col * bw; }
  // The last column may be narrower: with width 100 and bw 32, column 3 is min(32, 100 - 96) = 4
  // pixels wide. `col` must be below cols, or the unsigned subtraction wraps.
  std::uint32_t block_w(std::uint32_t col) const { return std::min(bw, width - col * bw); }
  std::uint32_t block_h(std::uint32_t row) const { return std::min(bh, height - row * bh); }
  // Image row of the block's k-th stored row (stored rows run bottom-up).
  std::uint32_t image_y(std::uint32_t row, std::uint32_t k) const { return height - 1 - row * bh - k; }
};

ScreenVideoDecoder::ScreenVideoDecoder(std::uint8_t codec) : version2_(codec == kCodecScreenVideo2) {}

// inflateEnd releases zlib's inner state and must come before the delete. It needs an initialised
// stream, so zs_ may hold no other kind.
void ScreenVideoDecoder::InflateEnd::operator()(z_stream_s* zs) const {
  inflateEnd(zs);
  delete zs;
}

// With has_key_ false, diff and primed blocks are refused until the next key frame. The old key
// picture stays allocated but is not read.
void ScreenVideoDecoder::reset() {
  has_key_ = false;
  key_blocks_.clear();
}

// One z_stream serves all blocks and is reset for each, so no history passes between blocks except
// through `dictionary`. Output stops at the size of scratch_, which decode() must have set before.
std::size_t ScreenVideoDecoder::inflate_block(std::span<const std::uint8_t> in,
                                              std::span<const std::uint8_t> dictionary) {
  const bool primed = !dictionary.empty();
  // A primed block continues a stream whose header came before the priming
  // data: inflate it raw, with the priming data as history.
  const int window_bits = primed ? -MAX_WBITS : MAX_WBITS;
  if (!zs_) {
    // The stream starts zeroed, so zlib uses its default allocators. It moves into zs_ only after
    // inflateInit2 succeeds, because the deleter there calls inflateEnd; until then a plain
    // unique_ptr frees it.
    auto zs = std::make_unique<z_stream>();
    if (inflateInit2(zs.get(), window_bits) != Z_OK) return 0;
    zs_.reset(zs.release());
  } else if (inflateReset2(zs_.get(), window_bits) != Z_OK) {
    // The reset also sets the window bits again, since a zlib-wrapped block may follow a raw one
    // or the reverse.
    return 0;
  }
  z_stream& z = *zs_;
  // A raw stream takes its dictionary before any input. A zlib-wrapped one would accept it only
  // after its header had asked for it.
  if (primed && inflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK) return 0;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = scratch_.data();
  z.avail_out = static_cast<uInt>(scratch_.size());
  // Whatever comes out before an error or the end of the input is used.
  (void)inflate(&z, Z_FINISH);
  // avail_out counts the bytes left unwritten, so the difference is what came out, 0 included.
  return scratch_.size() - z.avail_out;
}

void ScreenVideoDecoder::decode_v1_block(const Grid& g, std::span<const std::uint8_t> block,
                                         std::uint32_t col, std::uint32_t row,
                                         std::vector<std::uint8_t>& rgba) {
  const std::uint32_t w = g.block_w(col), h = g.block_h(row), x0 = g.block_x(col);
  const std::size_t got = inflate_block(block, {});
  const std::uint8_t* src = scratch_.data();
  std::size_t pos = 0;
  for (std::uint32_t k = 0; k < h; ++k) {
    // Stored row k is counted up from the bottom: with height 100 and bh 32, block row 1 has its
    // row 0 on image row 100 - 1 - 32 = 67.
    const std::size_t line = (static_cast<std::size_t>(g.image_y(row, k)) * g.width + x0) * 4;
    for (std::uint32_t x = 0; x < w; ++x, pos += 3) {
      // A block that inflates short stops here, and its remaining pixels keep what decode() put
      // there.
      if (pos + 3 > got) return;
      put(rgba, line + x * 4u, src[pos + 2], src[pos + 1], src[pos]);
    }
  }
}

// Takes the format byte, then the optional diff range, then the key frame's rows, and inflates
// last. A block refused with a warning returns early and leaves the other blocks of the frame
// unaffected.
void ScreenVideoDecoder::decode_v2_block(const Grid& g, std::span<const std::uint8_t> block,
                                         std::uint32_t col, std::uint32_t row, bool key,
                                         std::vector<std::uint8_t>& rgba) {
  const std::uint32_t w = g.block_w(col), h = g.block_h(row), x0 = g.block_x(col);
  const std::size_t index = static_cast<std::size_t>(row) * g.cols + col;
  // The block has at least this byte, because decode() skips blocks of size 0.
  const std::uint8_t format = block[0];
  const std::uint8_t depth = (format >> kDepthShift) & kDepthMask;
  std::size_t q = 1;
  if (depth != kDepthBgr && depth != kDepthHybrid) {
    VX_LOG_WARN(kLog, "[VideoDecoder] ScreenVideo V2 block {}x{}: unknown colour depth {}", col, row, depth);
    return;
  }
  if ((format & kPrimeCurrent) != 0) {
    VX_LOG_WARN(kLog, "[VideoDecoder] ScreenVideo V2 block {}x{}: priming from the current frame is not supported",
                col, row);
    return;
  }
  // Offsets and block numbers are reused on the key frame's data, so picture size and block size
  // must both match. It is false within a key frame, which therefore cannot use diff rows or
  // priming.
  const bool key_usable = has_key_ && !key && key_width_ == g.width && key_height_ == g.height &&
                          key_bw_ == g.bw && key_bh_ == g.bh;
  std::uint32_t start = 0, rows = h;
  if ((format & kHasDiff) != 0) {
    if (block.size() < q + 2) return;
    start = block[q];
    rows = block[q + 1];
    q += 2;
    // Keeping start + rows within the block's height keeps every written row inside this block.
    // Both come from single bytes, so the sum cannot overflow.
    if (start + rows > h || !key_usable) {
      VX_LOG_WARN(kLog, "[VideoDecoder] ScreenVideo V2 block {}x{}: diff rows without a matching key frame", col,
                  row);
      return;
    }
    // The rows outside the diff are those of the key frame.
    for (std::uint32_t k = 0; k < h; ++k) {
      // All rows are copied, and the diff rows are overwritten below: with h 32, start 4 and rows
      // 3, stored rows 4 to 6 are replaced. The offset fits both pictures because key_usable
      // proved equal sizes.
      const std::size_t off = (static_cast<std::size_t>(g.image_y(row, k)) * g.width + x0) * 4;
      std::memcpy(rgba.data() + off, key_rgba_.data() + off, static_cast<std::size_t>(w) * 4);
    }
  }
  std::span<const std::uint8_t> dictionary;
  if ((format & kPrimePrevious) != 0) {
    // An empty entry means that the key frame brought no usable data for this block, so there is
    // no history to inflate against.
    if (!key_usable || index >= key_blocks_.size() || key_blocks_[index].empty()) {
      VX_LOG_WARN(kLog, "[VideoDecoder] ScreenVideo V2 block {}x{}: no key-frame block to prime from", col, row);
      return;
    }
    dictionary = key_blocks_[index];
  }
  // q is 1 after the format byte alone, or 3 when the two diff bytes followed it.
  const std::size_t got = inflate_block(block.subspan(q), dictionary);
  // Keeps the inflated bytes, not the pixels, because later blocks are primed with the former. It
  // has to happen before the next block overwrites scratch_.
  if (key && index < key_blocks_.size()) key_blocks_[index].assign(scratch_.begin(), scratch_.begin() + got);

  const std::uint8_t* src = scratch_.data();
  std::size_t pos = 0;
  for (std::uint32_t k = 0; k < rows; ++k) {
    const std::size_t line = (static_cast<std::size_t>(g.image_y(row, start + k)) * g.width + x0) * 4;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t off = line + x * 4u;
      if (depth == kDepthBgr) {
        if (pos + 3 > got) return;
        put(rgba, off, src[pos + 2], src[pos + 1], src[pos]);
        pos += 3;
      } else if (pos < got && (src[pos] & kHybridColour15) != 0) {
        if (pos + 2 > got) return;
        // Hybrid pixels take one or two bytes, told apart by the top bit of the first. The bytes
        // 0xFC 0x00 give 0x7C00 after the mask, so red is 31, expanded to 255, and green and blue
        // are 0.
        const unsigned c = ((src[pos] << 8) | src[pos + 1]) & 0x7FFF;
        put(rgba, off, expand5(c >> 10), expand5((c >> 5) & 0x1F), expand5(c & 0x1F));
        pos += 2;
      } else {
        // The end of the data also lands here, since the test above fails once pos reaches got.
        if (pos >= got) return;
        // The top bit is clear in this branch, so the index is at most 127 and fits the 128-entry
        // table.
        const std::uint32_t c = kDefaultPalette[src[pos]];
        put(rgba, off, static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
            static_cast<std::uint8_t>(c));
        pos += 1;
      }
    }
  }
}

// Refusals come before any block is read; after that a picture is returned, even if the data ends
// early or single blocks fail.
std::optional<ScreenVideoSize> ScreenVideoDecoder::decode(std::span<const std::uint8_t> data,
                                                          std::span<const std::uint8_t> previous,
                                                          std::vector<std::uint8_t>& rgba) {
  // Five bytes for version 1 and six for version 2, so p[4] below exists whenever it is read.
  const std::size_t header = kFrameTypeBytes + kPacketHeaderBytes + (version2_ ? 1 : 0);
  if (data.size() < header) {
    VX_LOG_WARN(kLog, "[VideoDecoder] ScreenVideo data too short: {} bytes", data.size());
    return std::nullopt;
  }
  const bool key = (data[0] >> 4) == kKeyFrameType;
  const std::uint8_t* p = data.data() + kFrameTypeBytes;
  Grid g{};
  // The bytes 0x11 0x40 give a block width of (1 + 1) * 16 = 32 and a picture width of 0x140 =
  // 320.
  g.bw = ((p[0] >> 4) + 1u) * kBlockUnit;
  g.width = ((p[0] & 0x0Fu) << 8) | p[1];
  g.bh = ((p[2] >> 4) + 1u) * kBlockUnit;
  g.height = ((p[2] & 0x0Fu) << 8) | p[3];
  if (g.width == 0 || g.height == 0) {
    VX_LOG_WARN(kLog, "[VideoDecoder] Invalid video dimensions: {}x{}", g.width, g.height);
    return std::nullopt;
  }
  // Rounds up so that a partial block counts: height 240 with bh 32 gives (240 + 31) / 32 = 8
  // rows, the top one 16 pixels high.
  g.cols = (g.width + g.bw - 1) / g.bw;
  g.rows = (g.height + g.bh - 1) / g.bh;
  if (version2_) {
    const std::uint8_t flags = p[4];
    // Returning here leaves both `rgba` and the stored key frame untouched.
    if ((flags & (kHasPaletteInfo | kHasIFrameImage)) != 0) {
      VX_LOG_WARN(kLog, "[VideoDecoder] ScreenVideo V2 frame with a custom palette or an I-frame image is not supported");
      return std::nullopt;
    }
  }
  VX_LOG_INFO(kLog, "[VideoDecoder] ScreenVideo V{}: {}x{}, block={}x{}, grid={}x{}, keyframe={}, data={} bytes",
              version2_ ? 2 : 1, g.width, g.height, g.bw, g.bh, g.cols, g.rows, key, data.size());

  // The 12-bit sides limit this to 4095 * 4095 * 4 = 67,076,100 bytes.
  const std::size_t need = static_cast<std::size_t>(g.width) * g.height * 4;
  try {
    rgba.assign(need, 0);
    // 256 * 256 * 3 = 196,608 bytes hold the largest block at three bytes per pixel, the widest
    // form either version uses.
    scratch_.resize(static_cast<std::size_t>(kMaxBlockSide) * kMaxBlockSide * 3);
    if (version2_ && key) {
      // Inner buffers keep their capacity from one key frame to the next.
      key_blocks_.resize(static_cast<std::size_t>(g.cols) * g.rows);
      for (auto& b : key_blocks_) b.clear();
      // The old key picture no longer belongs to the cleared blocks, so it stays unusable until
      // the new one is stored at the end.
      has_key_ = false;
    }
  } catch (const std::bad_alloc&) {
    VX_LOG_WARN(kLog, "[VideoDecoder] ScreenVideo frame {}x{} does not fit in memory", g.width, g.height);
    return std::nullopt;
  }
  // The smaller size limits the copy; whatever a short previous picture does not cover stays
  // transparent black.
  if (!key && !previous.empty()) std::memcpy(rgba.data(), previous.data(), std::min(previous.size(), need));

  // Blocks the data does not reach keep their pixels.
  std::size_t pos = header;
  bool more = true;
  for (std::uint32_t row = 0; row < g.rows && more; ++row) {
    for (std::uint32_t col = 0; col < g.cols && more; ++col) {
      if (pos + 2 > data.size()) {
        more = false;
        break;
      }
      const std::size_t size = (static_cast<std::size_t>(data[pos]) << 8) | data[pos + 1];
      pos += 2;
      if (size == 0) continue;
      // A block cut off by the end of the data is not decoded in part; it ends the walk, and the
      // picture so far is returned.
      if (pos + size > data.size()) {
        more = false;
        break;
      }
      const auto block = data.subspan(pos, size);
      // Moves on before decoding, so a block that is given up halfway does not shift the start of
      // the next.
      pos += size;
      if (version2_) {
        decode_v2_block(g, block, col, row, key, rgba);
      } else {
        decode_v1_block(g, block, col, row, rgba);
      }
    }
  }
  if (version2_ && key) {
    try {
      // Copied only after all blocks are drawn, so diff rows later see the finished key picture.
      // If memory runs out, the picture is still returned, but has_key_ stays false and later
      // blocks that need the key frame are refused.
      key_rgba_.assign(rgba.begin(), rgba.end());
    } catch (const std::bad_alloc&) {
      return ScreenVideoSize{g.width, g.height};
    }
    has_key_ = true;
    key_width_ = g.width;
    key_height_ = g.height;
    key_bw_ = g.bw;
    key_bh_ = g.bh;
  }
  return ScreenVideoSize{g.width, g.height};
}

}  // namespace vorlux::engine
