// Every function of the account, sync, pairing, groups, world and splits modules, called once
// with arguments that leave nothing to chance: optionals present in some rows and absent in
// others, lists of two, a split with people, items and debts. Each row calls the client
// operation, or the CoreBridgeApi method where no screen calls the function. The tests against
// the stand-in core check the ids and modes with it; the tests against the real core check that
// its strict decoder reads every argument layout.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/src/bridge/calls.h"
#include "app/src/state/future.h"

namespace brimgorn::bridge::call_table {

enum class Mode { sync, async, stream };

// What one call did: raised at once, answered at once (sync), or settled later (a future, or a
// stream's error or end). A stream is kept open as long as its outcome.
class Outcome {
 public:
  Mode mode() const { return _mode; }
  bool settled() const { return _state->settled; }
  // The operation threw instead of returning.
  bool raisedAtOnce() const { return _state->raisedAtOnce; }
  // The failure, once settled; null for a value.
  std::exception_ptr error() const { return _state->error; }

  template <class F>
  static Outcome of(F call);

 private:
  struct State {
    bool settled = false;
    bool raisedAtOnce = false;
    std::exception_ptr error;
  };
  template <class T>
  struct IsFuture : std::false_type {};
  template <class T>
  struct IsFuture<state::Future<T>> : std::true_type {};
  template <class T>
  struct IsStream : std::false_type {};
  template <class T>
  struct IsStream<Stream<T>> : std::true_type {};

  Mode _mode = Mode::sync;
  std::shared_ptr<State> _state = std::make_shared<State>();
  std::shared_ptr<void> _stream;
};

template <class F>
Outcome Outcome::of(F call) {
  using R = std::invoke_result_t<F>;
  Outcome outcome;
  outcome._mode = IsFuture<R>::value ? Mode::async : IsStream<R>::value ? Mode::stream : Mode::sync;
  std::shared_ptr<State> state = outcome._state;
  try {
    if constexpr (std::is_void_v<R>) {
      call();
      state->settled = true;
    } else if constexpr (IsFuture<R>::value) {
      call().onSettled([state](const R &done) {
        state->error = done.error();
        state->settled = true;
      });
    } else if constexpr (IsStream<R>::value) {
      auto stream = std::make_shared<R>(call());
      stream->listen([](const auto &) {}, [state](std::exception_ptr e) { state->error = std::move(e); },
                     [state] { state->settled = true; });
      outcome._stream = stream;
    } else {
      (void)call();
      state->settled = true;
    }
  } catch (...) {
    state->error = std::current_exception();
    state->raisedAtOnce = true;
    state->settled = true;
  }
  return outcome;
}

struct Row {
  std::int32_t id;
  const char *name;  // the core's function name
  std::function<Outcome()> call;
};

// The 124 rows, in the order of the modules' tables.
const std::vector<Row> &rows();

}  // namespace brimgorn::bridge::call_table
