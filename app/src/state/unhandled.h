// The one report point for failures that nobody in the interface layer handles: a call whose
// caller has gone, a recompute that failed inside the event loop. Whoever catches such a failure
// hands it here instead of logging it itself. The handler starts as a logger; a crash log puts
// its own in front and passes each failure on to the one it replaced. Any thread; the handler
// runs on the reporting thread, outside the lock.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace brimgorn::state {

struct UnhandledFailure {
  std::exception_ptr error;
  // What the failure is, for the log: "bridge: the call 119 failed and nobody waits for it".
  std::string where;
  // A stack trace text, when the reporter has one.
  std::optional<std::string> trace;
};

using UnhandledHandler = std::function<void(const UnhandledFailure &)>;

// Runs the current handler; never throws.
void reportUnhandled(UnhandledFailure failure);

// Puts `handler` in place and returns the one it replaced (the logger at start; empty when it was
// set empty).
UnhandledHandler setUnhandledHandler(UnhandledHandler handler);

// The demangled name of the error's type ("std::runtime_error"); empty for a null error. Never
// its message, which may hold user text.
std::string failureTypeName(std::exception_ptr error);

}  // namespace brimgorn::state
