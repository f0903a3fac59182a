// Delivery of replies to the interface runtime's ports. Each reply leaves as one GbMessage whose
// bytes stay where the core wrote them; the receiver releases them through the message. The
// post function is stored when the runtime attaches and replaced when the last one detaches.
// Thread-safe: the slot is atomic and posting keeps no other state.
#pragma once

#include <cstdint>

#include "bridge/abi.h"
#include "core/bridge/wire.h"

namespace gornbrim::bridge {

// nullptr empties the slot: replies are then dropped.
void set_post_function(GbPost post);
GbPost post_function();

// Posts the reply to the port; false when no post function is stored or the port refused it,
// in which case the reply's bytes are freed here. Logs nothing: stream items use this. An
// exception out of the post function passes on, the bytes freed as well.
bool post(std::int64_t port, ReplyWriter reply);
// The same for results and close replies: a reply that is not delivered is logged as a warning.
bool post_or_warn(std::int64_t port, ReplyWriter reply);

}  // namespace gornbrim::bridge
