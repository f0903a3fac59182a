// A value behind a mutex, or a reader-writer lock, that remembers when a holder left by an
// exception ("poisoned"). A poisoned lock keeps working as a lock, but no longer hands out the
// value: the holder may have left it half-changed, so every later user takes its documented
// fallback. Thread-safe; the flag never clears.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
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

// A value behind a reader-writer lock that remembers when a writer left by an exception. Any
// number of readers share the value; one writer has it alone. Once poisoned, neither side hands
// the value out again. A reader that leaves by an exception cannot have changed the value, so it
// poisons nothing. Thread-safe; the flag never clears.
template <typename T>
class SharedGuarded {
 public:
  explicit SharedGuarded(T value) : _value(std::move(value)) {}
  SharedGuarded(const SharedGuarded &) = delete;
  SharedGuarded &operator=(const SharedGuarded &) = delete;

  class ReadGuard {
   public:
    explicit ReadGuard(SharedGuarded &owner) : _owner(&owner), _lock(owner._mutex) {}
    const T &operator*() const { return _owner->_value; }
    const T *operator->() const { return &_owner->_value; }

   private:
    SharedGuarded *_owner;
    std::shared_lock<std::shared_mutex> _lock;
  };

  // Leaving its scope by an exception poisons the lock.
  class WriteGuard {
   public:
    explicit WriteGuard(SharedGuarded &owner)
        : _owner(&owner), _lock(owner._mutex), _exceptions(std::uncaught_exceptions()) {}
    WriteGuard(WriteGuard &&) noexcept = default;
    WriteGuard &operator=(WriteGuard &&) = delete;
    ~WriteGuard() {
      if (_lock.owns_lock() && std::uncaught_exceptions() > _exceptions) _owner->_poisoned = true;
    }

    T &operator*() const { return _owner->_value; }
    T *operator->() const { return &_owner->_value; }

   private:
    SharedGuarded *_owner;
    std::unique_lock<std::shared_mutex> _lock;
    int _exceptions;
  };

  // Nothing (and the lock released again) when the lock is poisoned.
  std::optional<ReadGuard> read() {
    std::optional<ReadGuard> guard(std::in_place, *this);
    if (_poisoned) guard.reset();
    return guard;
  }
  std::optional<WriteGuard> write() {
    std::optional<WriteGuard> guard(std::in_place, *this);
    if (_poisoned) guard.reset();
    return guard;
  }

  bool poisoned() const { return _poisoned; }

 private:
  std::shared_mutex _mutex;
  std::atomic<bool> _poisoned{false};
  T _value;
};

}  // namespace gornbrim
