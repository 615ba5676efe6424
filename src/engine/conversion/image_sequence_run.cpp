/*
 * Runs an image sequence by handing the render workers a finish step that post-processes and
 * writes each frame, then draining the workers in frame order to count and report. The finish step
 * works on locals of the run by reference, so the workers must be joined before the run returns.
 * The outcome is decided only after that join: an abnormal end first, then a recorded failure,
 * then a short count as a cancel.
 */
#include "engine/conversion/image_sequence_run.h"

#include <fmt/format.h>

#include <optional>
#include <system_error>
#include <utility>

#include "engine/conversion/frame_post.h"
#include "engine/conversion/render_thread.h"
#include "engine/imageseq/image_sequence.h"
#include "engine/pipeline/audio_only.h"

namespace vorlux::pipeline {
namespace {

AppError cancelled(const ControlFlags& flags) {
  flags.set_state(RunState::Cancelled);
  return AppError::job(kCancelledText);
}

}  // namespace

Result<std::filesystem::path> render_image_sequence(
    const ControlFlags& flags, std::span<const std::uint8_t> swf_bytes, const media::EncoderConfig& config,
    std::uint32_t start_frame, std::uint32_t end_frame, std::uint32_t width, std::uint32_t height,
    const std::filesystem::path& folder, const std::optional<engine::Rgb>& background,
    const std::optional<CropConfig>& crop, const std::optional<engine::WatermarkOverlay>& watermark,
    const std::optional<engine::WatermarkOverlay>& text_mark, const ProgressCallback& progress,
    const FrameSourceFactory& make_source, std::uint32_t workers) {
  FramePostProcess post;
  post.background = background;
  post.crop = crop;
  post.encode_width = encode_side(width);
  post.encode_height = encode_side(height);
  // These point into the caller's optionals, which stay in place until the workers are joined.
  post.watermark = watermark ? &*watermark : nullptr;
  post.text_mark = text_mark ? &*text_mark : nullptr;

  const std::uint32_t count = end_frame > start_frame ? end_frame - start_frame : 0;
  const std::size_t capacity = frame_queue_capacity(post.encode_width, post.encode_height);
  RenderJob job = render_job({swf_bytes.begin(), swf_bytes.end()}, flags, width, height, start_frame, end_frame,
                             capacity, workers);
  job.quiet = true;
  // Each worker writes the files of its frames; the run only counts them.
  job.finish = [&](render::RgbaFrame& frame, std::vector<std::uint8_t>& scratch) -> Status {
    post.apply(frame, scratch);
    return engine::write_sequence_frame(frame.rgba, frame.width, frame.height, folder, frame.frame_index,
                                        config.format, config.quality);
  };
  // Declared after `post`, so it is destroyed first: if the progress callback throws, the
  // destructor joins the workers while what the finish step refers to still exists.
  std::optional<RenderWorkers> workers_run;
  try {
    workers_run.emplace(std::move(job), make_source);
  } catch (const std::system_error& e) {
    return AppError::render(fmt::format("Render thread could not be started: {}", e.what()));
  }

  std::uint32_t done = 0;
  while (auto frame = workers_run->next()) {
    ++done;
    flags.progress->exchange(progress_value(done, count));
    if (progress) progress(done, count);
    workers_run->give_back(std::move(*frame));
    // Checked after the frame is counted, so a cancel that arrives with the last frame still
    // leaves done equal to count and the run ends as Done.
    if (flags.cancel->load()) break;
  }
  workers_run->stop();
  std::optional<Status> rendered = workers_run->join();
  if (!rendered) return AppError::render("Render thread panicked");
  if (!rendered->ok()) return std::move(*rendered).take_error();
  // No failure is recorded here, so 7 frames of 10 can only mean a cancel.
  if (done != count) return cancelled(flags);
  flags.set_state(RunState::Done);
  flags.progress->exchange(100);
  return folder;
}

}  // namespace vorlux::pipeline
