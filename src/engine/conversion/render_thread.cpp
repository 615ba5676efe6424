/*
 * Renders a range of frames on one or more threads and hands them to the run in frame order.
 * Workers take increasing frame numbers, draw and finish them without the lock, and put them into
 * a ring from which the run takes the next one due. The first worker loads the movie and starts
 * the helpers only when its frames can be prepared in any order. Buffers the run gives back are
 * drawn into again. A failure is kept with its frame number, so frames before it are still
 * delivered and the lowest failing frame decides the result.
 */
#include "engine/conversion/render_thread.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "engine/pipeline/output_size.h"

namespace vorlux::pipeline {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kQueueByteBudget = 67'108'864;
constexpr std::uint64_t kLargeFramePixels = 16'777'216;
constexpr std::uint64_t kMaxQueuedFrames = 16;
constexpr std::uint64_t kBytesPerPixel = 4;
// Waits are timed because cancel and pause are plain flags: setting one wakes neither condition
// variable.
constexpr auto kPollInterval = 100ms;

std::uint64_t frame_bytes(std::uint32_t width, std::uint32_t height) {
  return std::uint64_t{width} * height * kBytesPerPixel;
}

}  // namespace

std::size_t frame_queue_capacity(std::uint32_t encode_width, std::uint32_t encode_height) {
  std::uint64_t pixels = std::uint64_t{encode_width} * encode_height;
  // Above this size the byte budget divided by the frame's bytes would be 0, so one frame is
  // allowed regardless. For 1920x1080 a frame is 8,294,400 bytes and 8 fit the budget; for 640x360
  // 72 would fit and the cap gives 16.
  if (pixels > kLargeFramePixels) return 1;
  std::uint64_t bytes = std::max<std::uint64_t>(pixels * kBytesPerPixel, 1);
  return static_cast<std::size_t>(std::min(kMaxQueuedFrames, kQueueByteBudget / bytes));
}

std::uint32_t render_worker_count_for(unsigned cores, std::uint32_t frames, std::size_t queue_capacity) {
  // Half the cores, rounded up: 8 give 4, and an unknown count of 0 is treated as 1. With 3 frames
  // and a capacity of 8, those 4 become 3 workers.
  const std::uint64_t free_cores = (std::uint64_t{std::max(cores, 1u)} + 1) / 2;
  const std::uint64_t n = std::min({free_cores, std::uint64_t{frames}, std::uint64_t{queue_capacity}});
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(n, 1));
}

std::uint32_t render_worker_count(std::uint32_t asked, std::uint32_t frames, std::size_t queue_capacity) {
  if (asked == 0) return render_worker_count_for(std::thread::hardware_concurrency(), frames, queue_capacity);
  // An explicit request is limited by the queue capacity alone, not by the cores or the number of
  // frames.
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(asked, 1, std::max<std::size_t>(queue_capacity, 1)));
}

RenderJob render_job(std::vector<std::uint8_t> swf_bytes, const ControlFlags& flags, std::uint32_t width,
                     std::uint32_t height, std::uint32_t start_frame, std::uint32_t end_frame, std::size_t capacity,
                     std::uint32_t asked_workers) {
  RenderJob job;
  job.swf_bytes = std::move(swf_bytes);
  job.flags = flags;
  job.width = width;
  job.height = height;
  job.start_frame = start_frame;
  job.end_frame = end_frame;
  job.capacity = capacity;
  const std::uint32_t frames = end_frame > start_frame ? end_frame - start_frame : 0;
  job.workers = render_worker_count(asked_workers, frames, capacity);
  return job;
}

// Everything the workers and the run share, behind one mutex.
struct RenderWorkers::Shared {
  // The ring has at least one slot, so the modulo that picks a slot never divides by zero.
  explicit Shared(RenderJob j)
      : job(std::move(j)), ring(std::max<std::size_t>(job.capacity, 1)), next_take(job.start_frame),
        next_out(job.start_frame) {}

  std::uint32_t frame_count() const { return job.end_frame > job.start_frame ? job.end_frame - job.start_frame : 0; }
  std::size_t capacity() const { return ring.size(); }

