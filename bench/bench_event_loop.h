// Waiting on the Qt event loop in a benchmark program that drives the core through the bridge.
// A lost reply is a broken benchmark: the waits abort after a minute, naming what they waited for.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <type_traits>

#include "app/src/state/future.h"

namespace brimgorn::bench {

// Runs the event loop until `done`.
inline void runUntil(const std::function<bool()> &done, const char *what = "an answer") {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "%s: waited a minute for %s\n", qUtf8Printable(QCoreApplication::applicationName()), what);
      std::abort();
    }
    QTimer wake;  // so that a lost reply still ends the wait
    wake.setSingleShot(true);
    wake.start(20);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

// The future's value; a failure aborts with its text.
template <class T>
T await(const state::Future<T> &future) {
  runUntil([&] { return future.isSettled(); }, "the core to answer");
  if (future.hasError()) {
    try {
      std::rethrow_exception(future.error());
    } catch (const std::exception &e) {
      std::fprintf(stderr, "%s: %s\n", qUtf8Printable(QCoreApplication::applicationName()), e.what());
    }
    std::abort();
  }
  if constexpr (!std::is_void_v<T>) return future.get();
}

}  // namespace brimgorn::bench
