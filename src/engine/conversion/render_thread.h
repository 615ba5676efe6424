// The render thread of a video or GIF conversion and the frame queue that
// carries its frames to the run's thread.
//
// The run creates the queue, moves its sending end into a RenderThreadInput
// with the movie and the range, and starts `RenderThread`. The thread owns
// its frame source (a render engine) for its whole life; it shares only the
// queue and the atomics of the run's ControlFlags. It stops at the end of
// the range, on `cancel` (leaving run_state Cancelled), while `pause` is set
// it waits, and when the receiving end is gone it ends normally. Its sending
// end is dropped when it ends, which is how the run learns it is done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "core/bounded_channel.h"
#include "core/result.h"
#include "engine/conversion/frame_source.h"
#include "engine/pipeline/control_flags.h"
#include "engine/render/frame.h"

namespace vorlux::pipeline {

using FrameSender = Sender<render::RgbaFrame>;
using FrameReceiver = Receiver<render::RgbaFrame>;

// Frames the queue may hold for an encode size: 16 at most and no more than
// about 64 MiB of frames, 1 for frames above 16,777,216 pixels.
std::size_t frame_queue_capacity(std::uint32_t encode_width, std::uint32_t encode_height);

struct RenderThreadInput {
  FrameSender frames;
  std::vector<std::uint8_t> swf_bytes;
  ControlFlags flags;
  std::uint32_t width = 0;   // output size the frames are rendered at
  std::uint32_t height = 0;
  std::uint32_t start_frame = 0;
  std::uint32_t end_frame = 0;  // exclusive
  std::uint32_t frame_count = 0;
};

// The thread body: renders and sends every frame of the range. A cancel, a
// gone receiver and the end of the range are normal ends; a failing engine
// step is returned.
Status render_thread_main(RenderThreadInput input, const FrameSourceFactory& make_source);

// An unnamed thread running render_thread_main. join() waits for it and
// gives its result, or none when the body ended abnormally (an exception
// escaped it). Destroying a RenderThread that was not joined joins it.
class RenderThread {
 public:
  // Throws std::system_error when the system refuses a thread.
  RenderThread(RenderThreadInput input, FrameSourceFactory make_source);
  RenderThread(const RenderThread&) = delete;
  RenderThread& operator=(const RenderThread&) = delete;
  ~RenderThread();

  std::optional<Status> join();

 private:
  std::optional<Status> result_;
  std::thread thread_;
};

}  // namespace vorlux::pipeline
