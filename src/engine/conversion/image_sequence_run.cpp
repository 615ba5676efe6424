#include "engine/conversion/image_sequence_run.h"

#include <chrono>
#include <thread>

#include "engine/conversion/frame_post.h"
#include "engine/imageseq/image_sequence.h"
#include "engine/pipeline/audio_only.h"

namespace vorlux::pipeline {
namespace {

using namespace std::chrono_literals;
constexpr auto kPausePoll = 100ms;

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
    const FrameSourceFactory& make_source) {
  FramePostProcess post;
  post.background = background;
  post.crop = crop;
  post.encode_width = encode_side(width);
  post.encode_height = encode_side(height);
  post.watermark = watermark ? &*watermark : nullptr;
  post.text_mark = text_mark ? &*text_mark : nullptr;

  std::unique_ptr<FrameSource> source = VX_TRY(make_source(width, height));
  VX_TRY_STATUS(source->load(swf_bytes));
  if (start_frame > 0) VX_TRY_STATUS(source->seek(start_frame));

  const std::uint32_t count = end_frame > start_frame ? end_frame - start_frame : 0;
  std::uint32_t done = 0;
  for (std::uint32_t i = start_frame; i < end_frame; ++i) {
    if (flags.cancel->load()) return cancelled(flags);
    while (flags.pause->load()) {
      if (flags.cancel->load()) return cancelled(flags);
      std::this_thread::sleep_for(kPausePoll);
    }
    render::RgbaFrame frame = VX_TRY(source->next(i));
    post.apply(frame);
    VX_TRY_STATUS(engine::write_sequence_frame(frame.rgba, frame.width, frame.height, folder, i, config.format,
                                               config.quality));
    ++done;
    flags.progress->exchange(progress_value(done, count));
    if (progress) progress(done, count);
  }
  flags.set_state(RunState::Done);
  flags.progress->exchange(100);
  return folder;
}

}  // namespace vorlux::pipeline
