/*
 * Plays the interface side of an in-process hub and pins the replies of the push channel: a fixed
 * error for "register", not-implemented for other names. toApp is attached before install(), so a
 * message sent during installation would count too.
 */
#include "host/push_host.h"

#include <gtest/gtest.h>

#include "host/local_channel_hub.h"
#include "tests/support/host/channel_calls.h"

namespace brimgorn::host {
namespace {

using testing::callHost;

TEST(PushChannel, RegisterIsUnavailableAndNothingIsEverSent) {
  LocalChannelHub hub;
  testing::HostCalls toApp(hub, Push::kChannel);
  Push::install(hub.host());

  const ChannelReply registered = callHost(hub, Push::kChannel, "register");
  ASSERT_TRUE(registered.isError());
  EXPECT_EQ(registered.errorCode(), "unavailable");
  EXPECT_EQ(registered.errorMessage(), "push notifications are not available on Linux");
  EXPECT_FALSE(registered.errorDetails().isValid());
  // "token" and "wake" belong to the other direction; here they and the empty name must be refused
  // like unknown methods.
  for (const char *name : {"unregister", "takeGroupTap", "token", "wake", ""}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(callHost(hub, Push::kChannel, name).isNotImplemented());
  }
  // A "register" again: still no token, no wake.
  EXPECT_TRUE(callHost(hub, Push::kChannel, "register").isError());
  EXPECT_TRUE(toApp.calls.empty());
}

}  // namespace
}  // namespace brimgorn::host
