/*
 * Produces a sound file in two steps, with a temporary WAV as the link between them: extraction
 * fills it, then MP3 encoding or a checked byte copy makes the output from it. The shared flags
 * carry percent, state and the cancel request, while the callback counts steps. Each failure
 * returns early with an error, so the final percent and the Done state are reached only when the
 * output was produced.
 */
#include "engine/pipeline/audio_only.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "core/disk_error.h"
#include "core/log.h"
#include "core/uuid.h"
#include "engine/audio/audio.h"
#include "engine/media/ffmpeg_run.h"
#include "engine/pipeline/output_size.h"

namespace vorlux::pipeline {
namespace {

constexpr std::uint32_t kSteps = 2;
constexpr std::uint32_t kPercentStarted = 10;
constexpr std::uint32_t kPercentExtracted = 60;
constexpr std::uint32_t kPercentDone = 100;
constexpr std::size_t kCopyBufferBytes = 1 << 16;
constexpr mode_t kNewFileMode = 0644;  // before the umask

// Deletes the temporary WAV when the run leaves, whichever way; a failed
// deletion is ignored.
class TempWav {
 public:
  explicit TempWav(std::filesystem::path p) : path_(std::move(p)) {}
  ~TempWav() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  TempWav(const TempWav&) = delete;
  TempWav& operator=(const TempWav&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets the state together with the error, so both cancellation points leave the same result.
AppError cancelled(const ControlFlags& flags) {
  flags.set_state(RunState::Cancelled);
  return AppError::job(kCancelledText);
}

// Copies `from` over `to` (created or replaced), every write checked to the
// last byte and the closing: 0 or the errno of the failure. (The standard
// library's copy reports a copy the disk cut short as an I/O error.)
int copy_whole_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode);
  if (out < 0) {
    // Saved at once because the close that follows may overwrite errno.
    const int err = errno;
    ::close(in);
    return err;
  }
  std::vector<char> buf(kCopyBufferBytes);
  int err = 0;
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) err = errno;
      break;
    }
    // A write may take only part of the buffer: if 40000 of 65536 bytes go out, the next round
    // sends the remaining 25536 from that offset.
    for (ssize_t done = 0; err == 0 && done < n;) {
      const ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write of 0 bytes sets no errno; treating it as EIO keeps the loop from spinning forever.
      if (w <= 0) err = w < 0 ? errno : EIO;
      if (w > 0) done += w;
    }
    if (err != 0) break;
  }
  ::close(in);
  // Some file systems report a failed write only on closing. An earlier error takes precedence,
  // and an interrupted close does not count as a failure.
  if (::close(out) != 0 && err == 0 && errno != EINTR) err = errno;
  return err;
}

// An empty callback is allowed and skipped.
void report(const ProgressCallback& progress, std::uint32_t done) {
  if (progress) progress(done, kSteps);
}

}  // namespace

Result<std::filesystem::path> export_audio_only(const ControlFlags& flags, std::span<const std::uint8_t> swf_bytes,
                                                const std::filesystem::path& output_path,
                                                const std::filesystem::path& output_dir, bool is_mp3,
                                                const AppSettings& settings, const ProgressCallback& progress) {
  VX_LOG_INFO(kLogTargetPipeline, "[Audio Pipeline] Audio-only export -> {}", media::path_text(output_path));
  flags.progress->store(kPercentStarted);
  report(progress, 1);
  if (flags.cancel->load()) return cancelled(flags);

  // Created before the extraction so that a partly written file is removed as well. The fresh UUID
  // keeps runs that share a folder from using the same name.
  const TempWav wav(output_dir / fmt::format("_temp_audio_{}.wav", new_uuid_v4()));
  if (auto st = audio::extract_audio(swf_bytes, wav.path(), settings); !st.ok()) {
    // A write failure keeps its own text, since the prefix below would wrongly suggest that the
    // movie has no sound.
    if (audio::sound_write_failed(st.error())) return AppError::audio(st.error().text());
    return AppError::audio(fmt::format("No audio track found or extraction failed: {}", st.error().text()));
  }
  flags.progress->store(kPercentExtracted);
  report(progress, 1);
  if (flags.cancel->load()) return cancelled(flags);

  if (is_mp3) {
    // Returns the encoder's error from here, skipping the steps below.
    VX_TRY_STATUS(audio::encode_mp3(wav.path(), output_path, settings));
  } else if (int err = copy_whole_file(wav.path(), output_path); err != 0) {
    if (is_disk_errno(err)) return AppError::audio(disk_error_text(err, output_path.parent_path()));
    return AppError::audio(fmt::format("Failed to copy WAV: {}", os_error_text(err)));
  }

  flags.progress->store(kPercentDone);
  report(progress, kSteps);
  // Stored last: a thread that sees Done also sees 100 percent.
  flags.set_state(RunState::Done);
  return output_path;
}

}  // namespace vorlux::pipeline
