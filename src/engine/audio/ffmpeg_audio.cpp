// The FFmpeg side of sound: extraction from a temporary copy of the movie,
// MP3 encoding, and the extraction entry point with its fallback.
#include <fmt/format.h>

#include <string>
#include <system_error>
#include <vector>

#include "core/disk_error.h"
#include "core/log.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "engine/audio/audio.h"
#include "engine/media/ffmpeg_run.h"
#include "platform/process.h"
#include "swf/movie_copy.h"

namespace vorlux::audio {
namespace {

using media::path_text;

// Cuts the view from the first to the last character that is not white space. " a b\n" gives b = 1
// and e = 3, so 3 characters, "a b", are kept.
std::string trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto b = s.find_first_not_of(kSpace);
  // Text of white space alone, or none, has no first character to keep; the position would
  // otherwise go into the length arithmetic below.
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(kSpace);
  return std::string(s.substr(b, e - b + 1));
}

// One waited FFmpeg run with standard error collected. Returns 0 or the
// errno of a run that could not be started (or waited for).
int run_ffmpeg(const AppSettings& settings, const std::vector<std::string>& args, platform::RunOutput& out) {
  const auto ffmpeg = locate_ffmpeg(settings);
  platform::RunOptions opts;
  // FFmpeg reads commands from standard input while it works; with a null input it cannot wait for
  // the terminal or take keys from it.
  opts.in = platform::Stdio::Null;
  opts.capture_stderr = true;
  // A return of 0 says only that the process ran and was waited for. Whether FFmpeg itself
  // succeeded is in `out.status`, which callers must still check.
  return platform::run_and_collect(ffmpeg.string(), args, opts, out);
}

// FFmpeg's diagnostics: lossy UTF-8, white space trimmed.
std::string stderr_text(const platform::RunOutput& out) { return trimmed(utf8_lossy(out.err)); }

// The size of a file, or none when it is missing or unreadable.
std::optional<std::uintmax_t> size_of_file(const std::filesystem::path& p) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(p, ec);
  if (ec) return std::nullopt;
  return n;
}

}  // namespace

// The kind of error returned here steers extract_audio: an Audio error lets it try the stream
// reader, an Io error ends the extraction.
Status extract_audio_ffmpeg(std::span<const std::uint8_t> swf_bytes, const std::filesystem::path& wav_path,
                            const AppSettings& settings) {
  // Spares a temporary file and a process for a silent movie. A movie that cannot be read leaves
  // here as well, since swf_has_audio gives false for it.
  if (!swf_has_audio(swf_bytes)) return AppError::audio("No audio stream in SWF");
  // Removed when this returns, on every path.
  auto copy = swf::write_ffmpeg_movie_copy(swf_bytes, fmt::format("vorlux_audio_{}.swf", new_uuid_v4()));
  if (!copy.ok()) return AppError::audio(fmt::format("Failed to write temp SWF: {}", copy.error().text()));

  // "-y" is needed because nobody can answer an overwrite question on a null input. "-vn" drops
  // the picture, and the log level leaves out FFmpeg's banner while keeping the warnings and
  // errors that the disk check below searches.
  const std::vector<std::string> args = {
      "-y",     "-i", path_text(copy->path()), "-vn",     "-acodec", "pcm_s16le", "-ar", "48000", "-ac",
      "2", "-loglevel", "warning", path_text(wav_path)};
  platform::RunOutput out;
  if (int err = run_ffmpeg(settings, args, out); err != 0) {
    return AppError::audio(fmt::format("Failed to run ffmpeg: {}", os_error_text(err)));
  }
  // FFmpeg may end with status 0 after the disk refused the WAV's last bytes.
  if (auto err = ffmpeg_disk_errno(utf8_lossy(out.err), wav_path)) {
    return AppError::io_text(disk_error_text(*err, wav_path.parent_path()));
  }
  // Comes after the disk check, because a refused write can also end FFmpeg with a failing status.
  // Tested first, it would turn a disk error into an Audio error and send the caller to the
  // fallback.
  if (!out.status.success()) {
    return AppError::audio(fmt::format("ffmpeg audio extraction failed: {}", stderr_text(out)));
  }
  const auto size = size_of_file(wav_path);
  // A missing file and one too short for a header are treated alike. This must precede the header
  // check, which needs a size to compare with.
  if (!size || *size < kWavHeaderBytes) return AppError::audio("ffmpeg produced empty audio output");
  VX_TRY_STATUS(check_wav_complete(wav_path, *size));
  VX_LOG_INFO(kLogTargetAudio, "[Audio] Extracted via ffmpeg -> {} ({} bytes)", path_text(wav_path), *size);
  return {};
}

Status extract_audio(std::span<const std::uint8_t> swf_bytes, const std::filesystem::path& wav_path,
                     const AppSettings& settings) {
  auto via_ffmpeg = extract_audio_ffmpeg(swf_bytes, wav_path, settings);
  // Success and a failed write both end here; any other failure goes on to the reader.
  if (via_ffmpeg.ok() || sound_write_failed(via_ffmpeg.error())) return via_ffmpeg;
  VX_LOG_INFO(kLogTargetAudio, "[Audio] ffmpeg extraction failed ({}), trying native decoder",
              via_ffmpeg.error().display());
  // The reader keeps the movie's own rate and channel count, so a WAV from this path need not be
  // 48 kHz stereo as FFmpeg's is.
  const PcmAudio pcm = VX_TRY(decode_swf_audio(swf_bytes));
  return write_wav(wav_path, pcm);
}

Status encode_mp3(const std::filesystem::path& wav_path, const std::filesystem::path& mp3_path,
                  const AppSettings& settings) {
  const std::vector<std::string> args = {"-y",  "-i",       path_text(wav_path), "-vn",     "-codec:a",
                                         "libmp3lame", "-b:a", "192k", "-loglevel", "warning",
                                         path_text(mp3_path)};
  platform::RunOutput out;
  if (int err = run_ffmpeg(settings, args, out); err != 0) {
    return AppError::audio(fmt::format("Failed to run ffmpeg for MP3: {}", os_error_text(err)));
  }
  if (auto err = ffmpeg_disk_errno(utf8_lossy(out.err), mp3_path)) {
    // Of kind Audio even though the disk refused the write, so sound_write_failed gives false for
    // it.
    return AppError::audio(disk_error_text(*err, mp3_path.parent_path()));
  }
  if (!out.status.success()) return AppError::audio(fmt::format("ffmpeg MP3 encode failed: {}", stderr_text(out)));
  const auto size = size_of_file(mp3_path);
  // Only an empty or missing file is refused; the MP3 gets no check of its length as the WAV does.
  if (!size || *size == 0) return AppError::audio("ffmpeg produced empty MP3");
  return {};
}

Result<std::filesystem::path> write_sidecar_mp3(const std::filesystem::path& wav_path,
                                                const std::filesystem::path& output_path,
                                                const AppSettings& settings) {
  auto mp3 = output_path;
  // Only the last extension changes: "clip.v2.mp4" becomes "clip.v2.mp3", and a name without an
  // extension gains one.
  mp3.replace_extension("mp3");
  VX_TRY_STATUS(encode_mp3(wav_path, mp3, settings));
  return mp3;
}

}  // namespace vorlux::audio
