// The focus panel's channel against an in-process hub whose host side the test plays, and with no
// host at all.
#include "app/src/services/focus_panel_channel.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include "app/src/core/host_channel.h"
#include "app/src/services/testing/sync_test_support.h"
#include "host/local_channel_hub.h"
#include "tests/support/await.h"

namespace brimgorn {
namespace {

using testing::await;
using testing::QtMessageCapture;

// The diagnostic lines among what was logged.
QStringList skippedLines(const QtMessageCapture &log) {
  // Filters by prefix, so unrelated log output does not disturb the counts.
  return log.lines().filter(QStringLiteral("focus panel skipped: "));
}

const QDateTime kEnd = QDateTime::fromMSecsSinceEpoch(1714987500000);

// Plays the host: each call from the channel is recorded in sent and answered. hub is declared
// before channel and so is destroyed after it, as the channel needs its hub to outlive it.
class FocusPanelChannelTest : public ::testing::Test {
 protected:
  FocusPanelChannelTest() {
    hub.host().setMethodHandler(QStringLiteral("brimgorn/focus_panel"),
                                [this](const MethodCall &call, ChannelResult r) {
                                  sent.push_back(call);
                                  // The answer is what lets the futures of session and clear
                                  // complete, and with them await.
                                  r.success();
                                });
  }

  // The host's "stop"; its answer once delivered.
  ChannelReply stop() {
    std::optional<ChannelReply> reply;
    hub.host().invokeMethod(QStringLiteral("brimgorn/focus_panel"), QStringLiteral("stop"), {},
                            [&](const ChannelReply &r) { reply = r; });
    // The hub posts the call and its answer: a few turns of the event loop deliver both.
    for (int turn = 0; turn < 4 && !reply; ++turn) QCoreApplication::processEvents();
    // Ends the test with a clear message instead of reading an empty optional.
    if (!reply) throw std::runtime_error("no reply to stop");
    return *reply;
  }

  host::LocalChannelHub hub;
  std::vector<MethodCall> sent;
  FocusPanelChannel channel{&hub.app()};
};

TEST(FocusPanelPayload, TheTitleIsNullWhileLockedOrWhenThereIsNone) {
  struct Case {
    bool locked;
    std::optional<QString> title;
    QVariant expected;
  };
  // All four combinations of lock and title; only the unlocked one with a title passes the title
  // on.
  const Case cases[] = {{true, QStringLiteral("Write the report"), QVariant()},
                        {false, QStringLiteral("Write the report"), QStringLiteral("Write the report")},
                        {false, std::nullopt, QVariant()},
                        {true, std::nullopt, QVariant()}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.locked);
    const QVariantMap map = FocusPanelChannel::payload(kEnd, QStringLiteral("Focusing"), c.locked, c.title);
    EXPECT_EQ(map.value("endsAtMs"), QVariant(qlonglong(1714987500000)));
    EXPECT_EQ(map.value("heading"), QVariant(QStringLiteral("Focusing")));
    EXPECT_EQ(map.value("locked"), QVariant(c.locked));
    // Checked on its own because value() also returns an invalid QVariant for a missing key, which
    // would pass for a null title.
    ASSERT_TRUE(map.contains("title"));
    EXPECT_EQ(map.value("title"), c.expected);
  }
}

// Goes through the hub rather than payload alone, which also shows that a heading with non-ASCII
// letters arrives unchanged.
TEST_F(FocusPanelChannelTest, ALockedSessionReachesTheHostWithoutItsTitle) {
  await(channel.session(
      kEnd, QStringLiteral("Đang tập trung"), true, [] {}, QStringLiteral("Write the report")));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "session");
  const QVariantMap map = sent[0].arguments.toMap();
  EXPECT_FALSE(map.value("title").isValid());
  EXPECT_EQ(map.value("locked"), QVariant(true));
  EXPECT_EQ(map.value("heading"), QVariant(QStringLiteral("Đang tập trung")));
}

TEST_F(FocusPanelChannelTest, StopRunsTheLatestSessionsCallbackAndNothingAfterClear) {
  int first = 0;
  int second = 0;
  await(channel.session(
      kEnd, QStringLiteral("Focusing"), false, [&] { ++first; }, QStringLiteral("A")));
  // Starts without a clear in between, so this callback has to replace the first one.
  await(channel.session(
      kEnd, QStringLiteral("A short break"), false, [&] { ++second; }, std::nullopt));
  EXPECT_TRUE(stop().isSuccess());
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  await(channel.clear());
  // Two sessions and one clear. The stop went the other way, from host to app, and is not recorded
  // here.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].method, "clear");
  // The host still gets a success after clear, but the count below stays at 1.
  EXPECT_TRUE(stop().isSuccess());
  EXPECT_EQ(second, 1);
}

TEST_F(FocusPanelChannelTest, WithoutAHostPanelBothReturnNormallyAfterOneLineEach) {
  for (bool hostAttached : {false, true}) {
    SCOPED_TRACE(hostAttached);
    // A host without the channel's handler, or no host at all.
    hub.host().setMethodHandler(QStringLiteral("brimgorn/focus_panel"), {});
    // A panel of its own for each case, as the fixture's channel is always attached to the hub.
    // Without a hub the pointer is null; with one, the call finds no handler.
    FocusPanelChannel panel(hostAttached ? &hub.app() : nullptr);
    QtMessageCapture log;
    EXPECT_NO_THROW(await(panel.session(
        kEnd, QStringLiteral("Focusing"), false, [] {}, std::nullopt)));
    // Both cases must end in the same failure type, so the log line does not differ between them.
    EXPECT_EQ(skippedLines(log), QStringList{"focus panel skipped: brimgorn::HostChannelMissing"});
    EXPECT_NO_THROW(await(panel.clear()));
    // The log is new in each round: one line from session and one from clear make two.
    EXPECT_EQ(skippedLines(log).size(), 2);
  }
  // The recording handler was removed before the first call, so nothing may have reached it.
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace brimgorn
