// The state of an asynchronous provider: loading, data or error. A reload keeps the last value
// (and the last error) beside the loading flag, and an error keeps the last value, so a screen
// can go on showing what it had while it reads again.
#pragma once

#include <concepts>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace brimgorn::state {

template <class T>
class AsyncValue {
 public:
  // Loading with nothing known yet.
  AsyncValue() = default;

  static AsyncValue loading() { return AsyncValue(); }
  static AsyncValue data(T value) {
    AsyncValue v;
    v._loading = false;
    v._value.emplace(std::move(value));
    return v;
  }
  static AsyncValue error(std::exception_ptr error, std::optional<T> previous = std::nullopt) {
    AsyncValue v;
    v._loading = false;
    v._error = std::move(error);
    v._value = std::move(previous);
    return v;
  }

  // A load is running: the first one, or a reload (then hasValue() or hasError() may hold too).
  bool isLoading() const { return _loading; }
  bool isReloading() const { return _loading && (_value.has_value() || _error != nullptr); }
  // The newest value: the current data, or the last one while reloading or after an error.
  bool hasValue() const { return _value.has_value(); }
  const T &value() const {
    if (!_value) throw std::logic_error("no value has been loaded");
    return *_value;
  }
  const T *valueOrNull() const { return _value ? &*_value : nullptr; }
  // The error of the last load, also while a reload runs; null when the last load succeeded.
  bool hasError() const { return _error != nullptr; }
  std::exception_ptr error() const { return _error; }

  // The same state with a load running, keeping what is known.
  AsyncValue reloading() const {
    AsyncValue v = *this;
    v._loading = true;
    return v;
  }

  // Chooses what a screen shows: the value whenever there is one (also while it reloads), the
  // error once a load failed with nothing to show, else loading.
  template <class OnData, class OnError, class OnLoading>
  auto when(OnData onData, OnError onError, OnLoading onLoading) const {
    if (_value && (_loading || !_error)) return onData(*_value);
    if (_error && !_loading) return onError(_error);
    return onLoading();
  }

  bool operator==(const AsyncValue &other) const requires std::equality_comparable<T> {
    return _loading == other._loading && _error == other._error && _value == other._value;
  }

 private:
  bool _loading = true;
  std::optional<T> _value;
  std::exception_ptr _error;
};

}  // namespace brimgorn::state
