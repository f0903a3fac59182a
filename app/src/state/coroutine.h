// Lets a function returning Future<T> be a coroutine: `co_await` a future for its value (its
// error is rethrown at that point), `co_return` the result. The body runs at once up to its first
// wait on a pending future and resumes on the thread that settles it, inside that settle call.
// An exception leaving the body fails the returned future.
//
// A lambda coroutine must not capture what it uses after its first wait: the captures live in
// the lambda object, which is usually gone by then. Take parameters by value instead. GCC 12
// destroys twice a lambda written inside a co_await's operand whose captures need destroying (a
// QString, a shared pointer): name every lambda first. Simplest of all: await a named future.
//
//   state::Future<int> total(Api api) {
//     state::Future<int> first = api.first();
//     const int a = co_await first;
//     state::Future<int> second = api.second();
//     co_return a + co_await second;
//   }
#pragma once

#include <coroutine>
#include <exception>
#include <utility>

#include "app/src/state/future.h"

namespace brimgorn::state {

namespace detail {

template <class T>
struct CoroutineBase {
  Promise<T> promise;

  Future<T> get_return_object() const { return promise.future(); }
  std::suspend_never initial_suspend() const noexcept { return {}; }
  std::suspend_never final_suspend() const noexcept { return {}; }
  void unhandled_exception() const { promise.reject(std::current_exception()); }
};

template <class T>
struct CoroutinePromise : CoroutineBase<T> {
  template <class U>
  void return_value(U &&value) const {
    this->promise.resolve(T(std::forward<U>(value)));
  }
};

template <>
struct CoroutinePromise<void> : CoroutineBase<void> {
  void return_void() const { promise.resolve(); }
};

template <class T>
struct FutureAwaiter {
  Future<T> future;

  bool await_ready() const { return future.isSettled(); }
  void await_suspend(std::coroutine_handle<> waiting) const {
    future.onSettled([waiting](const Future<T> &) { waiting.resume(); });
  }
  Stored<T> await_resume() const {
    if constexpr (std::is_void_v<T>) {
      future.get();
      return {};
    } else {
      return future.get();
    }
  }
};

}  // namespace detail

template <class T>
detail::FutureAwaiter<T> operator co_await(Future<T> future) {
  return {std::move(future)};
}

}  // namespace brimgorn::state

template <class T, class... Args>
struct std::coroutine_traits<brimgorn::state::Future<T>, Args...> {
  using promise_type = brimgorn::state::detail::CoroutinePromise<T>;
};
