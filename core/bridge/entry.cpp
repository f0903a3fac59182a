// The exported entry points of libgornbrim_ffi.so. No exception leaves them: dispatch catches its
// own, and anything else (a worker thread that cannot be started, memory exhausted while a buffer
// is made) stops the process, as a failure no caller could handle.
#include "bridge/entry.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bridge_core/functions.h"
#include "core/bridge/dispatch.h"
#include "core/bridge/memory.h"
#include "core/bridge/post.h"
#include "core/bridge/runtime.h"

namespace {

template <class F>
auto guarded(F &&f) noexcept {
  try {
    return f();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "gornbrim: %s\n", e.what());
  } catch (...) {
  }
  std::fflush(stderr);
  std::abort();
}

}  // namespace

namespace bridge = gornbrim::bridge;

void core_dispatch_async(int32_t func_id, int64_t port, uint8_t *buffer, int32_t capacity, int32_t used) {
  guarded([&] { bridge::dispatch_async(func_id, port, buffer, capacity, used); });
}

GbSyncReply core_dispatch_sync(int32_t func_id, uint8_t *buffer, int32_t capacity, int32_t used) {
  return guarded([&] { return bridge::dispatch_sync(func_id, buffer, capacity, used); });
}

int32_t core_content_hash(void) { return bridge::content_hash; }

uint8_t *core_buffer_new(int32_t length) {
  return guarded([&] { return bridge::buffer_new(length); });
}

uint8_t *core_buffer_resize(uint8_t *buffer, int32_t old_length, int32_t new_length) {
  return guarded([&] { return bridge::buffer_resize(buffer, old_length, new_length); });
}

void core_free_sync_reply(uint8_t *data, int32_t length) { bridge::buffer_free(data, length); }

void core_set_post_object(GbPost post) { bridge::set_post_function(post); }

int64_t core_init_port_api(const GbPortApi *api) {
  return guarded([&] { return bridge::init_port_api(api); });
}

GbShutdownCallback core_create_shutdown_callback(void) { return bridge::create_shutdown_callback(); }
