// The test library's hook around asynchronous calls (bridge/testing_entry.h) and the call each
// worker thread is running, so that an API function can hand the hook a point of its own. In
// libgornbrim_ffi.so no hook is ever set and every function here does nothing but check that.
// Thread-safe: the hook is one atomic pointer, the running call is the thread's own.
#pragma once

#include <cstdint>

#include "bridge/testing_entry.h"

namespace gornbrim::bridge {

// The stages the hook is called at, as testing_entry.h numbers them.
enum class CallStage : std::int32_t {
  start = 0,         // just before the API function runs
  replied = 1,       // the call's reply was handed to the post function
  before_write = 2,  // an action has checked its rules and is about to write
};

// nullptr removes it.
void set_call_hook(GbCallHook hook);

// Marks the calling thread as running call `id` with its reply to `port` while it lives, with
// the hook set when it was made.
class RunningCall {
 public:
  RunningCall(std::int32_t id, std::int64_t port);
  ~RunningCall();
  RunningCall(const RunningCall &) = delete;
  RunningCall &operator=(const RunningCall &) = delete;

  // Calls the hook, if any, at the stage; what it throws passes on.
  void at(CallStage stage) const;

 private:
  std::int32_t _id;
  std::int64_t _port;
  GbCallHook _hook;
  const RunningCall *_outer;
};

// Between an action's rule check and its write, where another call's write may land: the hook
// sees the thread's running call at before_write. Nothing outside a call (or without a hook).
void before_write();

}  // namespace gornbrim::bridge
