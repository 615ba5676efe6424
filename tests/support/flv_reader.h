// Reads the video tags of an FLV file, enough to hand each tag's payload
// (its leading frame-type/codec byte included) to a decoder in a test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace vorlux::test {

struct FlvVideoTag {
  std::uint32_t timestamp_ms = 0;
  std::vector<std::uint8_t> data;  // first byte: frame type << 4 | codec id
};

// None when the bytes are not an FLV file or a tag runs past the end.
std::optional<std::vector<FlvVideoTag>> read_flv_video_tags(const std::vector<std::uint8_t>& file);

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path);

}  // namespace vorlux::test
