/*
 * Sends raw messages from the host side of a local hub and checks which of them an AppLifecycle
 * reports.
 */
#include "app/src/core/app_lifecycle.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "host/local_channel_hub.h"

namespace brimgorn {
namespace {

TEST(AppLifecycle, FollowsTheHostsMessagesAndIgnoresOthers) {
  host::LocalChannelHub hub;
  AppLifecycle lifecycle;
  lifecycle.attach(hub.app());
  QSignalSpy reported(&lifecycle, &AppLifecycle::reported);
  QSignalSpy resumed(&lifecycle, &AppLifecycle::resumed);
  EXPECT_EQ(lifecycle.state(), std::nullopt);

  // Three of the seven must be ignored: "paused" is no known word, the bare "resumed" lacks the
  // prefix, and the last has a trailing space, as the whole word must match.
  for (const char *message :
       {"AppLifecycleState.resumed", "AppLifecycleState.inactive", "AppLifecycleState.paused", "resumed",
        "AppLifecycleState.hidden", "AppLifecycleState.resumed", "AppLifecycleState.resumed "}) {
    hub.host().sendMessage(QString::fromLatin1(kLifecycleChannel), message);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 4; }, 30000));
  const std::vector<LifecycleState> expected{LifecycleState::resumed, LifecycleState::inactive, LifecycleState::hidden,
                                             LifecycleState::resumed};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(reported.at(int(i)).at(0).value<LifecycleState>(), expected[i]) << i;
  }
  // resumed fires only for the first and the sixth message; inactive and hidden raise reported
  // alone.
  EXPECT_EQ(resumed.size(), 2);
  EXPECT_EQ(lifecycle.state(), LifecycleState::resumed);
}

}  // namespace
}  // namespace brimgorn
