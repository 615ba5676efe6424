// The render side of a video or GIF conversion (and of an image-sequence
// run): the frames of a range drawn on one or more render workers and handed
// to the run's thread strictly in frame order.
//
// Each worker is a thread with its own frame source (a render engine) and
// its own frame buffers; it shares with the others only the frame queue and
// the atomics of the run's ControlFlags. Workers take the lowest frame not
// yet taken, so frames are spread over them as fast as each draws. The first
// worker loads the movie and asks its source whether frames may be prepared
// in any order; only then are the other workers started, and they take the
// movie it loaded (shared, read-only) where its source offers that instead
// of each parsing and compiling it again. A movie whose
// frames must be prepared in order (video-based, JPEG stream) keeps the
// first worker alone, which renders the range as one render thread would.
//
// The frame queue holds at most `capacity` frames (frame_queue_capacity):
// a worker takes frame i only while i is below the next frame the run will
// receive plus the capacity, so frames queued and frames being drawn never
// exceed it whatever the worker count. Frames the run is done with may be
// given back; a worker draws its next frame into one.
//
// Ends, as with a single render thread: the end of the range; `cancel`
// (run_state Cancelled; workers stop before their next frame, while paused
// and while waiting for room, within 100 ms); the run stopping to receive
// (a warning, a normal end); a failing engine step. After a failure at frame
// f no frame past f is taken and the run receives every frame before f; a
// failure at a lower frame found later replaces it, so the first failure in
// frame order is the result. A worker that fails to make or load its source
// fails at the first frame not yet taken. `pause` holds every worker before
// its next frame. Every worker is joined by join() or the destructor.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/result.h"
#include "engine/conversion/frame_source.h"
#include "engine/pipeline/control_flags.h"
#include "engine/render/frame.h"

namespace vorlux::pipeline {

// Frames the queue may hold for an encode size: 16 at most and no more than
// about 64 MiB of frames, 1 for frames above 16,777,216 pixels.
std::size_t frame_queue_capacity(std::uint32_t encode_width, std::uint32_t encode_height);

// How many render workers a run gets on a machine of `cores` cores (0 when
// unknown counts as 1). FFmpeg's video encoders spread over the cores they
// find, and at full rate the encoder wants about half of them; the other
// half, rounded up, is what FFmpeg leaves free, and that is the worker
// count. It is at most the frames of the range and the queue's capacity
// (more workers could not all hold a frame), and at least 1. No setting
// changes it: workers beyond what the encoder takes simply wait for room in
// the queue.
std::uint32_t render_worker_count_for(unsigned cores, std::uint32_t frames, std::size_t queue_capacity);

// The worker count of a run: `asked` when above 0 (tests ask), else this
// machine's count; never more than the queue's capacity, at least 1.
std::uint32_t render_worker_count(std::uint32_t asked, std::uint32_t frames, std::size_t queue_capacity);

struct RenderJob {
  std::vector<std::uint8_t> swf_bytes;
  ControlFlags flags;
  std::uint32_t width = 0;  // output size the frames are rendered at
  std::uint32_t height = 0;
  std::uint32_t start_frame = 0;
  std::uint32_t end_frame = 0;  // exclusive
  std::size_t capacity = 1;     // frames queued or in hand, at least 1
  std::uint32_t workers = 1;    // at most; 1 for movies whose frames come in order
  // Run on the worker after each frame is drawn, before it is queued (the
  // post-processing, for image sequences also the file write). `scratch` is
  // the worker's own buffer, kept from frame to frame: a step that makes
  // the frame another size draws it there and swaps the buffers. An error
  // is the frame's failure.
  std::function<Status(render::RgbaFrame& frame, std::vector<std::uint8_t>& scratch)> finish;
  bool quiet = false;  // no log lines (image sequences log nothing)
};

// The job of a range at a size: the movie, the flags, the range, the queue's
// capacity and the worker count (through render_worker_count: `asked`, or
// this machine's count when 0); no finish step, logging on.
RenderJob render_job(std::vector<std::uint8_t> swf_bytes, const ControlFlags& flags, std::uint32_t width,
                     std::uint32_t height, std::uint32_t start_frame, std::uint32_t end_frame, std::size_t capacity,
                     std::uint32_t asked_workers);

class RenderWorkers {
 public:
  // Starts the first worker. Throws std::system_error when the system
  // refuses that thread (refused further workers only mean fewer workers).
  RenderWorkers(RenderJob job, FrameSourceFactory make_source);
  RenderWorkers(const RenderWorkers&) = delete;
  RenderWorkers& operator=(const RenderWorkers&) = delete;
  ~RenderWorkers();  // stop() and join()

  // The next frame in frame order, waiting for it; none once rendering has
  // ended (range done, cancel, failure before that frame, stop()).
  std::optional<render::RgbaFrame> next();
  // A frame the run is done with: a later frame is drawn into its buffer
  // when it has the render size; otherwise, or when enough are spare, it is
  // dropped.
  void give_back(render::RgbaFrame frame);
  // The run stops receiving: workers end before their next frame, normally.
  void stop();
  // Waits for every worker. The result of the rendering: normal, the first
  // failure in frame order, or none when that failure was an abnormal end
  // (an exception escaped a worker).
  std::optional<Status> join();

  // Workers started so far (for diagnostics and tests).
  std::uint32_t workers_started() const;

 private:
  struct Shared;
  void work(std::uint32_t worker);
  void start_more(std::uint32_t count);

  std::unique_ptr<Shared> shared_;
  FrameSourceFactory make_source_;
  std::vector<std::thread> helpers_;  // reserved up front: never reallocated
  std::thread first_;                 // started last, once the rest exists
};

}  // namespace vorlux::pipeline
