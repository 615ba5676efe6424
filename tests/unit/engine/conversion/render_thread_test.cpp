/*
 * Checks how render workers share out a range of frames, hand them over in frame order, and react
 * to stop, pause, cancel and failure. Most tests use `Harness`, which starts `RenderWorkers` on a
 * scripted source, receives frames with `next` until it gives none, then calls `join` for the
 * outcome. The script is shared with the sources: its hooks steer timing, and its counters and
 * call list show what was drawn. The last test uses its own source to count frame buffers and
 * check that they are reused.
 */
#include "engine/conversion/render_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "core/log.h"
#include "scripted_source.h"

namespace vorlux::pipeline {
namespace {

using namespace std::chrono_literals;
using test::scripted_factory;
using test::SourceScript;

TEST(FrameQueueCapacity, BoundsFramesAndBytes) {
  struct Case {
    std::uint32_t w, h;
    std::size_t capacity;
  };
  // The values fit a budget of 64 MiB of RGBA frames, held between 1 and 16. 1920x1080 takes
  // 8,294,400 bytes, so 8 fit; 2048x2048 takes 16 MiB, so 4 fit; 4097x4096 is just over the budget
  // and still gets 1; an empty size gets the maximum.
  for (const Case& c : {Case{1280, 720, 16}, Case{1920, 1080, 8}, Case{3840, 2160, 2}, Case{4096, 4096, 1},
                        Case{7680, 4320, 1}, Case{4097, 4096, 1}, Case{2048, 2048, 4}, Case{16, 16, 16},
                        Case{0, 0, 16}}) {
    EXPECT_EQ(frame_queue_capacity(c.w, c.h), c.capacity) << c.w << "x" << c.h;
  }
}

TEST(RenderWorkerCount, HalfTheCoresWithinTheFramesAndTheQueue) {
  struct Case {
    unsigned cores;
    std::uint32_t frames;
    std::size_t capacity;
    std::uint32_t workers;
  };
  // Half the cores, rounded up, then capped by frames and capacity, and at least 1. 15 cores give
  // 8; with 3 frames only 3; with capacity 2 only 2; 64 cores give 32, cut to 16. Zero cores or
  // zero frames still give one worker.
  for (const Case& c : {Case{15, 1200, 16, 8}, Case{16, 1200, 16, 8}, Case{1, 1200, 16, 1}, Case{0, 1200, 16, 1},
                        Case{2, 1200, 16, 1}, Case{3, 1200, 16, 2}, Case{15, 3, 16, 3}, Case{15, 0, 16, 1},
                        Case{64, 1200, 16, 16}, Case{15, 1200, 2, 2}, Case{15, 1200, 1, 1}}) {
    EXPECT_EQ(render_worker_count_for(c.cores, c.frames, c.capacity), c.workers)
        << c.cores << " cores, " << c.frames << " frames, capacity " << c.capacity;
  }
  EXPECT_EQ(render_worker_count(8, 100, 16), 8u);  // asked for
  EXPECT_EQ(render_worker_count(8, 100, 2), 2u);   // never beyond the queue
  // 0 leaves the choice to the function, and the result may vary with the machine, so only the
  // lower bound is checked.
  EXPECT_GE(render_worker_count(0, 100, 16), 1u);
}

// Keeps the script and the flags within the test's reach while workers run. The script is held by
// shared pointer, so the factory's sources and the test see the same counters.
struct Harness {
  std::shared_ptr<SourceScript> script = std::make_shared<SourceScript>();
  ControlFlags flags;

