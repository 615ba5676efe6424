/*
 * Runs a RenderThread over scripted frame sources and checks the frames received, the result of
 * join, the shared flags and the log lines. Harness makes the frame queue, keeps its receiving end
 * and moves the sending end into the thread's input, so a test builds the input before it receives
 * anything. Pause, cancel, failures and a closed receiver are set through the flags, the script or
 * that receiver. The last test adds a second queue that carries used frames back to the thread and
 * compares the pictures with and without it.
 */
#include "engine/conversion/render_thread.h"

#include <gtest/gtest.h>

#include <chrono>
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
  // The expected values fit 64 MiB divided by w * h * 4, held between 1 and 16. A 1920 x 1080
  // frame takes 8294400 bytes, so 8 fit; 1280 x 720 would fit 18 and stops at 16; 4097 x 4096 is
  // just over the whole budget and still gets 1.
  for (const Case& c : {Case{1280, 720, 16}, Case{1920, 1080, 8}, Case{3840, 2160, 2}, Case{4096, 4096, 1},
                        Case{7680, 4320, 1}, Case{4097, 4096, 1}, Case{2048, 2048, 4}, Case{16, 16, 16},
                        Case{0, 0, 16}}) {
    EXPECT_EQ(frame_queue_capacity(c.w, c.h), c.capacity) << c.w << "x" << c.h;
  }
}

// The test's side of a run. The script is shared with the source and the flags are reached through
// pointers, so a test can steer the thread and read its counters while it runs.
struct Harness {
  std::shared_ptr<SourceScript> script = std::make_shared<SourceScript>();
  ControlFlags flags;
  std::optional<FrameReceiver> rx;

  RenderThreadInput input(std::uint32_t start, std::uint32_t end, std::size_t capacity = 4) {
    auto [tx, r] = make_channel<render::RgbaFrame>(capacity);
    rx.emplace(std::move(r));
    // The last field is the number of frames; the comparison keeps a reversed range at 0, where
    // the unsigned subtraction would wrap to a huge count.
    return RenderThreadInput{std::move(tx), {1, 2, 3}, flags, 4, 2, start, end, end > start ? end - start : 0};
  }
  // Receives everything until the thread closes its end.
  std::vector<render::RgbaFrame> drain() {
    // Comes before join when the range is longer than the queue: with 5 frames and 4 places the
    // thread waits for room, and join would wait for the thread.
    std::vector<render::RgbaFrame> out;
    while (auto f = rx->recv()) out.push_back(std::move(*f));
    return out;
  }
};

TEST(RenderThread, SendsEveryFrameOfTheRangeInOrder) {
  log::LogCapture logs;
  Harness h;
  RenderThread thread(h.input(0, 5), scripted_factory(h.script));
  auto frames = h.drain();
  auto result = thread.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->ok());
  ASSERT_EQ(frames.size(), 5u);
  for (std::uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(frames[i].frame_index, i);
    EXPECT_EQ(frames[i].width, 4u);
    EXPECT_EQ(frames[i].height, 2u);
    EXPECT_EQ(frames[i].rgba[0], test::scripted_red(i));
  }
  // The end of the range is exclusive, so the last frame of 0 to 5 is 4; progress stops at 99, not
  // 100.
  EXPECT_EQ(h.flags.current_frame->load(), 4u);
  EXPECT_EQ(h.flags.progress->load(), 99u);
  EXPECT_EQ(h.script->calls, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(logs.contains("INFO vorlux_lib::engine::pipeline] Render thread started: 4x2, frames 0-5"));
  EXPECT_TRUE(logs.contains("] Render engine initialized successfully"));
  EXPECT_TRUE(logs.contains("] SWF loaded in render thread, total_frames=10"));
  EXPECT_TRUE(logs.contains("] Render thread finished: 5 frames sent, channel closed"));
}

TEST(RenderThread, StartAboveZeroSeeksThenRendersFromTheStart) {
  Harness h;
  RenderThread thread(h.input(3, 6), scripted_factory(h.script));
  auto frames = h.drain();
  ASSERT_TRUE(thread.join()->ok());
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames.front().frame_index, 3u);
  // The entry ahead of 3, 4, 5 is the seek; a run from frame 0 has none.
  EXPECT_EQ(h.script->calls, (std::vector<std::uint32_t>{1000003, 3, 4, 5}));
}

TEST(RenderThread, EmptyRangeSendsNothing) {
  log::LogCapture logs;
  Harness h;
  RenderThread thread(h.input(4, 4), scripted_factory(h.script));
  // Returns only because the thread closes its queue even when it has sent nothing.
  EXPECT_TRUE(h.drain().empty());
  EXPECT_TRUE(thread.join()->ok());
  EXPECT_TRUE(logs.contains("] Render thread finished: 0 frames sent, channel closed"));
}

