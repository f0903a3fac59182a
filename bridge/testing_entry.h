/* The extra entry points of libgornbrim_ffi_testing.so, the library the bridge's own tests load
   (libgornbrim_ffi.so has none of them). Same rules as entry.h. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "bridge/entry.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A hook that the worker calls around each asynchronous call, with stage 0 just before the API
   function runs (an exception thrown there is a panic of the call) and stage 1 once the call's
   reply has been handed to the post function (it must not throw); and with stage 2 inside a
   world action that has checked its rules and is about to write, where a racing write may land
   (an exception there is a panic of the call). NULL removes it. */
typedef void (*GbCallHook)(int32_t func_id, int64_t port, int32_t stage);
GB_EXPORT void core_testing_set_call_hook(GbCallHook hook);
typedef void (*GbSetCallHookFn)(GbCallHook);
/* Holds the core's clock at `ms` milliseconds since the epoch; a negative
   value gives the system clock back. */
GB_EXPORT void core_testing_fix_clock(int64_t ms);
typedef void (*GbFixClockFn)(int64_t);
/* How long a running sync waits for each answer, in milliseconds, from the next wait on; a
   negative value gives back the 120 seconds. */
GB_EXPORT void core_testing_set_sync_wait(int64_t ms);
typedef void (*GbSetSyncWaitFn)(int64_t);
/* Makes the core read its zone files from `folder` in place of the system's tzdata, so that
   tests rest on zone data they pin. Call it before anything meets a zone;
   false, and nothing changes, once something has. */
GB_EXPORT bool core_testing_use_zone_folder(const char *folder);
typedef bool (*GbUseZoneFolderFn)(const char *);

/* While set, every line the core logs goes to `sink` (its level, 0 error to 4 trace, and its
   text, not terminated) in place of standard output; NULL gives standard output back. */
typedef void (*GbLogLineSink)(int32_t level, const char *text, int64_t length);
GB_EXPORT void core_testing_set_log_sink(GbLogLineSink sink);
typedef void (*GbSetLogSinkFn)(GbLogLineSink);
/* Called with every block the bridge frees (call buffers, replies, secret holders), after its
   wipe and before the free; NULL removes it. */
typedef void (*GbFreeObserver)(const uint8_t *block, int64_t length);
GB_EXPORT void core_testing_set_free_observer(GbFreeObserver observer);
typedef void (*GbSetFreeObserverFn)(GbFreeObserver);

#ifdef __cplusplus
}
#endif
