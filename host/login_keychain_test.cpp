/*
 * Sends calls through a local hub to the installed handler, one table row for each shape of
 * argument, and checks which of the two replies comes back.
 */
#include "host/login_keychain.h"

#include <QVariantMap>

#include <gtest/gtest.h>

#include "host/local_channel_hub.h"
#include "tests/support/host/channel_calls.h"

namespace brimgorn::host {
namespace {

using testing::callHost;
using testing::isNothing;

TEST(LoginKeychain, DeleteChecksItsArgumentsAndAnswersNothing) {
  LocalChannelHub hub;
  // Installed once for all rows: the handler keeps nothing between calls, so the order of the rows
  // does not matter.
  LoginKeychain::install(hub.host());
  struct Case {
    const char *name;
    QVariant arguments;
    bool nothing;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"account and service", QVariantMap{{"account", "gornbrim.db_key.v1"}, {"service", "brimgorn"}}, true},
           {"and another text", QVariantMap{{"account", "a"}, {"service", "s"}, {"note", "n"}}, true},
           {"empty texts", QVariantMap{{"account", ""}, {"service", ""}}, true},
           {"account only", QVariantMap{{"account", "gornbrim.db_key.v1"}}, false},
           {"service only", QVariantMap{{"service", "brimgorn"}}, false},
           {"a value that is no text", QVariantMap{{"account", "a"}, {"service", 7}}, false},
           {"another value that is no text", QVariantMap{{"account", "a"}, {"service", "s"}, {"n", 1}}, false},
           {"a list", QVariantList{"a", "s"}, false},
           {"nothing", QVariant(), false},
       }) {
    SCOPED_TRACE(c.name);
    const ChannelReply reply = callHost(hub, LoginKeychain::kChannel, "delete", c.arguments);
    EXPECT_EQ(isNothing(reply), c.nothing);
    // A refused row must be not implemented as well as not nothing, so an error reply would fail
    // it.
    EXPECT_EQ(reply.isNotImplemented(), !c.nothing);
  }
  // These arguments are ones that "delete" accepts, so only the unknown method name can bring
  // about this reply.
  EXPECT_TRUE(callHost(hub, LoginKeychain::kChannel, "read", QVariantMap{{"account", "a"}, {"service", "s"}})
                  .isNotImplemented());
}

}  // namespace
}  // namespace brimgorn::host
