// Time for the services: the wall clock in milliseconds since the epoch, and one-shot timers on
// the event loop. The system clock runs its timers on QTimer; tests drive a ManualClock
// (app/src/core/testing/manual_clock.h), so no test waits for real time. Event-loop thread only.
#pragma once

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

#include "app/src/state/future.h"

namespace brimgorn {

namespace detail {
struct TimerState {
  bool done = false;             // fired or cancelled
  std::function<void()> cancel;  // the clock's own clean-up
};
}  // namespace detail

// A pending one-shot timer. Cancelling it, dropping it or assigning another stops it; it never
// fires after that. Empty (never pending) when default-made.
class Timer {
 public:
  Timer() = default;
  explicit Timer(std::shared_ptr<detail::TimerState> state) : _state(std::move(state)) {}
  Timer(Timer &&other) noexcept = default;
  Timer &operator=(Timer &&other) noexcept {
    if (this != &other) {
      cancel();
      _state = std::move(other._state);
    }
    return *this;
  }
  ~Timer() { cancel(); }

  bool pending() const { return _state && !_state->done; }
  void cancel() {
    if (!pending()) return;
    _state->done = true;
    if (_state->cancel) _state->cancel();
  }

 private:
  std::shared_ptr<detail::TimerState> _state;
};

class Clock {
 public:
  virtual ~Clock() = default;

  // The clock of the running program.
  static Clock &system();

  virtual std::int64_t nowMs() const = 0;
  QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
  // Runs `fire` once on the event loop after `delay` (0 or less: on the next turn).
  [[nodiscard]] virtual Timer after(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
};

// A wait that ran out of time; the work it waited for may go on.
class TimeLimitExceeded : public std::runtime_error {
 public:
  explicit TimeLimitExceeded(std::chrono::milliseconds limit);
  std::chrono::milliseconds limit() const { return _limit; }

 private:
  std::chrono::milliseconds _limit;
};

// The outcome of `work`, or TimeLimitExceeded when it has not settled within `limit`.
template <class T>
state::Future<T> withLimit(Clock &clock, state::Future<T> work, std::chrono::milliseconds limit) {
  state::Promise<T> out;
  auto timer = std::make_shared<Timer>(clock.after(limit, [out, limit] { out.fail(TimeLimitExceeded(limit)); }));
  work.onSettled([out, timer](const state::Future<T> &done) {
    timer->cancel();
    if (done.hasError()) {
      out.reject(done.error());
    } else if constexpr (std::is_void_v<T>) {
      out.resolve();
    } else {
      out.resolve(done.get());
    }
  });
  return out.future();
}

}  // namespace brimgorn
