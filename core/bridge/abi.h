/* The C types through which replies leave the core: a posted message that carries its bytes
   and the function that releases them, the post function of the interface runtime, and the
   synchronous reply. Plain C so that any client (ours, a test harness, a script through ctypes)
   can use them. */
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

#ifdef __cplusplus
}
#endif
