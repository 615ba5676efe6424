// The image-sequence run of the png_seq, bmp_seq, jpg_seq and tiff_seq
// formats: frames rendered on the render workers (render_thread.h), each
// post-processed and written as a numbered image file into a folder made
// beforehand by the worker that drew it; the calling thread takes the
// frames back in order and reports progress. No FFmpeg, no sound; nothing
// is logged.
//
// Blocking; not on a thread that drives other work (the progress callback
// may block). Cancel and pause are polled before every frame (every 100 ms
// while paused). Files already written stay when the run is cancelled or
// fails, and the folder is never removed here (after a failure the
// conversion run removes both). The first failure in frame order is the
// result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "core/records.h"
#include "core/result.h"
#include "engine/conversion/frame_source.h"
#include "engine/frame/frame_ops.h"
#include "engine/frame/watermark.h"
#include "engine/media/encoder_args.h"
#include "engine/pipeline/control_flags.h"
#include "engine/pipeline/progress.h"

namespace vorlux::pipeline {

// Frames come from `make_source` (engine_frame_source_factory for the real
// engine) on `workers` workers (0: render_worker_count's). Reads `format`
// and `quality` of the config. Frames are named
// after their movie frame index. Returns the folder; a cancel is the Job error
// "Cancelled by user" with run_state Cancelled.
Result<std::filesystem::path> render_image_sequence(
    const ControlFlags& flags, std::span<const std::uint8_t> swf_bytes, const media::EncoderConfig& config,
    std::uint32_t start_frame, std::uint32_t end_frame, std::uint32_t width, std::uint32_t height,
    const std::filesystem::path& folder, const std::optional<engine::Rgb>& background,
    const std::optional<CropConfig>& crop, const std::optional<engine::WatermarkOverlay>& watermark,
    const std::optional<engine::WatermarkOverlay>& text_mark, const ProgressCallback& progress,
    const FrameSourceFactory& make_source, std::uint32_t workers = 0);

}  // namespace vorlux::pipeline
