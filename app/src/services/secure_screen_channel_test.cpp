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
    testing::await(SecureScreenChannel::coverSnapshot(true));
    testing::await(SecureScreenChannel::coverSnapshot(false));
    testing::await(SecureScreenChannel::safeFrame());
    EXPECT_EQ(host.calls, QStringList({"setCoverSnapshot:true", "setCoverSnapshot:false", "safeFrame"}));

    host.answer = [](const MethodCall &, ChannelResult r) { r.error("window", "no window"); };
    EXPECT_NO_THROW(testing::await(SecureScreenChannel::safeFrame()));
    EXPECT_NO_THROW(testing::await(SecureScreenChannel::coverSnapshot(true)));
  }
  FakeSecureHost noHandler(false);
  EXPECT_NO_THROW(testing::await(SecureScreenChannel::coverSnapshot(true)));
  EXPECT_NO_THROW(testing::await(SecureScreenChannel::safeFrame()));
  // No hub attached at all.
  HostChannels::attach(nullptr);
  EXPECT_NO_THROW(testing::await(SecureScreenChannel::safeFrame()));
}

}  // namespace
}  // namespace brimgorn
