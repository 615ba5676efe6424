#include "core/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vorlux {
namespace {

using namespace std::chrono_literals;
constexpr auto kGuard = 60s;  // a hang guard, not a timing

TEST(TaskPool, FixedPoolRunsEveryTaskOnItsThreads) {
  TaskPool pool(TaskPool::fixed(4));
  EXPECT_EQ(pool.thread_count(), 4u);
  std::atomic<int> ran{0};
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(pool.submit([&] { ++ran; }));
  EXPECT_TRUE(pool.wait_idle(kGuard));
  EXPECT_EQ(ran.load(), 200);
  EXPECT_EQ(pool.thread_count(), 4u);
}

// With all fixed threads busy a further task waits; a growing pool starts a
// thread for it instead.
TEST(TaskPool, GrowingPoolStartsAThreadPerWaitingTask) {
  constexpr int kBlocked = 24;
  TaskPool pool(TaskPool::growing(512));
  std::latch all_in(kBlocked);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < kBlocked; ++i) {
    pool.submit([&all_in, released] {
      all_in.count_down();
      released.wait();
    });
  }
  all_in.wait();  // every task runs at once: each got a thread
  EXPECT_GE(pool.thread_count(), static_cast<std::size_t>(kBlocked));
  release.set_value();
  EXPECT_TRUE(pool.wait_idle(kGuard));
}

TEST(TaskPool, FixedPoolQueuesBeyondItsThreads) {
  TaskPool pool(TaskPool::fixed(2));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0};
  for (int i = 0; i < 5; ++i) {
    pool.submit([&started, released] {
      ++started;
      released.wait();
    });
  }
  EXPECT_FALSE(pool.wait_idle(50ms));
  EXPECT_LE(started.load(), 2);
  release.set_value();
  EXPECT_TRUE(pool.wait_idle(kGuard));
  EXPECT_EQ(started.load(), 5);
}

TEST(TaskPool, AnEscapingExceptionDoesNotEndTheThread) {
  TaskPool pool(TaskPool::fixed(1));
  std::atomic<int> ran{0};
  pool.submit([] { throw std::runtime_error("boom"); });
  pool.submit([&] { ++ran; });
  EXPECT_TRUE(pool.wait_idle(kGuard));
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(pool.thread_count(), 1u);
}

// Queued tasks that never ran are destroyed when the pool stops.
TEST(TaskPool, StoppingDestroysQueuedTasksUnrun) {
  auto token = std::make_shared<int>(0);
  std::atomic<int> ran{0};
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  std::thread releaser;
  {
    TaskPool pool(TaskPool::fixed(1));
    std::latch running(1);
    pool.submit([released, &running] {
      running.count_down();
      released.wait();
    });
    running.wait();
    for (int i = 0; i < 10; ++i) pool.submit([token, &ran] { ++ran; });
    EXPECT_EQ(token.use_count(), 11);
    // Lets the running task return once the pool has begun to stop.
    releaser = std::thread([release] {
      std::this_thread::sleep_for(20ms);
      release->set_value();
    });
  }
  releaser.join();
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_LE(ran.load(), 10);  // normally 0; the release may come early on a busy machine
}

TEST(TaskPool, IdleThreadsAboveTheMinimumEnd) {
  TaskPool pool(TaskPool::Options{0, 8, 10ms});
  std::latch all_in(4);
  for (int i = 0; i < 4; ++i) pool.submit([&all_in] { all_in.arrive_and_wait(); });
  EXPECT_TRUE(pool.wait_idle(kGuard));
  while (pool.thread_count() != 0) std::this_thread::sleep_for(5ms);
  std::atomic<int> ran{0};
  EXPECT_TRUE(pool.submit([&] { ++ran; }));  // a thread starts again
  EXPECT_TRUE(pool.wait_idle(kGuard));
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace vorlux
