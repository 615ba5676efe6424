// In-process decoder of the two screen-video codecs of embedded movie video
// (codec 3, ScreenVideo; codec 6, ScreenVideo 2).
//
// Input is the video data of one VideoFrame tag: a leading frame-type byte
// (1 in the high nibble marks a key frame), then the screen-video packet:
// a 4-bit block-width code and a 12-bit width, a 4-bit block-height code and
// a 12-bit height (version 2 adds a flags byte), then per block a big-endian
// 16-bit size (0: block unchanged) and zlib data. Blocks run from the bottom
// left, row by row to the top right; pixels within a block likewise from its
// bottom row up. Version 1 blocks hold BGR pixels; version 2 blocks start
// with a format byte (BGR or the 15/7-bit hybrid with the default palette,
// diff rows against the last key frame, zlib priming from the key frame's
// block) that the published format defines.
//
// Output: 8-bit RGBA, rows top first. A key frame starts from transparent
// black, any other frame from the previous picture; every pixel a block sets
// is opaque.
//
// One decoder per video stream, used by one thread; it keeps what version 2
// needs of the last key frame. Movable, not copyable.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <memory>
#include <vector>

struct z_stream_s;

namespace vorlux::engine {

struct ScreenVideoSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class ScreenVideoDecoder {
 public:
  static constexpr std::uint8_t kCodecScreenVideo = 3;
  static constexpr std::uint8_t kCodecScreenVideo2 = 6;

  // `codec` is the stream's codec id: 6 decodes version 2, anything else
  // version 1.
  explicit ScreenVideoDecoder(std::uint8_t codec);
  ScreenVideoDecoder(ScreenVideoDecoder&&) noexcept = default;
  ScreenVideoDecoder& operator=(ScreenVideoDecoder&&) noexcept = default;

  // Decodes one frame into `rgba` (resized to width × height × 4). `previous`
  // is the stream's last picture (may be empty) and must not alias `rgba`;
  // only its first width × height × 4 bytes are used. Returns the picture's
  // size, or none after one warning when the data is too short, the size is
  // 0, the frame uses a feature this decoder lacks, or memory runs out.
  // Data that ends early is no failure: blocks it does not reach keep their
  // pixels.
  std::optional<ScreenVideoSize> decode(std::span<const std::uint8_t> data,
                                        std::span<const std::uint8_t> previous,
                                        std::vector<std::uint8_t>& rgba);

  // Forgets the last key frame (a restart of the stream).
  void reset();

 private:
  struct Grid;
  void decode_v1_block(const Grid& g, std::span<const std::uint8_t> block, std::uint32_t col,
                       std::uint32_t row, std::vector<std::uint8_t>& rgba);
  void decode_v2_block(const Grid& g, std::span<const std::uint8_t> block, std::uint32_t col,
                       std::uint32_t row, bool key, std::vector<std::uint8_t>& rgba);
  // Inflates `in` into scratch_, primed with `dictionary` when not empty;
  // returns the number of bytes produced.
  std::size_t inflate_block(std::span<const std::uint8_t> in, std::span<const std::uint8_t> dictionary);

  struct InflateEnd {
    void operator()(z_stream_s* zs) const;
  };
  bool version2_;
  std::unique_ptr<z_stream_s, InflateEnd> zs_;  // made on first use, reused
  std::vector<std::uint8_t> scratch_;

  // Version 2: the last key frame's picture and each block's inflated bytes.
  bool has_key_ = false;
  std::uint32_t key_width_ = 0, key_height_ = 0, key_bw_ = 0, key_bh_ = 0;
  std::vector<std::uint8_t> key_rgba_;
  std::vector<std::vector<std::uint8_t>> key_blocks_;
};

}  // namespace vorlux::engine
