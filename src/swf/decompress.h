// First step of reading a SWF file: the 8-byte header, the body inflated as
// the signature says, and the frame rectangle, frame rate and frame count.
//
// decompress_swf() is a pure function; the result owns its buffer, and the
// tag parser's spans point into that buffer (keep the SwfBuffer alive while
// they are used; moving it keeps them valid).
#pragma once

#include <cstdint>
#include <vector>

#include "core/result.h"
#include "swf/byte_reader.h"
#include "swf/types.h"

namespace vorlux::swf {

enum class Compression : std::uint8_t { None, Zlib, Lzma };

// Decompressed bodies stop growing here; what was inflated so far is kept.
inline constexpr std::size_t kMaxDecompressedBytes = std::size_t{1} << 30;

struct SwfBuffer {
  Compression compression = Compression::None;
  std::uint8_t version = 0;
  std::uint32_t uncompressed_length = 0;  // as the header declares it
  Rect frame_size;
  std::uint16_t frame_rate = 0;  // unsigned 8.8 fixed point
  std::uint16_t num_frames = 0;
  // The body after the 8-byte file header: frame rectangle, rate, count, tags.
  std::vector<std::uint8_t> data;
  std::size_t tags_offset = 0;  // where the first tag header starts in data

  Bytes tag_bytes() const { return Bytes(data).subspan(tags_offset); }
};

// The reader's errors are SwfParse errors whose text is the reader's own:
// "failed to fill whole buffer" (data end inside the header fields),
// "Invalid data: Invalid SWF" (unknown signature), "Invalid data: Invalid SWF
// version" (version 0), "Invalid data: Unable to decompress LZMA SWF.".
// Signatures: FWS/GFX (plain), CWS/CFX (zlib), ZWS (LZMA).
// max_body caps the decompressed body (tests lower it).
Result<SwfBuffer> decompress_swf(Bytes file, std::size_t max_body = kMaxDecompressedBytes);

// Text of a short read inside a fixed-size field.
inline constexpr const char* kShortReadText = "failed to fill whole buffer";

}  // namespace vorlux::swf