TEST(RenderThread, GoneReceiverEndsNormallyWithAWarning) {
  log::LogCapture logs;
  Harness h;
  auto in = h.input(2, 8, 1);
  // Closed before the thread starts, so the first send, that of frame 2, meets a closed queue on
  // every run.
  h.rx->close();
  RenderThread thread(std::move(in), scripted_factory(h.script));
  auto result = thread.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->ok());
  EXPECT_TRUE(logs.contains("WARN vorlux_lib::engine::pipeline] Frame channel closed, stopping render at frame 2"));
  EXPECT_TRUE(logs.contains("] Render thread finished: 0 frames sent, channel closed"));
}

TEST(RenderThread, CancelWhileQueueIsFullEndsTheThread) {
  Harness h;
  // Two frames fill the queue and a third is drawn and held for sending, hence the 3 below. The
  // receiver stays open in the harness, so only cancel can end the wait.
  RenderThread thread(h.input(0, 100, 2), scripted_factory(h.script));
  // Nobody receives: the thread fills the queue and waits to send.
  while (h.script->rendered.load() < 3) std::this_thread::sleep_for(1ms);
  h.flags.cancel->store(true);
  auto result = thread.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->ok());
  EXPECT_EQ(h.flags.state(), RunState::Cancelled);
  EXPECT_EQ(h.script->rendered.load(), 3u);
}

TEST(RenderThread, PauseHoldsRenderingAndCancelDuringPauseEndsIt) {
  Harness h;
  // Set before the thread exists, so no frame can slip out ahead of the pause.
  h.flags.pause->store(true);
  RenderThread thread(h.input(0, 5), scripted_factory(h.script));
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(h.script->rendered.load(), 0u);
  h.flags.cancel->store(true);
  auto frames = h.drain();
  ASSERT_TRUE(thread.join()->ok());
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(h.flags.state(), RunState::Cancelled);
}

TEST(RenderThread, ResumeAfterPauseRendersTheRest) {
  Harness h;
  // With one place in the queue the thread cannot finish all 6 frames before the pause: after the
  // first is received, at most one is queued and one in hand.
  RenderThread thread(h.input(0, 6, 1), scripted_factory(h.script));
  auto first = h.rx->recv();
  ASSERT_TRUE(first.has_value());
  h.flags.pause->store(true);
  // Whatever was already queued or in hand still arrives; then nothing more.
  std::this_thread::sleep_for(250ms);
  // Read after the wait, so a frame that was being drawn when the pause came is already counted.
  const std::uint32_t held = h.script->rendered.load();
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(h.script->rendered.load(), held);
  h.flags.pause->store(false);
  auto rest = h.drain();
  ASSERT_TRUE(thread.join()->ok());
  EXPECT_EQ(rest.size(), 5u);
  EXPECT_EQ(rest.back().frame_index, 5u);
}

TEST(RenderThread, EngineFailuresAreReturnedAndLogged) {
  struct Case {
    const char* name;
    void (*arm)(SourceScript&);
    const char* log_line;
    std::size_t frames;
  };
  // The first two fail before there is a frame. With fail_at = 2, frames 0 and 1 still arrive
  // ahead of the error, and no log line is asked for.
  const Case cases[] = {
      {"create", [](SourceScript& s) { s.fail_create = AppError::render("no device"); },
       "ERROR vorlux_lib::engine::pipeline] Failed to create render engine: Render error: no device", 0},
      {"load", [](SourceScript& s) { s.fail_load = AppError::swf_parse("Invalid SWF signature"); },
       "ERROR vorlux_lib::engine::pipeline] Failed to load SWF in render thread: SWF parse error: Invalid SWF signature",
       0},
      {"render", [](SourceScript& s) { s.fail_at = 2; }, nullptr, 2},
  };
  for (const Case& c : cases) {
    log::LogCapture logs;
    Harness h;
    // Has to come before the thread starts, or the failure could be set too late.
    c.arm(*h.script);
    RenderThread thread(h.input(0, 5), scripted_factory(h.script));
    auto frames = h.drain();
    auto result = thread.join();
    ASSERT_TRUE(result.has_value()) << c.name;
    ASSERT_FALSE(result->ok()) << c.name;
    EXPECT_EQ(frames.size(), c.frames) << c.name;
    if (c.log_line) {
      EXPECT_TRUE(logs.contains(c.log_line)) << c.name;
    }
    EXPECT_TRUE(logs.contains("] Render thread finished: ")) << c.name;
  }
}

TEST(RenderThread, AnExceptionIsAnAbnormalEndAndClosesTheQueue) {
  Harness h;
  h.script->throw_at = 1;
  RenderThread thread(h.input(0, 5), scripted_factory(h.script));
  auto frames = h.drain();  // ends: the sending end went with the thread
  EXPECT_EQ(frames.size(), 1u);
  // No value means an exception ended the thread; an error returned by the source arrives as a
  // failed Status instead.
  EXPECT_FALSE(thread.join().has_value());
}