  RenderJob job(std::uint32_t start, std::uint32_t end, std::uint32_t workers, std::size_t capacity = 4) {
    RenderJob j;
    j.swf_bytes = {1, 2, 3};
    // The job gets a copy, yet a `pause` or `cancel` stored later through `flags` still reaches
    // the workers, because those members point to shared values.
    j.flags = flags;
    j.width = 4;
    j.height = 2;
    j.start_frame = start;
    j.end_frame = end;
    j.capacity = capacity;
    j.workers = workers;
    return j;
  }
  std::unique_ptr<RenderWorkers> start(RenderJob j) {
    return std::make_unique<RenderWorkers>(std::move(j), scripted_factory(script));
  }
  // Receives until `next` gives nothing, which marks the end of the run. Tests whose range is
  // longer than the capacity drain before `join`, since workers wait for room while nobody
  // receives.
  static std::vector<render::RgbaFrame> drain(RenderWorkers& w) {
    std::vector<render::RgbaFrame> out;
    while (auto f = w.next()) out.push_back(std::move(*f));
    return out;
  }
  std::vector<std::uint32_t> calls_sorted() {
    // Worker threads append to `calls`, so it is copied under the lock. Sorting removes the order
    // in which workers happened to run.
    std::lock_guard lock(script->mutex);
    std::vector<std::uint32_t> c = script->calls;
    std::sort(c.begin(), c.end());
    return c;
  }
};

constexpr std::uint32_t kWorkerCounts[] = {1, 2, 8};

TEST(RenderWorkers, HandOverEveryFrameOfTheRangeInOrder) {
  for (std::uint32_t n : kWorkerCounts) {
    log::LogCapture logs;
    Harness h;
    // Capacity 8 matters: a smaller queue would cut the eight-worker case below `n`, and the
    // counts below would fail.
    auto workers = h.start(h.job(0, 40, n, 8));
    auto frames = Harness::drain(*workers);
    auto result = workers->join();
    ASSERT_TRUE(result.has_value()) << n;
    EXPECT_TRUE(result->ok()) << n;
    ASSERT_EQ(frames.size(), 40u) << n;
    for (std::uint32_t i = 0; i < 40; ++i) {
      EXPECT_EQ(frames[i].frame_index, i) << n;
      EXPECT_EQ(frames[i].width, 4u);
      EXPECT_EQ(frames[i].height, 2u);
      // The first byte depends on the frame number, so a picture delivered under another frame's
      // index is noticed.
      EXPECT_EQ(frames[i].rgba[0], test::scripted_red(i));
    }
    EXPECT_EQ(workers->workers_started(), n);
    // One source for each worker, though the movie is loaded once and shared; no frame is drawn by
    // two of them.
    EXPECT_EQ(h.script->sources.load(), n);
    EXPECT_EQ(h.script->shared_by.load(), n);
    EXPECT_EQ(h.script->rendered.load(), 40u) << "no frame drawn twice";
    EXPECT_EQ(h.flags.current_frame->load(), 39u);
    // Progress rests at 99, not 100, when the last frame has been rendered.
    EXPECT_EQ(h.flags.progress->load(), 99u);
    EXPECT_TRUE(logs.contains("INFO vorlux_lib::engine::pipeline] Render thread started: 4x2, frames 0-40"));
    EXPECT_TRUE(logs.contains("] Render engine initialized successfully"));
    // The scripted movie reports 10 frames while 40 are delivered: the job's range decides the
    // count, not the movie's length.
    EXPECT_TRUE(logs.contains("] SWF loaded in render thread, total_frames=10"));
    EXPECT_TRUE(logs.contains("] Render thread finished: 40 frames sent, channel closed"));
  }
}

TEST(RenderWorkers, OneWorkerSeeksOnceAndRendersInOrder) {
  Harness h;
  auto workers = h.start(h.job(3, 6, 1));
  auto frames = Harness::drain(*workers);
  ASSERT_TRUE(workers->join()->ok());
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames.front().frame_index, 3u);
  // A seek is recorded as 1000000 plus its frame, so this reads: seek to 3, then draw 3, 4 and 5.
  // Reading `calls` without the lock is fine here because `join` has returned.
  EXPECT_EQ(h.script->calls, (std::vector<std::uint32_t>{1000003, 3, 4, 5}));
}

TEST(RenderWorkers, AMovieWhoseFramesComeInOrderKeepsOneWorker) {
  Harness h;
  // Such a source cannot have its frames spread over workers, so eight requested become one, with
  // a single seek to the start of the range.
  h.script->any_order = false;
  auto workers = h.start(h.job(2, 12, 8));
  auto frames = Harness::drain(*workers);
  ASSERT_TRUE(workers->join()->ok());
  EXPECT_EQ(frames.size(), 10u);
  EXPECT_EQ(workers->workers_started(), 1u);
  EXPECT_EQ(h.script->calls, (std::vector<std::uint32_t>{1000002, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(RenderWorkers, WorkersSeekWheneverTheirNextFrameIsNotTheFollowingOne) {
  Harness h;
  // Frame 0 waits until another worker has drawn frame 1, so frames are
  // certainly spread over sources.
  std::atomic<bool> one_done{false};
  // Frame 0's worker is held until frame 1 is drawn. This needs a second worker; with one, frame 0
  // would wait forever.
  h.script->before_render = [&](std::uint32_t i) {
    if (i == 0) {
      while (!one_done.load()) std::this_thread::sleep_for(1ms);
    }
  };
  h.script->on_render = [&](std::uint32_t i) {
    if (i == 1) one_done = true;
  };
  auto workers = h.start(h.job(0, 30, 8, 16));
  auto frames = Harness::drain(*workers);
  ASSERT_TRUE(workers->join()->ok());
  ASSERT_EQ(frames.size(), 30u);
  std::vector<std::uint32_t> rendered, seeks;
  // Splits the log by the seek offset. The draws must then be exactly 0 to 29, each once.
  for (std::uint32_t c : h.calls_sorted()) (c >= 1000000 ? seeks : rendered).push_back(c);
  std::vector<std::uint32_t> all(30);
  for (std::uint32_t i = 0; i < 30; ++i) all[i] = i;
  EXPECT_EQ(rendered, all);
  // The source that drew frame 1 first sought it; frame 0 of a fresh source
  // needs no seek.
  EXPECT_NE(std::find(seeks.begin(), seeks.end(), 1000001u), seeks.end());
  EXPECT_EQ(std::find(seeks.begin(), seeks.end(), 1000000u), seeks.end());
}

TEST(RenderWorkers, EmptyRangeSendsNothing) {
  for (std::uint32_t n : kWorkerCounts) {
    log::LogCapture logs;
    Harness h;
    // Start equals end, so the range is empty; the run must still finish as a success.
    auto workers = h.start(h.job(4, 4, n));
    EXPECT_TRUE(Harness::drain(*workers).empty());
    EXPECT_TRUE(workers->join()->ok());
    EXPECT_TRUE(logs.contains("] Render thread finished: 0 frames sent, channel closed"));
  }
}

TEST(RenderWorkers, StoppedRunEndsNormallyWithAWarning) {
  log::LogCapture logs;
  Harness h;
  // A worker that took frame 2 before the stop draws it only after the
  // stop, so it is never sent whichever comes first.
  std::promise<void> stopped;
  std::shared_future<void> gate = stopped.get_future().share();
  // The hook captures the shared future by value, and each call can wait on it. Once the promise
  // is set, later calls pass straight through.
  h.script->before_render = [gate](std::uint32_t) { gate.wait(); };
  RenderWorkers workers(h.job(2, 8, 1, 1), scripted_factory(h.script));
  // Stop comes before the gate opens. In the reverse order frame 2 could be sent before the stop,
  // and the log would name a later frame.
  workers.stop();
  stopped.set_value();
  auto result = workers.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->ok());
  EXPECT_TRUE(logs.contains("WARN vorlux_lib::engine::pipeline] Frame channel closed, stopping render at frame 2"));
  EXPECT_TRUE(logs.contains("] Render thread finished: 0 frames sent, channel closed"));
}

TEST(RenderWorkers, FramesInHandNeverExceedTheQueueAndCancelEndsThem) {
  for (std::uint32_t n : kWorkerCounts) {
    Harness h;
    auto workers = h.start(h.job(0, 100, n, 2));
    // Nobody receives: the workers fill the queue and wait for room.
    while (h.script->rendered.load() < 2) std::this_thread::sleep_for(1ms);
    // Waiting on after two frames are drawn gives a worker that ignored the limit time to draw a
    // third.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(h.script->rendered.load(), 2u) << n << " workers";
    // The workers are blocked on a full queue that nobody empties, so cancel must wake them or
    // `join` would never return.
    h.flags.cancel->store(true);
    auto result = workers->join();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->ok());
    EXPECT_EQ(h.flags.state(), RunState::Cancelled);
  }
}

TEST(RenderWorkers, PauseHoldsEveryWorkerAndCancelDuringPauseEndsThem) {
  for (std::uint32_t n : {1u, 8u}) {
    Harness h;
    // Set before the workers start, so not even the first frame may be drawn.
    h.flags.pause->store(true);
    auto workers = h.start(h.job(0, 50, n));
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(h.script->rendered.load(), 0u);
    // Pause is never lifted: cancel alone has to end the wait.
    h.flags.cancel->store(true);
    auto frames = Harness::drain(*workers);
    ASSERT_TRUE(workers->join()->ok());
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(h.flags.state(), RunState::Cancelled);
  }
}

TEST(RenderWorkers, ResumeAfterPauseRendersTheRest) {
  for (std::uint32_t n : {1u, 8u}) {
    Harness h;
    auto workers = h.start(h.job(0, 40, n, 8));
    auto first = workers->next();
    ASSERT_TRUE(first.has_value());
    h.flags.pause->store(true);
    // Frames already drawn or in hand still arrive; then nothing more.
    std::this_thread::sleep_for(250ms);
    // Taken after the first wait, when frames already begun have had time to finish; the count
    // must not move during the second.
    const std::uint32_t held = h.script->rendered.load();
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(h.script->rendered.load(), held) << n;
    h.flags.pause->store(false);
    auto rest = Harness::drain(*workers);
    ASSERT_TRUE(workers->join()->ok());
    // One of the 40 frames was taken before the pause, so 1 to 39 remain, with none lost or
    // repeated.
    ASSERT_EQ(rest.size(), 39u) << n;
    for (std::uint32_t i = 0; i < 39; ++i) EXPECT_EQ(rest[i].frame_index, i + 1);
  }
}

TEST(RenderWorkers, EngineFailuresAreReturnedAndLogged) {
  struct Case {
    const char* name;
    void (*arm)(SourceScript&);
    const char* log_line;
    std::size_t frames;
  };
  // Failing to create or load yields no frames. Failing at frame 12 still delivers 0 to 11,
  // whatever the worker count. A null `log_line` means no particular message is expected.
  const Case cases[] = {
      {"create", [](SourceScript& s) { s.fail_create = AppError::render("no device"); },
       "ERROR vorlux_lib::engine::pipeline] Failed to create render engine: Render error: no device", 0},
      {"load", [](SourceScript& s) { s.fail_load = AppError::swf_parse("Invalid SWF signature"); },
       "ERROR vorlux_lib::engine::pipeline] Failed to load SWF in render thread: SWF parse error: Invalid SWF signature",
       0},
      {"render", [](SourceScript& s) { s.fail_at = 12; }, nullptr, 12},
  };
  for (std::uint32_t n : kWorkerCounts) {
    for (const Case& c : cases) {
      log::LogCapture logs;
      Harness h;
      c.arm(*h.script);
      auto workers = h.start(h.job(0, 30, n, 8));
      auto frames = Harness::drain(*workers);
      auto result = workers->join();
      // Two levels of outcome: a value means the workers ended normally, and the status inside
      // carries the engine's error. An exception leaves no value at all.
      ASSERT_TRUE(result.has_value()) << c.name;
      ASSERT_FALSE(result->ok()) << c.name;
      ASSERT_EQ(frames.size(), c.frames) << c.name << " with " << n;
      for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].frame_index, i);
      if (c.log_line) {
        EXPECT_TRUE(logs.contains(c.log_line)) << c.name;
      }
      EXPECT_TRUE(logs.contains("] Render thread finished: ")) << c.name;
    }
  }
}

TEST(RenderWorkers, TheFirstFailureInFrameOrderWins) {
  Harness h;
  // Frame 20 fails first; frame 15 fails only once that failure is known.
  std::atomic<bool> later_failed{false};
  // Frames 15 and 20 must be in progress together: eight workers and a capacity of 16 let the
  // others reach 20 while 15 is held. With one worker this wait would never end.
  h.script->before_render = [&](std::uint32_t i) {
    if (i == 15) {
      while (!later_failed.load()) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(50ms);  // lets frame 20's failure be recorded first
    }
    if (i == 20) later_failed = true;
  };
  h.script->fail_at = 20;
  h.script->on_render = nullptr;
  // Frame 15 fails by throwing: the first failure is an abnormal end.
  h.script->throw_at = 15;
  auto workers = h.start(h.job(0, 40, 8, 16));
  auto frames = Harness::drain(*workers);
  auto result = workers->join();
  EXPECT_FALSE(result.has_value()) << "the lower frame's abnormal end, not frame 20's error";
  // Frames 0 to 14 come before the lower failure and still arrive; those drawn after 15 are
  // dropped.
  ASSERT_EQ(frames.size(), 15u);
  for (std::uint32_t i = 0; i < 15; ++i) EXPECT_EQ(frames[i].frame_index, i);
}

TEST(RenderWorkers, AnExceptionIsAnAbnormalEndAfterTheFramesBeforeIt) {
  for (std::uint32_t n : kWorkerCounts) {
    Harness h;
    h.script->throw_at = 5;
    auto workers = h.start(h.job(0, 20, n));
    // Frames 0 to 4 must arrive before the end shows, even if a worker throws at 5 while earlier
    // ones are still being drawn.
    auto frames = Harness::drain(*workers);
    EXPECT_EQ(frames.size(), 5u) << n;
    EXPECT_FALSE(workers->join().has_value());
  }
}

// A source that, like the render engine, draws the next frame into a
// handed-back buffer when it has one. It counts the buffers it had to make
// and notes any handed-back frame that was not of its size.
struct ReusingSource final : FrameSource {
  struct Stats {
    // Atomic because the sources of several workers count into one `Stats`.
    std::atomic<std::uint32_t> fresh{0};
    std::atomic<std::uint32_t> reused{0};
    std::atomic<bool> wrong_size_recycled{false};
  };
  ReusingSource(std::uint32_t w, std::uint32_t h, std::shared_ptr<Stats> s) : width(w), height(h), stats(std::move(s)) {}

