// The sound of a movie as a WAV file, and a WAV file as an MP3.
//
// Extraction runs FFmpeg on a temporary copy of the movie; when that fails
// for any reason, the program's own reader of the movie's stream sound takes
// over and writes the WAV itself. That reader decodes uncompressed PCM only:
// a stream in any other format gives no sound from it and a warning, never
// samples that were not PCM.
//
// Every operation is synchronous on the calling thread, holds no lock and
// returns only after any FFmpeg it started has exited; several threads may
// extract at once (temporary copies carry random names, each caller picks
// its own WAV path). A WAV left by a failed attempt is the caller's to
// delete; the temporary movie copy never outlives the call. Errors are of
// kind Audio, except a WAV file that cannot be created (Io).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/result.h"
#include "core/settings.h"

namespace vorlux::audio {

inline constexpr const char* kLogTargetAudio = "vorlux_lib::engine::audio";
// The smallest WAV FFmpeg may leave: a header without samples.
inline constexpr std::uintmax_t kWavHeaderBytes = 44;

// Decoded sound: interleaved samples in [-1, 1), channel by channel.
struct PcmAudio {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;  // 1 or 2
  std::uint16_t bits_per_sample = 16;
};

// The movie's sound into `wav_path`: FFmpeg first (found through `settings`),
// then the stream-sound reader. The error is the reader's or the WAV
// writer's; FFmpeg's failure is logged.
Status extract_audio(std::span<const std::uint8_t> swf_bytes, const std::filesystem::path& wav_path,
                     const AppSettings& settings);

// FFmpeg's extraction alone: 48 kHz stereo 16-bit PCM. FFmpeg is given an
// uncompressed copy of a packed movie (see swf/movie_copy.h).
Status extract_audio_ffmpeg(std::span<const std::uint8_t> swf_bytes, const std::filesystem::path& wav_path,
                            const AppSettings& settings);

// WAV to MP3 at 192 kbit/s with FFmpeg found through `settings`.
Status encode_mp3(const std::filesystem::path& wav_path, const std::filesystem::path& mp3_path,
                  const AppSettings& settings);

// encode_mp3 to the output path with its extension replaced by "mp3";
// returns that path.
Result<std::filesystem::path> write_sidecar_mp3(const std::filesystem::path& wav_path,
                                                const std::filesystem::path& output_path,
                                                const AppSettings& settings);

// Whether the movie's top-level tags hold a DefineSound or a stream head;
// false for a movie that cannot be read.
bool swf_has_audio(std::span<const std::uint8_t> swf_bytes);

// The uncompressed PCM of the movie's top-level stream blocks.
Result<PcmAudio> decode_swf_audio(std::span<const std::uint8_t> swf_bytes);

// Writes a canonical 44-byte-header 16-bit PCM WAV, replacing the file.
Status write_wav(const std::filesystem::path& path, const PcmAudio& audio);

}  // namespace vorlux::audio