  // Records a failure at `frame` unless one at a lower frame is known.
  void fail_locked(std::uint32_t frame, std::optional<AppError> error) {
    // A failure at 9 replaces one at 12, but not the other way round, and the first of two at the
    // same frame stays. The result therefore does not depend on which worker fails first.
    if (fail_at && *fail_at <= frame) return;
    fail_at = frame;
    failure = std::move(error);  // none: an abnormal end
    frame_ready.notify_all();
    room.notify_all();
  }
  void fail(std::uint32_t frame, std::optional<AppError> error) {
    std::lock_guard lock(mutex);
    fail_locked(frame, std::move(error));
  }
  // A failure before the worker took any frame: at the first frame not taken.
  void fail_untaken(std::optional<AppError> error) {
    std::lock_guard lock(mutex);
    fail_locked(next_take, std::move(error));
  }

  void warn_stopped_locked(std::uint32_t frame) {
    if (stop_warned || job.quiet) return;
    stop_warned = true;
    VX_LOG_WARN(kLogTargetPipeline, "Frame channel closed, stopping render at frame {}", frame);
  }

  // The next frame for a worker; none when it is to end.
  std::optional<std::uint32_t> take() {
    const ControlFlags& flags = job.flags;
    std::unique_lock lock(mutex);
    while (true) {
      if (flags.cancel->load()) {
        flags.set_state(RunState::Cancelled);
        return std::nullopt;
      }
      // Frames below the failure are still given out, because one of them may fail too and would
      // then be the result.
      if (next_take >= job.end_frame || (fail_at && next_take >= *fail_at)) return std::nullopt;
      if (stopped) {
        warn_stopped_locked(next_take);
        return std::nullopt;
      }
      // The window keeps ring slots from colliding: with next_out 10 and capacity 8, only frames
      // 10 to 17 can be out, and each has a different remainder. A slot is free again once the run
      // has moved past its frame.
      if (!flags.pause->load() && next_take < next_out + capacity()) return next_take++;
      room.wait_for(lock, kPollInterval);  // paused, or the queue is full
    }
  }

  // Queues frame i; false when the worker is to end instead.
  bool put(std::uint32_t i, render::RgbaFrame& frame) {
    const ControlFlags& flags = job.flags;
    std::lock_guard lock(mutex);
    if (flags.cancel->load()) {
      flags.set_state(RunState::Cancelled);
      return false;
    }
    if (stopped) {
      warn_stopped_locked(i);
      return false;
    }
    if (fail_at && i >= *fail_at) return false;
    ring[i % capacity()] = std::move(frame);
    ++sent;
    highest_sent = std::max(highest_sent, i);
    // Workers finish out of order, so the highest frame is shown to keep the number from going
    // back. Progress counts the frames sent instead.
    flags.current_frame->exchange(highest_sent);
    flags.progress->exchange(progress_value(sent, frame_count()));
    frame_ready.notify_all();
    return true;
  }

  std::optional<render::RgbaFrame> spare() {
    std::lock_guard lock(mutex);
    if (spares.empty()) return std::nullopt;
    render::RgbaFrame f = std::move(spares.back());
    spares.pop_back();
    return f;
  }

  void worker_ended() {
    std::lock_guard lock(mutex);
    // The last worker to end wakes the run, whose next would otherwise wait for a frame nobody
    // will draw.
    if (--active == 0) {
      if (!job.quiet) {
        VX_LOG_INFO(kLogTargetPipeline, "Render thread finished: {} frames sent, channel closed", sent);
      }
      frame_ready.notify_all();
    }
  }

  RenderJob job;
  std::mutex mutex;
  std::condition_variable frame_ready;  // a frame queued, a failure, the last worker gone
  std::condition_variable room;         // the run took a frame, or stopped
  std::vector<std::optional<render::RgbaFrame>> ring;  // frame i in slot i % capacity
  std::vector<render::RgbaFrame> spares;                // given back, to be drawn into
  // The lowest frame no worker has taken yet; it never falls behind `next_out`, the frame the run
  // is due to receive.
  std::uint32_t next_take;
  std::uint32_t next_out;
  std::uint32_t sent = 0;
  std::uint32_t highest_sent = 0;
  std::uint32_t active = 1;   // the first worker counts from the start
  std::uint32_t started = 1;
  std::uint32_t workers = 1;  // the count every worker shares its caches by
  bool stopped = false;
  bool stop_warned = false;
  // Set without `failure` when a worker ended by an exception; join reports that case as no
  // Status.
  std::optional<std::uint32_t> fail_at;
  std::optional<AppError> failure;
  FrameSource::SharedLoad shared_load;  // set by the first worker before it starts the others
};

