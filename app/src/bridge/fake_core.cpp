/*
 * Plays the core's side of the bridge over one zeroed global, g_fake. A dispatch counts itself,
 * copies its arguments there and frees the buffer. An asynchronous call gets no answer by itself:
 * the test posts one with fake_core_post to the recorded port, while a synchronous call is
 * answered from syncReply. g_fake has no lock.
 */
#include "app/src/bridge/fake_core.h"

#include <cstdlib>
#include <cstring>

#include "bridge/entry.h"
#include "bridge/testing_entry.h"

namespace {

FakeCore g_fake{};

void releaseCopy(void *peer) {
  std::free(peer);
  ++g_fake.released;
}

void shutdown(void *) { ++g_fake.shutdownRuns; }

// Takes ownership of buffer and frees it. Arguments longer than lastArgs (512 bytes) are not
// copied: lastArgs then keeps the previous call's bytes, while lastUsed has the new length.
void record(std::int32_t id, std::uint8_t *buffer, std::int32_t capacity, std::int32_t used) {
  g_fake.lastId = id;
  g_fake.lastCapacity = capacity;
  g_fake.lastUsed = used;
  if (used > 0 && static_cast<std::size_t>(used) <= sizeof g_fake.lastArgs) {
    std::memcpy(g_fake.lastArgs, buffer, static_cast<std::size_t>(used));
  }
  std::free(buffer);
}

}  // namespace

extern "C" {

GB_EXPORT FakeCore *fake_core_state() { return &g_fake; }

GB_EXPORT bool fake_core_post(std::int64_t port, const std::uint8_t *bytes, std::int32_t length) {
  auto *copy = static_cast<std::uint8_t *>(std::malloc(length > 0 ? length : 1));
  std::memcpy(copy, bytes, static_cast<std::size_t>(length));
  // Both pointers are the same copy. A receiver that accepts the message owns it and gives it back
  // through releaseCopy, which frees it and counts the release.
  GbMessage message{length, copy, copy, &releaseCopy};
  if (g_fake.post != nullptr && g_fake.post(port, &message)) return true;
  std::free(copy);  // refused: the sender keeps it
  return false;
}

int32_t core_content_hash(void) { return g_fake.hash; }

uint8_t *core_buffer_new(int32_t length) { return static_cast<uint8_t *>(std::calloc(length > 0 ? length : 1, 1)); }

uint8_t *core_buffer_resize(uint8_t *buffer, int32_t old_length, int32_t new_length) {
  auto *grown = static_cast<uint8_t *>(std::realloc(buffer, new_length));
  // realloc leaves the added part undefined. Clearing it matches core_buffer_new: growing 16 to 32
  // bytes zeroes bytes 16 to 31.
  if (new_length > old_length) std::memset(grown + old_length, 0, static_cast<std::size_t>(new_length - old_length));
  return grown;
}

void core_dispatch_async(int32_t func_id, int64_t port, uint8_t *buffer, int32_t capacity, int32_t used) {
  ++g_fake.asyncCalls;
  g_fake.lastPort = port;
  record(func_id, buffer, capacity, used);
}

GbSyncReply core_dispatch_sync(int32_t func_id, uint8_t *buffer, int32_t capacity, int32_t used) {
  ++g_fake.syncCalls;
  record(func_id, buffer, capacity, used);
  // A fresh heap copy, because core_free_sync_reply passes it to free(). An empty reply still gets
  // one byte to point to.
  auto *reply = static_cast<uint8_t *>(std::malloc(g_fake.syncReplyLength > 0 ? g_fake.syncReplyLength : 1));
  std::memcpy(reply, g_fake.syncReply, static_cast<std::size_t>(g_fake.syncReplyLength));
  return {reply, g_fake.syncReplyLength};
}

void core_free_sync_reply(uint8_t *data, int32_t) {
  ++g_fake.freedReplies;
  std::free(data);
}

void core_set_post_object(GbPost post) {
  ++g_fake.setPostCalls;
  g_fake.post = post;
}

int64_t core_init_port_api(const GbPortApi *) {
  ++g_fake.initPortCalls;
  return 0;
}

GbShutdownCallback core_create_shutdown_callback(void) {
  ++g_fake.shutdownCallbacks;
  return &shutdown;
}

void core_testing_set_call_hook(GbCallHook) {}
}
