// The channel "brimgorn/push". Linux has no push service, so "register" answers the error
// "unavailable" and the host never sends "token" or "wake"; sync keeps to its schedule and its
// live socket. Every other method name, "unregister" and "takeGroupTap" among them, gets the
// not-implemented reply. Main thread only.
#pragma once

#include "host/channel_hub.h"

namespace brimgorn::host::Push {

inline constexpr char kChannel[] = "brimgorn/push";

void install(ChannelMessenger &host);

}  // namespace brimgorn::host::Push