RenderWorkers::RenderWorkers(RenderJob job, FrameSourceFactory make_source)
    : shared_(std::make_unique<Shared>(std::move(job))), make_source_(std::move(make_source)) {
  const RenderJob& j = shared_->job;
  if (!j.quiet) {
    VX_LOG_INFO(kLogTargetPipeline, "Render thread started: {}x{}, frames {}-{}", j.width, j.height, j.start_frame,
                j.end_frame);
  }
  // Room for the helper threads is reserved before the first worker runs. That worker is started
  // last, when all it uses exists; a thread that cannot be started throws to the caller.
  helpers_.reserve(j.workers > 1 ? j.workers - 1 : 0);
  first_ = std::thread([this] { work(0); });
}

RenderWorkers::~RenderWorkers() {
  // Stopping comes first, since a worker waiting for room in a full queue would otherwise never
  // end and the join would hang.
  stop();
  join();
}

std::uint32_t RenderWorkers::workers_started() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->started;
}

void RenderWorkers::start_more(std::uint32_t count) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->workers = count + 1;
  }
  // Only the first worker runs this, so nothing else changes `helpers_` now;
  // join() waits for the first worker before it looks at the others.
  for (std::uint32_t w = 1; w <= count; ++w) {
    {
      std::lock_guard lock(shared_->mutex);
      // Counted before the thread exists. Otherwise a helper that ends at once could bring
      // `active` to 0 while the first worker is still drawing, and the run would stop waiting.
      ++shared_->active;
      ++shared_->started;
    }
    try {
      helpers_.emplace_back([this, w] { work(w); });
    } catch (const std::system_error&) {
      std::lock_guard lock(shared_->mutex);
      --shared_->active;
      --shared_->started;
      break;  // fewer workers, the same frames
    }
  }
}

// The whole life of one worker: make a source, load or share the movie, then draw frames until
// take gives none. Exceptions are caught here, because one leaving a thread function would end the
// process.
void RenderWorkers::work(std::uint32_t worker) {
  Shared& s = *shared_;
  const RenderJob& job = s.job;
  std::optional<std::uint32_t> current;  // the frame in hand
  try {
    auto made = make_source_(job.width, job.height);
    if (!made) {
      if (!job.quiet) {
        VX_LOG_ERROR(kLogTargetPipeline, "Failed to create render engine: {}", made.error().display());
      }
      s.fail_untaken(std::move(made).take_error());
    } else {
      std::unique_ptr<FrameSource> source = std::move(made).value();
      if (!job.quiet) VX_LOG_INFO(kLogTargetPipeline, "Render engine initialized successfully");
      // The first worker loads the movie; the others take what it loaded
      // when its source can share that.
      FrameSource::SharedLoad shared_load;
      if (worker > 0) {
        std::lock_guard lock(s.mutex);
        // Copied under the lock and called after it is released, so taking over the movie does not
        // hold up other workers.
        shared_load = s.shared_load;
      }
      Status loaded = shared_load ? shared_load(*source) : source->load(job.swf_bytes);
      if (!loaded) {
        if (!job.quiet) {
          VX_LOG_ERROR(kLogTargetPipeline, "Failed to load SWF in render thread: {}", loaded.error().display());
        }
        s.fail_untaken(std::move(loaded).take_error());
      } else {
        if (!job.quiet) {
          VX_LOG_INFO(kLogTargetPipeline, "SWF loaded in render thread, total_frames={}", source->total_frames());
        }
        if (worker == 0) {
          const std::uint32_t helpers = source->frames_in_any_order() && job.workers > 1 ? job.workers - 1 : 0;
          if (helpers > 0) {
            FrameSource::SharedLoad offered = source->shared_load();
            {
              std::lock_guard lock(s.mutex);
              // Must be in place before the helpers start, as each reads it once and loads the
              // movie itself when it is empty.
              s.shared_load = std::move(offered);
            }
            start_more(helpers);
          }
        }
        {
          std::lock_guard lock(s.mutex);
          source->share_caches(s.workers);
        }
        const std::uint64_t render_bytes = frame_bytes(job.width, job.height);
        std::vector<std::uint8_t> scratch;
        std::optional<std::uint32_t> last;
        while (std::optional<std::uint32_t> i = s.take()) {
          current = i;
          // A source moves forward one frame at a time, so any gap needs a seek: a worker that
          // drew 4 and now takes 7 seeks, one that takes 5 does not. A fresh source already stands
          // at frame 0.
          const bool jump = last ? *i != *last + 1 : *i > 0;
          if (jump) {
            if (Status st = source->seek(*i); !st) {
              s.fail(*i, std::move(st).take_error());
              break;
            }
          }
          if (auto back = s.spare()) {
            // Only a buffer of the drawn size can go back to the source. One of another size, as
            // after a resize, serves as the target of the next resample if none is at hand.
            if (back->rgba.size() == render_bytes) {
              source->recycle(std::move(*back));
            } else if (scratch.empty()) {
              scratch = std::move(back->rgba);
            }
          }
          Result<render::RgbaFrame> drawn = source->next(*i);
          if (!drawn) {
            s.fail(*i, std::move(drawn).take_error());
            break;
          }
          render::RgbaFrame frame = std::move(drawn).value();
          if (job.finish) {
            if (Status st = job.finish(frame, scratch); !st) {
              s.fail(*i, std::move(st).take_error());
              break;
            }
            // A resampled frame left the drawn buffer in `scratch`.
            if (scratch.size() == render_bytes && frame.rgba.size() != render_bytes) {
              source->recycle(render::RgbaFrame{std::move(scratch), 0.0, 0, job.width, job.height});
              scratch.clear();
            }
          }
          if (!s.put(*i, frame)) break;
          last = i;
          // With no frame in hand, a later exception is recorded at the first untaken frame
          // instead of at one already queued.
          current.reset();
        }
      }
    }  // the source goes first
  } catch (...) {
    if (current) {
      s.fail(*current, std::nullopt);
    } else {
      s.fail_untaken(std::nullopt);
    }
  }
  s.worker_ended();
}

