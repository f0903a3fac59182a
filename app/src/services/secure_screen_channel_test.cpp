// The secure screen's channel on a fake host: the cover calls send their argument and swallow a
// missing handler and a host error.
#include "app/src/services/secure_screen_channel.h"

#include <gtest/gtest.h>

#include "app/src/services/testing/fake_secure_host.h"
#include "tests/support/await.h"

namespace brimgorn {
namespace {

using testing::FakeSecureHost;

TEST(SecureScreenCalls, SendTheirArgumentAndSwallowAMissingHandlerOrAHostError) {
  {
    FakeSecureHost host;
    const SecureScreenChannel channel(host.app());
    testing::await(channel.coverSnapshot(true));
    testing::await(channel.coverSnapshot(false));
    testing::await(channel.safeFrame());
    EXPECT_EQ(host.calls, QStringList({"setCoverSnapshot:true", "setCoverSnapshot:false", "safeFrame"}));

    host.answer = [](const MethodCall &, ChannelResult r) { r.error("window", "no window"); };
    EXPECT_NO_THROW(testing::await(channel.safeFrame()));
    EXPECT_NO_THROW(testing::await(channel.coverSnapshot(true)));
  }
  FakeSecureHost noHandler(false);
  const SecureScreenChannel unhandled(noHandler.app());
  EXPECT_NO_THROW(testing::await(unhandled.coverSnapshot(true)));
  EXPECT_NO_THROW(testing::await(unhandled.safeFrame()));
  // No hub at all.
  EXPECT_NO_THROW(testing::await(SecureScreenChannel(nullptr).safeFrame()));
}

}  // namespace
}  // namespace brimgorn
