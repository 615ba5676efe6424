#include "engine/conversion/render_thread.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "core/log.h"
#include "engine/pipeline/output_size.h"

namespace vorlux::pipeline {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kQueueByteBudget = 67'108'864;
constexpr std::uint64_t kLargeFramePixels = 16'777'216;
constexpr std::uint64_t kMaxQueuedFrames = 16;
constexpr std::size_t kReturnSlots = 2;
constexpr std::uint64_t kBytesPerPixel = 4;
constexpr auto kPollInterval = 100ms;

enum class Step { Continue, Stop };

// Waits while paused; Stop (with run_state Cancelled) on a cancel.
Step wait_while_paused(const ControlFlags& flags) {
  while (true) {
    if (flags.cancel->load()) {
      flags.set_state(RunState::Cancelled);
      return Step::Stop;
    }
    if (!flags.pause->load()) return Step::Continue;
    std::this_thread::sleep_for(kPollInterval);
  }
}

// Hands the frame over, looking at `cancel` between tries.
Step send_frame(FrameSender& tx, render::RgbaFrame& frame, const ControlFlags& flags, std::uint32_t index) {
  while (true) {
    if (flags.cancel->load()) {
      flags.set_state(RunState::Cancelled);
      return Step::Stop;
    }
    switch (tx.send_for(frame, kPollInterval)) {
      case SendStatus::Sent:
        return Step::Continue;
      case SendStatus::Timeout:
        break;
      case SendStatus::Disconnected:
        VX_LOG_WARN(kLogTargetPipeline, "Frame channel closed, stopping render at frame {}", index);
        return Step::Stop;
    }
  }
}

bool has_size(const render::RgbaFrame& frame, std::uint32_t width, std::uint32_t height) {
  return frame.width == width && frame.height == height &&
         frame.rgba.size() == std::uint64_t{width} * height * kBytesPerPixel;
}

// Gives the source a returned frame of the render size, when one waits.
void take_returned(std::optional<FrameReceiver>& returned, FrameSource& source, const RenderThreadInput& in) {
  if (!returned) return;
  std::optional<render::RgbaFrame> back;
  if (returned->try_recv(back) != RecvStatus::Received) return;
  if (has_size(*back, in.width, in.height)) source.recycle(std::move(*back));
}

Status render_range(RenderThreadInput& in, FrameSource& source, std::optional<FrameReceiver>& returned,
                    std::uint32_t& sent) {
  const ControlFlags& flags = in.flags;
  if (in.start_frame > 0) VX_TRY_STATUS(source.seek(in.start_frame));
  for (std::uint32_t i = in.start_frame; i < in.end_frame; ++i) {
    if (wait_while_paused(flags) == Step::Stop) return {};
    take_returned(returned, source, in);
    render::RgbaFrame frame = VX_TRY(source.next(i));
    if (send_frame(in.frames, frame, flags, i) == Step::Stop) return {};
    ++sent;
    flags.current_frame->exchange(i);
    flags.progress->exchange(progress_value(sent, in.frame_count));
  }
  return {};
}

}  // namespace

std::size_t frame_queue_capacity(std::uint32_t encode_width, std::uint32_t encode_height) {
  std::uint64_t pixels = std::uint64_t{encode_width} * encode_height;
  if (pixels > kLargeFramePixels) return 1;
  std::uint64_t frame_bytes = std::max<std::uint64_t>(pixels * 4, 1);
  return static_cast<std::size_t>(std::min(kMaxQueuedFrames, kQueueByteBudget / frame_bytes));
}

std::size_t frame_return_capacity(std::size_t frame_capacity) {
  return std::clamp<std::size_t>(frame_capacity, 1, kReturnSlots);
}

void return_frame(Sender<render::RgbaFrame>& returns, render::RgbaFrame frame, std::uint32_t width,
                  std::uint32_t height) {
  if (!has_size(frame, width, height)) return;
  returns.try_send(frame);  // when it is not taken, the frame is dropped here
}

Status render_thread_main(RenderThreadInput input, const FrameSourceFactory& make_source,
                          std::optional<FrameReceiver> returned) {
  VX_LOG_INFO(kLogTargetPipeline, "Render thread started: {}x{}, frames {}-{}", input.width, input.height,
              input.start_frame, input.end_frame);
  std::uint32_t sent = 0;
  Status result;
  {
    auto made = make_source(input.width, input.height);
    if (!made) {
      VX_LOG_ERROR(kLogTargetPipeline, "Failed to create render engine: {}", made.error().display());
      result = std::move(made).take_error();
    } else {
      std::unique_ptr<FrameSource> source = std::move(made).value();
      VX_LOG_INFO(kLogTargetPipeline, "Render engine initialized successfully");
      Status loaded = source->load(input.swf_bytes);
      if (!loaded) {
        VX_LOG_ERROR(kLogTargetPipeline, "Failed to load SWF in render thread: {}", loaded.error().display());
        result = std::move(loaded);
      } else {
        VX_LOG_INFO(kLogTargetPipeline, "SWF loaded in render thread, total_frames={}", source->total_frames());
        result = render_range(input, *source, returned, sent);
      }
    }  // the engine goes first
  }
  input.frames.close();
  if (returned) returned->close();
  VX_LOG_INFO(kLogTargetPipeline, "Render thread finished: {} frames sent, channel closed", sent);
  return result;
}

RenderThread::RenderThread(RenderThreadInput input, FrameSourceFactory make_source,
                           std::optional<FrameReceiver> returned)
    : thread_([this, in = std::move(input), factory = std::move(make_source),
               back = std::move(returned)]() mutable {
        try {
          result_ = render_thread_main(std::move(in), factory, std::move(back));
        } catch (...) {
          result_.reset();  // an abnormal end: join() tells it apart
        }
      }) {}

RenderThread::~RenderThread() {
  if (thread_.joinable()) thread_.join();
}

std::optional<Status> RenderThread::join() {
  if (thread_.joinable()) thread_.join();
  return result_;
}

}  // namespace vorlux::pipeline
