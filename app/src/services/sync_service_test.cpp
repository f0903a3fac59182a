// The sync service against the protocol test server and the real core.
#include "app/src/services/sync_service.h"

#include <gtest/gtest.h>

#include "app/src/services/testing/sync_test_support.h"

namespace brimgorn {
namespace {

using testing::SyncServiceTest;

TEST_F(SyncServiceTest, ASyncWhileSignedOutCompletesAtOnceWithoutARequest) {
  wait(service().syncNow());
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_FALSE(service().lastReport().has_value());
}

TEST_F(SyncServiceTest, ASignedInDeviceSyncsWithTheServer) {
  registerAccount();
  wait(service().syncNow());
  ASSERT_TRUE(service().lastReport().has_value());
  EXPECT_EQ(service().lastReport()->value("ok"), QJsonValue(true));
}

}  // namespace
}  // namespace brimgorn
