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
// kind Audio, except a WAV file that could not be written whole (Io): the
// disk's reason with the WAV's folder (core/disk_error.h) when the disk
// refused it. What FFmpeg wrote is checked against its diagnostics and
// against the WAV's own header, so a cut WAV is never taken for the sound.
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
// writer's; FFmpeg's failure is logged. A WAV FFmpeg could not write is not
// retried with the reader (it would write to the same disk): that error is
// the result.
Status extract_audio(std::span<const std::uint8_t> swf_bytes, const std::filesystem::path& wav_path,
                     const AppSettings& settings);

// FFmpeg's extraction alone: 48 kHz stereo 16-bit PCM. FFmpeg is given an
// uncompressed copy of a packed movie (see swf/movie_copy.h).
Status extract_audio_ffmpeg(std::span<const std::uint8_t> swf_bytes, const std::filesystem::path& wav_path,
                            const AppSettings& settings);

// Whether an extraction error is a WAV that could not be written, as
// opposed to a movie without sound that can be read.
inline bool sound_write_failed(const AppError& e) { return e.kind() == ErrorKind::Io; }

// The data chunk of the WAV at `path` (`size` bytes on disk) against the
// length its header declares: an Io error naming both when the file is
// shorter. A file that is not RIFF WAVE is not judged here.
Status check_wav_complete(const std::filesystem::path& path, std::uintmax_t size);

// WAV to MP3 at 192 kbit/s with FFmpeg found through `settings`. A write
// the disk refused is the Audio error of the disk's reason.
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
