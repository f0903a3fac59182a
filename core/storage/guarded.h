// A value behind a mutex that remembers when a holder left by an exception ("poisoned").
// A poisoned lock keeps working as a mutex, but `lock` no longer hands out the value: the
// holder may have left it half-changed, so every later user takes its documented fallback.
// Thread-safe; the flag never clears.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace gornbrim {

template <typename T>
class Guarded {
 public:
  explicit Guarded(T value) : _value(std::move(value)) {}
  Guarded(const Guarded &) = delete;
  Guarded &operator=(const Guarded &) = delete;

  // Holds the mutex. Leaving its scope by an exception poisons the lock.
  class Guard {
   public:
    explicit Guard(Guarded &owner) : _owner(&owner), _lock(owner._mutex), _exceptions(std::uncaught_exceptions()) {}
    Guard(Guard &&) noexcept = default;
    Guard &operator=(Guard &&) = delete;
    ~Guard() {
      if (_lock.owns_lock() && std::uncaught_exceptions() > _exceptions) _owner->_poisoned = true;
    }

    T &operator*() const { return _owner->_value; }
    T *operator->() const { return &_owner->_value; }

   private:
    Guarded *_owner;
    std::unique_lock<std::mutex> _lock;
    int _exceptions;  // in flight when the lock was taken, so a lock taken during unwinding counts right
  };

  // The value under the lock; nothing (and the mutex released again) when the lock is poisoned.
  std::optional<Guard> lock() {
    std::optional<Guard> guard(std::in_place, *this);
    if (_poisoned) guard.reset();
    return guard;
  }

  bool poisoned() const { return _poisoned; }

 private:
  std::mutex _mutex;
  std::atomic<bool> _poisoned{false};
  T _value;
};

}  // namespace gornbrim
