// Movies with stream sound for the sound tests, made with the test SWF
// writer, and a small FFmpeg-based look at media files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/swf_writer.h"

namespace vorlux::test {

// The SWF sound compression codes the tests use.
inline constexpr std::uint8_t kSoundPcmNative = 0;
inline constexpr std::uint8_t kSoundAdpcm = 1;
inline constexpr std::uint8_t kSoundMp3 = 2;
inline constexpr std::uint8_t kSoundPcmLittle = 3;

// Rate codes: 0 5512 Hz, 1 11025, 2 22050, 3 44100.
struct StreamFormat {
  std::uint8_t compression = kSoundPcmLittle;
  std::uint8_t rate_code = 2;
  bool sixteen_bit = true;
  bool stereo = false;
};

// A SoundStreamHead(2) body whose playback and stream formats are both `f`.
ByteVec stream_head_body(const StreamFormat& f, std::uint16_t samples_per_block);

// 16-bit little-endian bytes of the samples.
ByteVec pcm16_bytes(const std::vector<std::int16_t>& samples);

// `n` samples of a 440 Hz tone at `rate` (amplitude 8000), `channels` copies
// of each.
std::vector<std::int16_t> tone_samples(std::uint32_t frames, std::uint32_t rate, std::uint16_t channels);

// A movie at 10 fps with one SoundStreamHead2 of `f` and one block per
// frame, the samples of `pcm` cut into `frames` equal blocks.
ByteVec pcm_stream_movie(const StreamFormat& f, const std::vector<std::int16_t>& pcm, std::uint16_t frames,
                         Packing packing);

// What ffprobe says of a file's first audio stream; none when ffprobe fails
// or there is no audio stream.
struct ProbedStream {
  std::string codec;
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
};
std::optional<ProbedStream> probe_audio(const std::filesystem::path& file);

// Whether a folder has no entries (missing counts as empty).
bool folder_is_empty(const std::filesystem::path& dir);

}  // namespace vorlux::test
