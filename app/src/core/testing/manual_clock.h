// A clock that stands still until the test moves it. advance() fires every timer that falls
// due, one at a time in the order of their due times (then of their start), with the clock set
// to each one's due time while it fires; timers started meanwhile take part when they fall due
// within the advance.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/src/core/clock.h"

namespace brimgorn::testing {

class ManualClock final : public Clock {
 public:
  // Starts at Monday 6 May 2024, 09:00 UTC unless told otherwise.
  explicit ManualClock(std::int64_t nowMs = 1714986000000) : _nowMs(nowMs) {}

  std::int64_t nowMs() const override { return _nowMs; }
  void setNowMs(std::int64_t nowMs) { _nowMs = nowMs; }

  Timer after(std::chrono::milliseconds delay, std::function<void()> fire) override {
    auto state = std::make_shared<detail::TimerState>();
    _timers.push_back({_nowMs + std::max<std::int64_t>(delay.count(), 0), _started++, state, std::move(fire)});
    return Timer(std::move(state));
  }

  void advance(std::chrono::milliseconds by) {
    const std::int64_t target = _nowMs + by.count();
    while (true) {
      std::erase_if(_timers, [](const Entry &e) { return e.state.expired() || e.state.lock()->done; });
      auto next = std::min_element(_timers.begin(), _timers.end(), [](const Entry &a, const Entry &b) {
        return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.order < b.order;
      });
      if (next == _timers.end() || next->dueMs > target) break;
      Entry entry = std::move(*next);
      _timers.erase(next);
      _nowMs = std::max(_nowMs, entry.dueMs);
      std::shared_ptr<detail::TimerState> state = entry.state.lock();
      state->done = true;
      entry.fire();
    }
    _nowMs = std::max(_nowMs, target);
  }

  // Timers still waiting to fire.
  int pending() const {
    return static_cast<int>(std::count_if(_timers.begin(), _timers.end(), [](const Entry &e) {
      auto state = e.state.lock();
      return state && !state->done;
    }));
  }

 private:
  struct Entry {
    std::int64_t dueMs;
    std::uint64_t order;
    std::weak_ptr<detail::TimerState> state;
    std::function<void()> fire;
  };

  std::int64_t _nowMs;
  std::uint64_t _started = 0;
  std::vector<Entry> _timers;
};

}  // namespace brimgorn::testing
