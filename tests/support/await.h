// Waits on the event loop for a future of the interface layer (app/src/state/future.h) to
// settle, as a test does for a reply that arrives later: bounded, never a fixed sleep.
#pragma once

#include <QTest>

#include <chrono>
#include <stdexcept>

namespace brimgorn::testing {

// The future's value (its error is rethrown); throws when it has not settled within `timeout`.
template <class F>
decltype(auto) await(const F &future, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  if (!QTest::qWaitFor([&] { return future.isSettled(); }, static_cast<int>(timeout.count()))) {
    throw std::runtime_error("the future did not settle in time");
  }
  return future.get();
}

}  // namespace brimgorn::testing
