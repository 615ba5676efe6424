// A bounded multi-producer, multi-consumer channel that moves values from
// threads that send to threads that receive.
//
//   auto [tx, rx] = make_channel<Frame>(8);
//   // producer thread:           // consumer thread:
//   tx.send(std::move(f));        while (auto f = rx.recv()) use(*f);
//
// The channel holds at most `capacity` values (at least 1). Every handle is
// an end: Sender and Receiver copies share one channel and count as more
// ends of their side. When the last Sender is destroyed (or closed) the
// receivers get what is still queued and then "disconnected"; when the last
// Receiver goes, queued values are dropped and every send fails at once.
//
// A value is moved into the channel only when it is sent: a send that times
// out or finds the receivers gone leaves it with the caller. Any thread may
// use any handle, but one handle object is not to be used by two threads at
// once (copy it instead). Values are handed over in the order they were
// sent.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vorlux {

enum class SendStatus { Sent, Timeout, Disconnected };
enum class RecvStatus { Received, Timeout, Disconnected };

namespace detail {

template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(std::max<std::size_t>(cap, 1)) {}

  std::mutex mutex;
  std::condition_variable not_full;   // a slot freed or the receivers left
  std::condition_variable not_empty;  // a value queued or the senders left
  std::deque<T> queue;
  const std::size_t capacity;
  std::size_t senders = 0;
  std::size_t receivers = 0;
};

}  // namespace detail

template <class T>
class Sender;
template <class T>
class Receiver;

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity);

template <class T>
class Sender {
 public:
  Sender(const Sender& o) : state_(o.state_) { attach(); }
  Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~Sender() { close(); }

  // Waits for a free slot as long as it takes; Disconnected when the
  // receivers are gone.
  SendStatus send(T& value) { return send_until(value, std::nullopt); }
  SendStatus send(T&& value) { return send(value); }
  // Waits at most `timeout` for a free slot.
  template <class Rep, class Period>
  SendStatus send_for(T& value, std::chrono::duration<Rep, Period> timeout) {
    return send_until(value, std::chrono::steady_clock::now() + timeout);
  }
  // Never waits.
  SendStatus try_send(T& value) { return send_until(value, std::chrono::steady_clock::now()); }

  // This end stops sending; the same as destroying it. Idempotent.
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) state_->not_empty.notify_all();
    }
    state_.reset();
  }
  bool is_closed() const { return !state_; }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>(std::size_t);
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) { attach(); }
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }

  SendStatus send_until(T& value, std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!state_) return SendStatus::Disconnected;
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    auto ready = [&] { return s.receivers == 0 || s.queue.size() < s.capacity; };
    if (deadline) {
      if (!s.not_full.wait_until(lock, *deadline, ready)) return SendStatus::Timeout;
    } else {
      s.not_full.wait(lock, ready);
    }
    if (s.receivers == 0) return SendStatus::Disconnected;
    s.queue.push_back(std::move(value));
    s.not_empty.notify_one();
    return SendStatus::Sent;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver(const Receiver& o) : state_(o.state_) { attach(); }
  Receiver(Receiver&& o) noexcept : state_(std::move(o.state_)) {}
  Receiver& operator=(Receiver o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~Receiver() { close(); }

  // The next value, waiting as long as it takes; none once the senders are
  // gone and the queue is empty.
  std::optional<T> recv() {
    std::optional<T> out;
    recv_until(out, std::nullopt);
    return out;
  }
  // Waits at most `timeout`; `out` holds the value when Received.
  template <class Rep, class Period>
  RecvStatus recv_for(std::optional<T>& out, std::chrono::duration<Rep, Period> timeout) {
    return recv_until(out, std::chrono::steady_clock::now() + timeout);
  }
  RecvStatus try_recv(std::optional<T>& out) { return recv_until(out, std::chrono::steady_clock::now()); }

  // This end stops receiving; the same as destroying it. When it was the
  // last receiver, queued values are dropped and senders fail. Idempotent.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;  // destroyed outside the lock
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->receivers == 0) {
        dropped.swap(state_->queue);
        state_->not_full.notify_all();
      }
    }
    state_.reset();
  }
  bool is_closed() const { return !state_; }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>(std::size_t);
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) { attach(); }
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->receivers;
  }

  RecvStatus recv_until(std::optional<T>& out, std::optional<std::chrono::steady_clock::time_point> deadline) {
    out.reset();
    if (!state_) return RecvStatus::Disconnected;
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    auto ready = [&] { return s.senders == 0 || !s.queue.empty(); };
    if (deadline) {
      if (!s.not_empty.wait_until(lock, *deadline, ready)) return RecvStatus::Timeout;
    } else {
      s.not_empty.wait(lock, ready);
    }
    if (s.queue.empty()) return RecvStatus::Disconnected;
    out.emplace(std::move(s.queue.front()));
    s.queue.pop_front();
    s.not_full.notify_one();
    return RecvStatus::Received;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel of `capacity` slots (0 counts as 1) with one sending and one
// receiving end.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace vorlux
