// A single-threaded future and promise for work whose result arrives later on the event loop
// (a reply from the core, a closed sheet). Callbacks run synchronously, in the order they were
// added, on the thread that settles the promise; a future settles once, with a value or an
// exception. A promise dropped without settling fails its future with BrokenPromise, so a
// waiter is never left hanging.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace brimgorn::state {

template <class T>
class Future;
template <class T>
class Promise;

// The failure of a future whose promise was dropped before it settled.
class BrokenPromise : public std::logic_error {
 public:
  BrokenPromise() : std::logic_error("the promise was dropped before it settled") {}
};

namespace detail {

// void is carried as monostate so that one state type serves every T.
template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
struct FutureState {
  std::optional<Stored<T>> value;
  std::exception_ptr error;
  std::vector<std::function<void()>> callbacks;

  bool settled() const { return value.has_value() || error != nullptr; }

  void run_callbacks() {
    // A callback may add further callbacks to this state; they run at once since it is settled.
    auto pending = std::move(callbacks);
    callbacks.clear();
    for (auto &callback : pending) callback();
  }
};

template <class T>
struct PromiseGuard {
  std::shared_ptr<FutureState<T>> state;
  ~PromiseGuard() {
    if (!state->settled()) {
      state->error = std::make_exception_ptr(BrokenPromise());
      state->run_callbacks();
    }
  }
};

template <class T>
struct IsFuture : std::false_type {};
template <class T>
struct IsFuture<Future<T>> : std::true_type {
  using Value = T;
};

// What f gives when called with a future's value (with nothing for a future of void).
template <class F, class T>
struct ResultOf {
  using Type = std::invoke_result_t<F &, const T &>;
};
template <class F>
struct ResultOf<F, void> {
  using Type = std::invoke_result_t<F &>;
};

// The value type of the future that then(f) gives: f's result, flattened when it is a future.
template <class R>
struct Flatten {
  using Value = R;
};
template <class U>
struct Flatten<Future<U>> {
  using Value = U;
};

}  // namespace detail

template <class T>
class Promise {
 public:
  Promise() : _guard(std::make_shared<detail::PromiseGuard<T>>()) {
    _guard->state = std::make_shared<detail::FutureState<T>>();
  }

  Future<T> future() const { return Future<T>(_guard->state); }
  bool isSettled() const { return _guard->state->settled(); }

  // Each gives false, and changes nothing, when the future has already settled.
  template <class U = T>
  requires(!std::is_void_v<U>) bool resolve(U value) const {
    if (isSettled()) return false;
    _guard->state->value.emplace(std::move(value));
    _guard->state->run_callbacks();
    return true;
  }
  template <class U = T>
  requires std::is_void_v<U>
  bool resolve() const {
    if (isSettled()) return false;
    _guard->state->value.emplace();
    _guard->state->run_callbacks();
    return true;
  }
  bool reject(std::exception_ptr error) const {
    if (isSettled() || error == nullptr) return false;
    _guard->state->error = std::move(error);
    _guard->state->run_callbacks();
    return true;
  }
  template <class E>
  bool fail(E error) const {
    return reject(std::make_exception_ptr(std::move(error)));
  }

 private:
  std::shared_ptr<detail::PromiseGuard<T>> _guard;
};

template <class T>
class Future {
 public:
  using Value = T;

  // A future that never settles is of no use; every future comes from a promise or ready().
  template <class U = T>
  requires(!std::is_void_v<U>) static Future ready(U value) {
    Promise<T> promise;
    promise.resolve(std::move(value));
    return promise.future();
  }
  template <class U = T>
  requires std::is_void_v<U>
  static Future ready() {
    Promise<T> promise;
    promise.resolve();
    return promise.future();
  }
  static Future failed(std::exception_ptr error) {
    Promise<T> promise;
    promise.reject(std::move(error));
    return promise.future();
  }

