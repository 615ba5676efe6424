/*
 * Walks the tags of an FLV file held in memory and copies out the time stamp and payload of the
 * video tags, stepping over the others.
 */
#include "support/flv_reader.h"

#include <fstream>
#include <iterator>

namespace vorlux::test {
namespace {

constexpr std::size_t kFileHeaderBytes = 9;
constexpr std::size_t kTagHeaderBytes = 11;
constexpr std::size_t kPreviousSizeBytes = 4;
constexpr std::uint8_t kVideoTag = 9;

std::uint32_t be(const std::uint8_t* p, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

std::optional<std::vector<FlvVideoTag>> read_flv_video_tags(const std::vector<std::uint8_t>& file) {
  if (file.size() < kFileHeaderBytes || file[0] != 'F' || file[1] != 'L' || file[2] != 'V') return std::nullopt;
  // The header states its own length in bytes 5 to 8; with the usual 9, the first tag starts at 9
  // + 4 = 13.
  std::size_t pos = be(file.data() + 5, 4) + kPreviousSizeBytes;
  std::vector<FlvVideoTag> tags;
  // Fewer than 11 bytes left over end the walk without an error.
  while (pos + kTagHeaderBytes <= file.size()) {
    const std::uint8_t* t = file.data() + pos;
    const std::uint32_t size = be(t + 1, 3);
    // The low 24 bits come first and the top 8 in byte 7: 00 00 01 followed by 01 is 0x01000001.
    const std::uint32_t stamp = be(t + 4, 3) | (static_cast<std::uint32_t>(t[7]) << 24);
    if (pos + kTagHeaderBytes + size > file.size()) return std::nullopt;
    if ((t[0] & 0x1F) == kVideoTag) {
      FlvVideoTag tag;
      tag.timestamp_ms = stamp;
      tag.data.assign(t + kTagHeaderBytes, t + kTagHeaderBytes + size);
      tags.push_back(std::move(tag));
    }
    pos += kTagHeaderBytes + size + kPreviousSizeBytes;
  }
  return tags;
}

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vorlux::test
