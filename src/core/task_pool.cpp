/*
 * Runs queued tasks on worker threads that share one mutex, mu_, which guards the queue, the
 * thread slots and the counters. submit queues a task, starts a thread when the idle ones cannot
 * cover the queue, and wakes one worker, which runs the task with the mutex released. A worker
 * that ends after idling reports its slot, and a later submit joins that thread and frees the slot
 * for reuse.
 */
#include "core/task_pool.h"

#include <algorithm>
#include <system_error>

namespace vorlux {

namespace {
// Every pool has at least one thread to run its tasks.
constexpr std::size_t kMinCap = 1;
}  // namespace

TaskPool::Options TaskPool::fixed(std::size_t threads) {
  const std::size_t n = std::max(threads, kMinCap);
  return Options{n, n, std::chrono::milliseconds{0}};
}

TaskPool::Options TaskPool::growing(std::size_t cap) {
  return Options{0, std::max(cap, kMinCap), std::chrono::milliseconds{10'000}};
}

TaskPool::TaskPool(Options options) : options_(options) {
  std::lock_guard lock(mu_);
  for (std::size_t i = 0; i < options_.min_threads; ++i) {
    if (!start_thread_locked()) break;
  }
}

TaskPool::~TaskPool() {
  std::deque<Task> dropped;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    // Set under the same lock that empties the queue, so a later submit, even one made by a
    // dropped task's captures, is refused.
    stopping_ = true;
    dropped.swap(queue_);
    threads.swap(threads_);
  }
  work_cv_.notify_all();
  dropped.clear();  // their captures answer outside the lock
  for (auto& t : threads) {
    if (t.joinable()) t.join();
  }
}

bool TaskPool::start_thread_locked() {
  std::size_t slot = threads_.size();
  for (std::size_t i = 0; i < threads_.size(); ++i) {
    if (!threads_[i].joinable()) {
      slot = i;
      break;
    }
  }
  try {
    // The new thread blocks on mu_, held by the caller, until its handle is stored and alive_
    // counts it.
    std::thread t([this, slot] { worker_main(slot); });
    if (slot == threads_.size()) {
      threads_.push_back(std::move(t));
    } else {
      threads_[slot] = std::move(t);
    }
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  ++alive_;
  return true;
}

void TaskPool::join_finished_locked(std::vector<std::thread>& out) {
  for (std::size_t slot : finished_) {
    if (slot < threads_.size() && threads_[slot].joinable()) out.push_back(std::move(threads_[slot]));
  }
  finished_.clear();
}

bool TaskPool::submit(Task task) {
  if (!task) return false;
  std::vector<std::thread> ended;
  Task refused;
  bool queued = false;
  {
    std::lock_guard lock(mu_);
    join_finished_locked(ended);
    if (!stopping_) {
      queue_.push_back(std::move(task));
      // idle_ still counts a worker that was notified but has not yet woken, hence the comparison
      // with the queue length: with one idle worker, a second quick submit sees 2 > 1 and starts a
      // thread.
      if (queue_.size() > idle_ && alive_ < options_.max_threads) start_thread_locked();
      // With no thread at all the task would never run, so it is taken back and destroyed after
      // mu_ is released.
      if (alive_ == 0) {
        refused = std::move(queue_.back());
        queue_.pop_back();
      } else {
        queued = true;
      }
    } else {
      refused = std::move(task);
    }
  }
  for (auto& t : ended) t.join();
  if (queued) work_cv_.notify_one();
  return queued;
}

void TaskPool::worker_main(std::size_t slot) {
  std::unique_lock lock(mu_);
  for (;;) {
    while (queue_.empty() && !stopping_) {
      ++idle_;
      bool woke = true;
      if (alive_ > options_.min_threads) {
        woke = work_cv_.wait_for(lock, options_.idle_timeout, [&] { return !queue_.empty() || stopping_; });
      } else {
        work_cv_.wait(lock, [&] { return !queue_.empty() || stopping_; });
      }
      --idle_;
      // Checked again after the wait, since other threads may have ended meanwhile and min_threads
      // must stay.
      if (!woke && alive_ > options_.min_threads) {
        --alive_;
        finished_.push_back(slot);
        return;
      }
    }
    if (stopping_) {
      --alive_;
      return;
    }
    Task task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    try {
      task();
    } catch (...) {
      // The task's captures answer for it when they are destroyed below.
    }
    try {
      // The captures go before running_ drops, so wait_idle covers their destruction too.
      task = Task();
    } catch (...) {
    }
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) idle_cv_.notify_all();
  }
}

bool TaskPool::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // A task calling this counts itself as running and waits out the whole timeout.
  return idle_cv_.wait_for(lock, timeout, [&] { return queue_.empty() && running_ == 0; });
}

std::size_t TaskPool::thread_count() const {
  std::lock_guard lock(mu_);
  return alive_;
}

}  // namespace vorlux