  Status load(std::span<const std::uint8_t>) override { return {}; }
  std::uint32_t total_frames() const override { return 100; }
  Status seek(std::uint32_t) override { return {}; }
  bool frames_in_any_order() const override { return true; }
  Result<render::RgbaFrame> next(std::uint32_t index) override {
    // Takes the spare buffer and resets the member, so one buffer can never back two frames.
    render::RgbaFrame frame = std::move(spare);
    spare = {};
    // An empty buffer means nothing was handed back, so this frame counts as a new allocation.
    ++(frame.rgba.empty() ? stats->fresh : stats->reused);
    frame.rgba.resize(std::size_t{width} * height * 4);
    // Every byte is rewritten from the frame number and position, modulo 256: frame 40, byte 10
    // gives 290, stored as 34. Nothing of the earlier picture can remain.
    for (std::size_t i = 0; i < frame.rgba.size(); ++i) frame.rgba[i] = std::uint8_t(index * 7 + i);
    frame.width = width;
    frame.height = height;
    frame.frame_index = index;
    return frame;
  }
  void recycle(render::RgbaFrame frame) override {
    // Noted in a flag that the test reads after the run, since this is called while workers are
    // running.
    if (frame.width != width || frame.height != height || frame.rgba.size() != std::size_t{width} * height * 4) {
      stats->wrong_size_recycled = true;
    }
    // Only one spare is kept; a second handed back before the next draw replaces the first.
    spare = std::move(frame);
  }

