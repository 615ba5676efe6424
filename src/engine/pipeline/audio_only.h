// The sound-only run of the mp3 and wav formats: the movie's sound is
// extracted into a temporary WAV in the output folder, then encoded to MP3
// or copied to the output path. Nothing is rendered.
//
// Called by the conversion run once the output path is settled and any
// previous output there is deleted. Blocking; runs on the run's thread, not
// on an async runtime's own threads. Cancellation is polled before and after
// the extraction only; there is no pause. The temporary WAV is removed on
// every way out, failures and cancellation included. A write the disk
// refuses (the temporary WAV, the MP3, the copy) is the Audio error of the
// disk's reason with the folder (core/disk_error.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/result.h"
#include "core/settings.h"
#include "engine/pipeline/control_flags.h"
#include "engine/pipeline/progress.h"

namespace vorlux::pipeline {

inline constexpr const char* kCancelledText = "Cancelled by user";

// Progress goes 10, 60, 100 in the flags and (1, 2), (1, 2), (2, 2) to the
// callback; a finished run leaves state Done, a cancelled one Cancelled (and
// the Job error "Cancelled by user"). Returns the output path.
Result<std::filesystem::path> export_audio_only(const ControlFlags& flags, std::span<const std::uint8_t> swf_bytes,
                                                const std::filesystem::path& output_path,
                                                const std::filesystem::path& output_dir, bool is_mp3,
                                                const AppSettings& settings, const ProgressCallback& progress);

}  // namespace vorlux::pipeline
