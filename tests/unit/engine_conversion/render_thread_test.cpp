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
  for (const Case& c : {Case{1280, 720, 16}, Case{1920, 1080, 8}, Case{3840, 2160, 2}, Case{4096, 4096, 1},
                        Case{7680, 4320, 1}, Case{4097, 4096, 1}, Case{2048, 2048, 4}, Case{16, 16, 16},
                        Case{0, 0, 16}}) {
    EXPECT_EQ(frame_queue_capacity(c.w, c.h), c.capacity) << c.w << "x" << c.h;
  }
}

struct Harness {
  std::shared_ptr<SourceScript> script = std::make_shared<SourceScript>();
  ControlFlags flags;
  std::optional<FrameReceiver> rx;

  RenderThreadInput input(std::uint32_t start, std::uint32_t end, std::size_t capacity = 4) {
    auto [tx, r] = make_channel<render::RgbaFrame>(capacity);
    rx.emplace(std::move(r));
    return RenderThreadInput{std::move(tx), {1, 2, 3}, flags, 4, 2, start, end, end > start ? end - start : 0};
  }
  // Receives everything until the thread closes its end.
  std::vector<render::RgbaFrame> drain() {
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
  EXPECT_EQ(h.script->calls, (std::vector<std::uint32_t>{1000003, 3, 4, 5}));
}

TEST(RenderThread, EmptyRangeSendsNothing) {
  log::LogCapture logs;
  Harness h;
  RenderThread thread(h.input(4, 4), scripted_factory(h.script));
  EXPECT_TRUE(h.drain().empty());
  EXPECT_TRUE(thread.join()->ok());
  EXPECT_TRUE(logs.contains("] Render thread finished: 0 frames sent, channel closed"));
}

TEST(RenderThread, GoneReceiverEndsNormallyWithAWarning) {
  log::LogCapture logs;
  Harness h;
  auto in = h.input(2, 8, 1);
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
  RenderThread thread(h.input(0, 6, 1), scripted_factory(h.script));
  auto first = h.rx->recv();
  ASSERT_TRUE(first.has_value());
  h.flags.pause->store(true);
  // Whatever was already queued or in hand still arrives; then nothing more.
  std::this_thread::sleep_for(250ms);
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
  EXPECT_FALSE(thread.join().has_value());
}

}  // namespace
}  // namespace vorlux::pipeline
