// The header facts of one SWF file, for the conversion run and the preview.
//
// read_swf_header() decompresses and parses the whole movie (every tag,
// sprites included) so that a movie whose tags cannot be read is rejected
// here; only header values are returned. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/result.h"
#include "swf/byte_reader.h"

namespace vorlux::swf {

struct SwfHeader {
  double fps = 0.0;              // frame-rate field / 256
  std::uint32_t width = 0;       // stage pixels: (x_max - x_min) as u32 / 20
  std::uint32_t height = 0;
  std::uint32_t total_frames = 0;
  bool has_audio = false;        // a top-level DefineSound or SoundStreamHead(2)
  std::uint8_t version = 0;
  bool operator==(const SwfHeader&) const = default;
};

// Errors (kind SwfParse): "File too small to be a valid SWF", "Invalid SWF
// signature", "Failed to decompress SWF: {}", "Failed to parse SWF: {}".
// The bytes are only read.
Result<SwfHeader> read_swf_header(Bytes file);

// Reads the whole file, then read_swf_header(). A read failure is SwfParse
// "Failed to read file: {}" with the system's text.
Result<SwfHeader> read_swf_file(const std::filesystem::path& path);

// The whole content of a file; SwfParse "Failed to read file: {}" on failure,
// with "not a regular file" for a FIFO, socket or device (never waited on)
// and the system's text otherwise. A path holding a NUL names no file.
Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

}  // namespace vorlux::swf
