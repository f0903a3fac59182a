#include "app/src/state/unhandled.h"

#include <QtGlobal>

#include <cxxabi.h>
#include <boost/core/demangle.hpp>

#include <mutex>
#include <utility>

namespace brimgorn::state {
namespace {

// The handler in place at start: one qCritical line, `where` and the error's type, never its
// message, which may hold user text (a task's title).
void logUnhandled(const UnhandledFailure &failure) {
  qCritical("%s: %s", failure.where.c_str(), failureTypeName(failure.error).c_str());
}

std::mutex g_unhandledLock;  // guards g_unhandledHandler
UnhandledHandler g_unhandledHandler = logUnhandled;

}  // namespace

std::string failureTypeName(std::exception_ptr error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (...) {
    // Any thrown type, std::exception or not.
    const std::type_info *type = abi::__cxa_current_exception_type();
    return type == nullptr ? std::string() : boost::core::demangle(type->name());
  }
}

void reportUnhandled(UnhandledFailure failure) {
  if (!failure.error) return;
  UnhandledHandler handler;
  {
    std::lock_guard lock(g_unhandledLock);
    handler = g_unhandledHandler;
  }
  if (!handler) return;
  try {
    handler(failure);
  } catch (...) {
    // A report point that throws would hand the event loop the very failure it was given.
  }
}

UnhandledHandler setUnhandledHandler(UnhandledHandler handler) {
  std::lock_guard lock(g_unhandledLock);
  return std::exchange(g_unhandledHandler, std::move(handler));
}

}  // namespace brimgorn::state
