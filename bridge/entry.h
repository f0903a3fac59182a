/* The entry points of libgornbrim_ffi.so, the only symbols it exports. A client loads the
   library, compares core_content_hash with its own constant, hands over its post function
   (core_set_post_object) and port-function table (core_init_port_api), asks for a shutdown
   callback, and then calls functions by id: core_dispatch_async for the asynchronous and stream
   ids (the reply is posted to the port), core_dispatch_sync for the synchronous ones.

   A call buffer comes from core_buffer_new / core_buffer_resize; passing it to a dispatch entry
   hands it to the core, which frees it whatever happens. An unknown id, or an id sent to the
   wrong dispatch entry, stops the process. Every entry point may be called from any thread. */
#pragma once

#include <stdint.h>

#include "bridge/abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GB_EXPORT __attribute__((visibility("default")))

GB_EXPORT void core_dispatch_async(int32_t func_id, int64_t port, uint8_t *buffer, int32_t capacity, int32_t used);
GB_EXPORT GbSyncReply core_dispatch_sync(int32_t func_id, uint8_t *buffer, int32_t capacity, int32_t used);
GB_EXPORT int32_t core_content_hash(void);
GB_EXPORT uint8_t *core_buffer_new(int32_t length);
GB_EXPORT uint8_t *core_buffer_resize(uint8_t *buffer, int32_t old_length, int32_t new_length);
/* Takes the two fields of a GbSyncReply; passing the struct by value is the same call. */
GB_EXPORT void core_free_sync_reply(uint8_t *data, int32_t length);
GB_EXPORT void core_set_post_object(GbPost post);
/* 0, or -1 when the table is missing or its major version is not 2. */
GB_EXPORT int64_t core_init_port_api(const GbPortApi *api);
GB_EXPORT GbShutdownCallback core_create_shutdown_callback(void);

/* The same entry points as function pointer types, for clients that look them up. */
typedef void (*GbDispatchAsyncFn)(int32_t, int64_t, uint8_t *, int32_t, int32_t);
typedef GbSyncReply (*GbDispatchSyncFn)(int32_t, uint8_t *, int32_t, int32_t);
typedef int32_t (*GbContentHashFn)(void);
typedef uint8_t *(*GbBufferNewFn)(int32_t);
typedef uint8_t *(*GbBufferResizeFn)(uint8_t *, int32_t, int32_t);
typedef void (*GbFreeSyncReplyFn)(uint8_t *, int32_t);
typedef void (*GbSetPostObjectFn)(GbPost);
typedef int64_t (*GbInitPortApiFn)(const GbPortApi *);
typedef GbShutdownCallback (*GbCreateShutdownCallbackFn)(void);

#ifdef __cplusplus
}
#endif
