#include "engine/pipeline/audio_only.h"

#include <fmt/format.h>

#include <system_error>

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

AppError cancelled(const ControlFlags& flags) {
  flags.set_state(RunState::Cancelled);
  return AppError::job(kCancelledText);
}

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

  const TempWav wav(output_dir / fmt::format("_temp_audio_{}.wav", new_uuid_v4()));
  if (auto st = audio::extract_audio(swf_bytes, wav.path(), settings); !st.ok()) {
    return AppError::audio(fmt::format("No audio track found or extraction failed: {}", st.error().text()));
  }
  flags.progress->store(kPercentExtracted);
  report(progress, 1);
  if (flags.cancel->load()) return cancelled(flags);

  if (is_mp3) {
    VX_TRY_STATUS(audio::encode_mp3(wav.path(), output_path, settings));
  } else {
    std::error_code ec;
    std::filesystem::copy_file(wav.path(), output_path, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return AppError::audio(fmt::format("Failed to copy WAV: {}", AppError::io(ec).text()));
  }

  flags.progress->store(kPercentDone);
  report(progress, kSteps);
  flags.set_state(RunState::Done);
  return output_path;
}

}  // namespace vorlux::pipeline
