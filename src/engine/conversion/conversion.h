// One conversion run: an SWF movie and a job's settings in, one output out
// (a video or animated GIF encoded by FFmpeg, a folder of numbered images,
// or a sound file).
//
// run_conversion is blocking and runs on the caller's thread, apart from the
// render workers it starts (render_thread.h) and always waits for before it
// returns. It must not run on a thread that other work waits
// on: the progress callback may block. It is steered only through the
// ControlFlags: `cancel` is polled between steps and per frame, `pause`
// holds the renderers. A cancelled run is the Job error "Cancelled by user"
// with run_state Cancelled; a finished one leaves run_state Done and
// progress 100. The temporary WAV of the movie's sound lies in the output
// folder during the run and is removed on every way out.
//
// A frame range that holds no frames is refused before anything is made,
// for every output kind. A sound the movie has that cannot be written ends
// the run (never a video without it); a write the disk refuses, at any
// step, is the disk's reason with the folder (core/disk_error.h). A failed
// image sequence removes its frames and the folder made for it; a
// cancelled one keeps its whole frames.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/result.h"
#include "core/settings.h"
#include "engine/conversion/frame_source.h"
#include "engine/pipeline/control_flags.h"
#include "engine/pipeline/progress.h"

namespace vorlux::pipeline {

// Returns the output path (for image sequences the folder made for them).
// `app_settings` gives the fallback output folder and FFmpeg's location. An
// empty stem names the output "output". Frames come from a render engine
// unless `make_source` is given. They are rendered on `render_workers`
// workers when above 0, else on as many as render_worker_count gives.
Result<std::filesystem::path> run_conversion(const ControlFlags& flags, std::vector<std::uint8_t> swf_bytes,
                                             std::string file_stem, ConvertSettings settings,
                                             const AppSettings& app_settings,
                                             std::optional<std::filesystem::path> output_path,
                                             ProgressCallback progress,
                                             const FrameSourceFactory& make_source = {},
                                             std::uint32_t render_workers = 0);

// The codec of a run: the settings' when given, else by format (avi and
// avi_alpha Xvid, mov ProRes, mkv VP9, everything else H.264).
VideoCodec conversion_codec(const ConvertSettings& settings);

}  // namespace vorlux::pipeline
