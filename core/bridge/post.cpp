/*
 * Hands finished replies to the stored post function and frees the bytes of those it does not
 * take.
 */
#include "core/bridge/post.h"

#include <fmt/format.h>

#include <atomic>

#include "core/bridge/log.h"

namespace gornbrim::bridge {
namespace {

std::atomic<GbPost> post_slot{nullptr};

}  // namespace

void set_post_function(GbPost post) { post_slot.store(post, std::memory_order_release); }

GbPost post_function() { return post_slot.load(std::memory_order_acquire); }

bool post(std::int64_t port, ReplyWriter reply) {
  GbPost post = post_function();
  // Checked before into_message, so the bytes still belong to the reply and go with it.
  if (post == nullptr) return false;
  GbMessage message = std::move(reply).into_message();
  bool taken = false;
  try {
    taken = post(port, &message);
  } catch (...) {
    // A post function that fails by an exception did not take the message.
    message.release(message.peer);
    throw;
  }
  // From into_message on, the bytes are freed only through release: by the receiver if taken,
  // otherwise here.
  if (!taken) message.release(message.peer);
  return taken;
}

bool post_or_warn(std::int64_t port, ReplyWriter reply) {
  // Read beforehand, since post returns false for both causes.
  bool had_post = post_function() != nullptr;
  if (post(port, std::move(reply))) return true;
  log(LogLevel::warn, had_post ? fmt::format("reply to port {} dropped: the port refused it", port)
                               : fmt::format("reply to port {} dropped: no post function is set", port));
  return false;
}

}  // namespace gornbrim::bridge
