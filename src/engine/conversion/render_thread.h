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
//
// Optionally the run hands finished frames back through a second, small
// queue (the return queue): before each frame the thread takes one returned
// frame when one is waiting (never waiting for it) and gives it to its
// source to draw the next frame into, so a steady run reuses a few buffers
// instead of allocating one per frame. Only frames of the render size are
// reused; the run sends back only frames it no longer references.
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

// Slots of the return queue for a frame queue of `frame_capacity` slots:
// 2, or 1 when the frame queue holds a single (very large) frame.
std::size_t frame_return_capacity(std::size_t frame_capacity);

// The run's side of the return queue: sends `frame` back when it still has
// the render size `width` x `height` (post-processing that crops or resizes
// gives a new buffer, which is dropped), never waiting; a full or closed
// queue drops it. Call only once nothing refers to the frame's pixels.
void return_frame(Sender<render::RgbaFrame>& returns, render::RgbaFrame frame, std::uint32_t width,
                  std::uint32_t height);

// The thread body: renders and sends every frame of the range. A cancel, a
// gone receiver and the end of the range are normal ends; a failing engine
// step is returned. `returned`, when given, is the return queue's
// receiving end; it is closed when the body ends.
Status render_thread_main(RenderThreadInput input, const FrameSourceFactory& make_source,
                          std::optional<FrameReceiver> returned = std::nullopt);

// An unnamed thread running render_thread_main. join() waits for it and
// gives its result, or none when the body ended abnormally (an exception
// escaped it). Destroying a RenderThread that was not joined joins it.
class RenderThread {
 public:
  // Throws std::system_error when the system refuses a thread.
  RenderThread(RenderThreadInput input, FrameSourceFactory make_source,
               std::optional<FrameReceiver> returned = std::nullopt);
  RenderThread(const RenderThread&) = delete;
  RenderThread& operator=(const RenderThread&) = delete;
  ~RenderThread();

  std::optional<Status> join();

 private:
  std::optional<Status> result_;
  std::thread thread_;
};

}  // namespace vorlux::pipeline
