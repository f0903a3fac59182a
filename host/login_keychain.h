// The channel "brimgorn/login_keychain". Its one method, "delete", removes a legacy copy of a
// keychain item. Linux never had such a copy: the live database key is the Secret Service item
// under this very account and service, so deleting "the legacy copy" would delete the only key
// and with it every piece of data. "delete" therefore checks its arguments and deletes nothing.
// Main thread only.
#pragma once

#include "host/channel_hub.h"

namespace brimgorn::host::LoginKeychain {

inline constexpr char kChannel[] = "brimgorn/login_keychain";

// "delete" with a map of texts holding "account" and "service" answers nothing; any other
// argument, like any other method name, gets the not-implemented reply.
void install(ChannelMessenger &host);

}  // namespace brimgorn::host::LoginKeychain