  std::uint32_t width, height;
  std::shared_ptr<Stats> stats;
  render::RgbaFrame spare;
};

TEST(RenderWorkers, HandedBackFramesAreDrawnIntoAgainWithTheSamePictures) {
  constexpr std::uint32_t kW = 6, kH = 4, kFrames = 48;
  // With `hand_back` every frame is given back once copied, after a buffer
  // of another size; with `resample` each frame is cut to 4x2 by the finish
  // step, so the frames given back are of that size.
  struct Outcome {
    std::vector<render::RgbaFrame> frames;
    std::uint32_t fresh = 0, reused = 0;
    bool wrong_size = false;
  };
  auto run = [&](std::uint32_t workers, bool hand_back, bool resample) {
    auto stats = std::make_shared<ReusingSource::Stats>();
    FrameSourceFactory factory = [stats](std::uint32_t w, std::uint32_t h) -> Result<std::unique_ptr<FrameSource>> {
      return std::unique_ptr<FrameSource>(std::make_unique<ReusingSource>(w, h, stats));
    };
    RenderJob job;
    job.swf_bytes = {1};
    job.width = kW;
    job.height = kH;
    job.end_frame = kFrames;
    job.capacity = 2;
    job.workers = workers;
    if (resample) {
      job.finish = [](render::RgbaFrame& f, std::vector<std::uint8_t>& scratch) -> Status {
        // Keeps the first 32 of the drawn frame's 96 bytes. After the swap the frame owns the
        // small buffer and `scratch` holds the full-size one, which can go back to the source.
        scratch.resize(4 * 2 * 4);
        for (std::size_t i = 0; i < scratch.size(); ++i) scratch[i] = f.rgba[i];
        std::swap(f.rgba, scratch);
        f.width = 4;
        f.height = 2;
        return {};
      };
    }
    RenderWorkers w(std::move(job), factory);
    // A frame that claims 1x1 but has 10 bytes. It must be dropped rather than reach `recycle`,
    // where it would set the wrong-size flag.
    if (hand_back) w.give_back(render::RgbaFrame{std::vector<std::uint8_t>(10, 1), 0.0, 0, 1, 1});  // wrong bytes
    Outcome o;
    while (auto f = w.next()) {
      // Copied first, because a buffer given back may be drawn over at once.
      o.frames.push_back(*f);
      if (hand_back) w.give_back(std::move(*f));
    }
    // The counters are read only after `join`, when no worker can change them any more.
    EXPECT_TRUE(w.join().value().ok());
    o.fresh = stats->fresh;
    o.reused = stats->reused;
    o.wrong_size = stats->wrong_size_recycled;
    return o;
  };
  for (std::uint32_t workers : {1u, 2u}) {
    for (bool resample : {false, true}) {
      // The run without handing back is the reference: reuse must not change a single byte of any
      // frame.
      const Outcome plain = run(workers, false, resample);
      const Outcome reused = run(workers, true, resample);
      ASSERT_EQ(plain.frames.size(), kFrames);
      ASSERT_EQ(reused.frames.size(), kFrames);
      for (std::uint32_t i = 0; i < kFrames; ++i) {
        EXPECT_EQ(reused.frames[i].frame_index, i);
        EXPECT_EQ(reused.frames[i].rgba, plain.frames[i].rgba) << "frame " << i;
      }
      if (resample) {
        // The drawn buffer comes back from the finish step's swap at once.
        EXPECT_LE(plain.fresh, workers);
      } else {
        // Without a finish step or handed-back frames there is nothing to reuse, so each of the 48
        // frames needs a new buffer.
        EXPECT_EQ(plain.fresh, kFrames);
      }
      EXPECT_FALSE(reused.wrong_size);
      // Frames in hand never exceed the queue's two, so a handful of buffers
      // serve every frame: the two queued or being drawn, the one the run
      // holds, one given back, and one per worker kept between frames.
      EXPECT_LE(reused.fresh, 4u + workers) << workers << " workers, resample " << resample;
      // Each draw adds to exactly one of the two counters, so the sum also shows that no frame was
      // drawn twice.
      EXPECT_EQ(reused.fresh + reused.reused, kFrames);
    }
  }
}

}  // namespace
}  // namespace vorlux::pipeline
