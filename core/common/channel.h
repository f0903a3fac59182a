// An unbounded first-in first-out channel between two threads: one sending end, one receiving
// end. Sending never blocks and fails only once the receiving end is gone; a receive waits for
// the next value and gives nothing once the sending end is gone and every value sent before has
// been taken. Dropping the receiving end discards what it never took.
//
// Thread-safe between the two ends (one mutex per channel); each end is used by one thread at a
// time. A moved-from end may only be destroyed or assigned to.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace gornbrim::channel {

namespace detail {
template <class T>
struct State {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<T> queue;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::State<T>> state) : _state(std::move(state)) {}
  Sender(Sender &&) noexcept = default;
  Sender &operator=(Sender &&other) noexcept {
    if (this != &other) {
      close();
      _state = std::move(other._state);
    }
    return *this;
  }
  ~Sender() { close(); }

  // False when the receiving end is gone; the queue has no bound, so that is the only failure.
  bool send(T value) const {
    {
      std::lock_guard lock(_state->mutex);
      if (!_state->receiver_alive) return false;
      _state->queue.push_back(std::move(value));
    }
    _state->arrived.notify_one();
    return true;
  }

 private:
  // A waiting receiver wakes, and fails once the queue is empty.
  void close() noexcept {
    if (!_state) return;
    {
      std::lock_guard lock(_state->mutex);
      _state->sender_alive = false;
    }
    _state->arrived.notify_all();
    _state.reset();
  }

  std::shared_ptr<detail::State<T>> _state;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::State<T>> state) : _state(std::move(state)) {}
  Receiver(Receiver &&) noexcept = default;
  Receiver &operator=(Receiver &&other) noexcept {
    if (this != &other) {
      release();
      _state = std::move(other._state);
    }
    return *this;
  }
  ~Receiver() { release(); }

  // Waits for the next value; nothing once the sending end is gone and the queue is empty.
  std::optional<T> recv() {
    std::unique_lock lock(_state->mutex);
    _state->arrived.wait(lock, [&] { return ready(); });
    return take();
  }
  // The same, giving up at `deadline`.
  std::optional<T> recv_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(_state->mutex);
    _state->arrived.wait_until(lock, deadline, [&] { return ready(); });
    return take();
  }
  std::optional<T> recv_for(std::chrono::milliseconds timeout) {
    return recv_until(std::chrono::steady_clock::now() + timeout);
  }
  // The next value if one is waiting.
  std::optional<T> try_recv() {
    std::lock_guard lock(_state->mutex);
    return take();
  }
  // No sender is left.
  bool closed() const {
    std::lock_guard lock(_state->mutex);
    return !_state->sender_alive;
  }

 private:
  bool ready() const { return !_state->queue.empty() || !_state->sender_alive; }
  // Under the lock.
  std::optional<T> take() {
    if (_state->queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(_state->queue.front()));
    _state->queue.pop_front();
    return value;
  }
  void release() noexcept {
    if (!_state) return;
    std::lock_guard lock(_state->mutex);
    _state->receiver_alive = false;
    _state->queue.clear();
  }

  std::shared_ptr<detail::State<T>> _state;
};

// A new channel's two ends.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace gornbrim::channel