std::optional<render::RgbaFrame> RenderWorkers::next() {
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  while (true) {
    // Frames already queued are not delivered once stopped or from the failing frame on.
    if (s.next_out >= s.job.end_frame || (s.fail_at && s.next_out >= *s.fail_at) || s.stopped) return std::nullopt;
    // A cancel ends the wait for a frame that may be slow to come.
    if (s.job.flags.cancel->load()) return std::nullopt;
    std::optional<render::RgbaFrame>& slot = s.ring[s.next_out % s.capacity()];
    if (slot) {
      render::RgbaFrame frame = std::move(*slot);
      // Moving out leaves the optional engaged. Without the reset, the frame one capacity later
      // would find this slot filled and an emptied frame would be returned.
      slot.reset();
      ++s.next_out;
      s.room.notify_all();
      return frame;
    }
    if (s.active == 0) return std::nullopt;
    s.frame_ready.wait_for(lock, kPollInterval);
  }
}

void RenderWorkers::give_back(render::RgbaFrame frame) {
  Shared& s = *shared_;
  if (frame.rgba.size() != frame_bytes(frame.width, frame.height) || frame.rgba.empty()) return;
  std::lock_guard lock(s.mutex);
  // The bound allows for a full queue plus one buffer per started worker; more are dropped so
  // spare memory cannot grow with the length of the range.
  if (s.spares.size() < s.capacity() + s.started) s.spares.push_back(std::move(frame));
}

void RenderWorkers::stop() {
  Shared& s = *shared_;
  std::lock_guard lock(s.mutex);
  s.stopped = true;
  s.room.notify_all();
  s.frame_ready.notify_all();
}

std::optional<Status> RenderWorkers::join() {
  // The first worker is the only one that starts others: once it is joined
  // the list no longer changes.
  if (first_.joinable()) first_.join();
  for (std::thread& t : helpers_) {
    if (t.joinable()) t.join();
  }
  Shared& s = *shared_;
  std::lock_guard lock(s.mutex);
  // Three outcomes: success when no failure was recorded, none after an exception, otherwise the
  // error of the lowest failing frame. A run ended by cancel or stop alone counts as success here,
  // so the caller has to compare its frame count.
  if (!s.fail_at) return Status{};
  if (!s.failure) return std::nullopt;
  // The error is copied, not moved, so the destructor's own join still finds it intact.
  return Status(*s.failure);
}

}  // namespace vorlux::pipeline