// A source that, like the render engine, draws the next frame into a
// handed-back buffer when it has one. It counts the buffers it had to make
// and notes any handed-back frame that was not of its size.
struct ReusingSource final : FrameSource {
  // Shared, so the counts outlive the source. They are plain integers: read them after join.
  struct Stats {
    std::uint32_t fresh = 0;
    std::uint32_t reused = 0;
    bool wrong_size_recycled = false;
  };
  ReusingSource(std::uint32_t w, std::uint32_t h, std::shared_ptr<Stats> s) : width(w), height(h), stats(std::move(s)) {}

  Status load(std::span<const std::uint8_t>) override { return {}; }
  std::uint32_t total_frames() const override { return 100; }
  Status seek(std::uint32_t) override { return {}; }
  Result<render::RgbaFrame> next(std::uint32_t index) override {
    render::RgbaFrame frame = std::move(spare);
    spare = {};
    ++(frame.rgba.empty() ? stats->fresh : stats->reused);
    frame.rgba.resize(std::size_t{width} * height * 4);
    // Every byte is written, so nothing of an old picture stays. Values wrap at 256 and shift by 7
    // a frame: byte 3 is 3 in frame 0 and 17 in frame 2, so a stale picture would show.
    for (std::size_t i = 0; i < frame.rgba.size(); ++i) frame.rgba[i] = std::uint8_t(index * 7 + i);
    frame.width = width;
    frame.height = height;
    frame.frame_index = index;
    return frame;
  }
  void recycle(render::RgbaFrame frame) override {
    if (frame.width != width || frame.height != height || frame.rgba.size() != std::size_t{width} * height * 4) {
      stats->wrong_size_recycled = true;
    }
    spare = std::move(frame);
  }

  std::uint32_t width, height;
  std::shared_ptr<Stats> stats;
  render::RgbaFrame spare;
};

TEST(RenderThread, HandedBackFramesAreDrawnIntoAgainWithTheSamePictures) {
  constexpr std::uint32_t kW = 6, kH = 4, kFrames = 24;
  // Runs the range with one queued frame; with `hand_back` every frame is
  // returned once copied, after a buffer of another size.
  auto run = [&](bool hand_back, ReusingSource::Stats& stats_out) {
    auto stats = std::make_shared<ReusingSource::Stats>();
    FrameSourceFactory factory = [stats](std::uint32_t w, std::uint32_t h) -> Result<std::unique_ptr<FrameSource>> {
      return std::unique_ptr<FrameSource>(std::make_unique<ReusingSource>(w, h, stats));
    };
    ControlFlags flags;
    auto [tx, rx] = make_channel<render::RgbaFrame>(1);
    // At most 25 frames go in: the one of another size and the 24 of the run.
    auto [back_tx, back_rx] = make_channel<render::RgbaFrame>(64);  // never full: nothing is dropped
    std::optional<FrameReceiver> returned;
    if (hand_back) {
      // Its 96 bytes are the right amount for 6 x 4 but it is labelled 6 x 6, so a check of the
      // byte count alone would let it through.
      render::RgbaFrame other{std::vector<std::uint8_t>(std::size_t{kW} * kH * 4, 1), 0.0, 0, kW, kH + 2};
      back_tx.try_send(other);  // not of the render size: the thread drops it
      returned.emplace(std::move(back_rx));
    }
    RenderThread thread(RenderThreadInput{std::move(tx), {1}, flags, kW, kH, 0, kFrames, kFrames}, factory,
                        std::move(returned));
    std::vector<render::RgbaFrame> frames;
    while (auto f = rx.recv()) {
      // The copy comes first, because the returned buffer may be drawn over at once.
      frames.push_back(*f);
      if (hand_back) return_frame(back_tx, std::move(*f), kW, kH);
    }
    EXPECT_TRUE(thread.join().value().ok());
    stats_out = *stats;
    return frames;
  };
  ReusingSource::Stats plain_stats, reuse_stats;
  const auto plain = run(false, plain_stats);
  const auto reused = run(true, reuse_stats);
  ASSERT_EQ(plain.size(), kFrames);
  ASSERT_EQ(reused.size(), kFrames);
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    EXPECT_EQ(reused[i].frame_index, i);
    EXPECT_EQ(reused[i].rgba, plain[i].rgba) << "frame " << i;
  }
  EXPECT_EQ(plain_stats.fresh, kFrames);
  EXPECT_FALSE(reuse_stats.wrong_size_recycled);
  // Nothing is freed while the run lasts, and the thread makes a buffer only
  // when none is back: then at most the queued frame and the one the
  // consumer holds exist besides it, so three buffers serve every frame.
  EXPECT_LE(reuse_stats.fresh, 3u);
  EXPECT_EQ(reuse_stats.fresh + reuse_stats.reused, kFrames);
}

}  // namespace
}  // namespace vorlux::pipeline
