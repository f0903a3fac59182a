// A value that tells its listeners when it changes, for state that lives outside a container
// (a process-wide service's notices). Listeners run in the order they were added, only for a
// value that differs from the one before; a listener added or dropped while they run takes
// effect from the next change. Event-loop thread only.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace brimgorn::state {

// Ends a listening when dropped or reset.
using Listening = std::shared_ptr<void>;

template <class T>
class Observable {
 public:
  using Listener = std::function<void(const T &)>;

  explicit Observable(T initial = T{}) : _value(std::move(initial)) {}
  Observable(const Observable &) = delete;
  Observable &operator=(const Observable &) = delete;

  const T &value() const { return _value; }

  void set(T next) {
    if (next == _value) return;
    _value = std::move(next);
    std::vector<std::weak_ptr<Listener>> listeners = _listeners;
    for (const auto &weak : listeners) {
      if (std::shared_ptr<Listener> listener = weak.lock()) (*listener)(_value);
    }
    std::erase_if(_listeners, [](const auto &weak) { return weak.expired(); });
  }

  [[nodiscard]] Listening listen(Listener listener) {
    auto held = std::make_shared<Listener>(std::move(listener));
    _listeners.push_back(held);
    return held;
  }

 private:
  T _value;
  std::vector<std::weak_ptr<Listener>> _listeners;
};

}  // namespace brimgorn::state
