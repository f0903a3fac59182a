/* The C types of the core library's entry points: a posted message that carries its bytes and
   the function that releases them, the post function and port-function table of the interface
   runtime, the synchronous reply and the shutdown callback. Plain C so that any client (ours, a
   test harness, a script through ctypes) can use them. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One posted reply or stream item. */
typedef struct GbMessage {
  int64_t length;              /* number of bytes at data */
  uint8_t *data;               /* the reply bytes, owned by the core */
  void *peer;                  /* handed back to release */
  void (*release)(void *peer); /* the receiver calls it exactly once, after it has read the bytes */
} GbMessage;

/* Reads *message during the call only; data stays valid until release(peer). Returns true when
   the port took the message; on false the core releases it itself. */
typedef bool (*GbPost)(int64_t port, const GbMessage *message);

/* The reply of a synchronous call, exactly length bytes, freed through the core. A reply of
   length 0 owns no memory; its pointer is not null and must not be read. */
typedef struct GbSyncReply {
  uint8_t *data;
  int32_t length;
} GbSyncReply;

/* One function of the interface runtime's port-function table. */
typedef struct GbPortEntry {
  const char *name;
  void *fn;
} GbPortEntry;

/* The table handed to core_init_port_api: major must be 2; entries end with the name "". The
   entry "post" is a GbPost. */
typedef struct GbPortApi {
  int32_t major;
  GbPortEntry entries[];
} GbPortApi;

/* Returned by core_create_shutdown_callback; the runtime calls it once when it shuts down. The
   argument is not read (runtimes that call finalizers pass their own pointer, others NULL). */
typedef void (*GbShutdownCallback)(void *unused);

#ifdef __cplusplus
}
#endif