  bool isSettled() const { return _state->settled(); }
  bool hasValue() const { return _state->value.has_value(); }
  bool hasError() const { return _state->error != nullptr; }
  std::exception_ptr error() const { return _state->error; }
  // The value of a settled future; rethrows its error; throws std::logic_error while pending.
  const detail::Stored<T> &get() const {
    if (_state->error) std::rethrow_exception(_state->error);
    if (!_state->value) throw std::logic_error("the future has not settled yet");
    return *_state->value;
  }

  // Calls `callback` once the future has settled (at once when it has); it reads the outcome
  // from the future it is given.
  void onSettled(std::function<void(const Future &)> callback) const {
    auto self = *this;
    if (_state->settled()) {
      callback(self);
      return;
    }
    _state->callbacks.push_back([self, callback = std::move(callback)] { callback(self); });
  }

  // A future of f's result once this one has a value; f may give a plain value or a future.
  // An error skips f and passes on; an exception thrown by f becomes the error.
  template <class F>
  auto then(F f) const {
    using R = typename detail::ResultOf<F, T>::Type;
    using U = typename detail::Flatten<R>::Value;
    Promise<U> next;
    onSettled([next, f = std::move(f)](const Future &done) mutable {
      if (done.hasError()) {
        next.reject(done.error());
        return;
      }
      try {
        if constexpr (detail::IsFuture<R>::value) {
          R inner = call(f, done);
          inner.onSettled([next](const R &settled) { forward(next, settled); });
        } else if constexpr (std::is_void_v<R>) {
          call(f, done);
          next.resolve();
        } else {
          next.resolve(call(f, done));
        }
      } catch (...) {
        next.reject(std::current_exception());
      }
    });
    return next.future();
  }

  // A future with this one's value, or with handle(error)'s value when this one fails.
  template <class F>
  Future recover(F handle) const {
    Promise<T> next;
    onSettled([next, handle = std::move(handle)](const Future &done) mutable {
      if (!done.hasError()) {
        forward(next, done);
        return;
      }
      try {
        if constexpr (std::is_void_v<T>) {
          handle(done.error());
          next.resolve();
        } else {
          next.resolve(handle(done.error()));
        }
      } catch (...) {
        next.reject(std::current_exception());
      }
    });
    return next.future();
  }

 private:
  friend class Promise<T>;
  template <class>
  friend class Future;
  explicit Future(std::shared_ptr<detail::FutureState<T>> state) : _state(std::move(state)) {}

  template <class F>
  static decltype(auto) call(F &f, const Future &done) {
    if constexpr (std::is_void_v<T>) {
      return f();
    } else {
      return f(*done._state->value);
    }
  }

  template <class U>
  static void forward(const Promise<U> &to, const Future<U> &from) {
    if (from.hasError()) {
      to.reject(from.error());
    } else if constexpr (std::is_void_v<U>) {
      to.resolve();
    } else {
      to.resolve(*from._state->value);
    }
  }

  std::shared_ptr<detail::FutureState<T>> _state;
};

// All values in the order of the inputs once every input has a value; the first input to fail
// fails the whole at once.
template <class T>
Future<std::vector<T>> whenAll(std::vector<Future<T>> futures) {
  struct Gather {
    Promise<std::vector<T>> promise;
    std::vector<std::optional<T>> values;
    std::size_t missing = 0;
  };
  auto gather = std::make_shared<Gather>();
  gather->values.resize(futures.size());
  gather->missing = futures.size();
  if (futures.empty()) return Future<std::vector<T>>::ready({});
  for (std::size_t i = 0; i < futures.size(); ++i) {
    futures[i].onSettled([gather, i](const Future<T> &done) {
      if (gather->promise.isSettled()) return;
      if (done.hasError()) {
        gather->promise.reject(done.error());
        return;
      }
      gather->values[i] = done.get();
      if (--gather->missing > 0) return;
      std::vector<T> all;
      all.reserve(gather->values.size());
      for (auto &value : gather->values) all.push_back(std::move(*value));
      gather->promise.resolve(std::move(all));
    });
  }
  return gather->promise.future();
}

}  // namespace brimgorn::state
