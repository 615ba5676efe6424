// Thread pools for the back end's tasks.
//
// A fixed pool starts all its threads up front and never grows: the command
// workers, where a task must never wait long. A growing pool starts a thread
// whenever a task finds no idle one (up to a cap, then tasks queue) and lets
// a thread end after it has been idle for a while: the blocking pool for
// conversion runs, downloads, preview waits and other long blocking work.
//
// Tasks are move-only callables run once, in submission order as threads
// become free. An exception escaping a task is swallowed (the task's own
// captures, such as a reply handle, are destroyed and answer on their own).
//
// submit() may be called from any thread, tasks included. Destroying a pool
// stops it: queued tasks that have not started are destroyed unrun, and the
// destructor waits for running tasks to return, so a task must not wait for
// something that only the destroying thread would provide.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorlux {

// A move-only `void()` callable.
class Task {
 public:
  Task() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Task>>>
  Task(F&& f) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}  // NOLINT
  Task(Task&&) noexcept = default;
  Task& operator=(Task&&) noexcept = default;

  explicit operator bool() const { return impl_ != nullptr; }
  void operator()() { impl_->call(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void call() = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F&& f) : fn(std::move(f)) {}
    explicit Impl(const F& f) : fn(f) {}
    void call() override { fn(); }
    F fn;
  };
  std::unique_ptr<Base> impl_;
};

class TaskPool {
 public:
  struct Options {
    std::size_t min_threads = 0;  // started up front and never ended while the pool lives
    std::size_t max_threads = 1;  // tasks queue once this many are busy
    std::chrono::milliseconds idle_timeout{10'000};  // for threads above min_threads
  };

  // A pool of exactly `threads` threads (at least 1).
  static Options fixed(std::size_t threads);
  // A pool that grows to `cap` threads (at least 1) and keeps none idle.
  static Options growing(std::size_t cap);

  explicit TaskPool(Options options);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `task`. False, with the task destroyed unrun, once the pool is
  // stopping or when no thread can be started and none exists.
  bool submit(Task task);

  // Waits until no task is queued or running, at most `timeout`; true when
  // the pool went idle.
  bool wait_idle(std::chrono::milliseconds timeout);

  // Threads alive now (for tests and diagnostics).
  std::size_t thread_count() const;

 private:
  void worker_main(std::size_t slot);
  bool start_thread_locked();
  void join_finished_locked(std::vector<std::thread>& out);

  const Options options_;
  mutable std::mutex mu_;
  std::condition_variable work_cv_;
  std::condition_variable idle_cv_;
  std::deque<Task> queue_;
  std::vector<std::thread> threads_;  // by slot; an ended thread leaves an empty slot
  std::vector<std::size_t> finished_;  // slots whose thread has returned, to be joined
  std::size_t alive_ = 0;
  std::size_t idle_ = 0;
  std::size_t running_ = 0;
  bool stopping_ = false;
};

}  // namespace vorlux
