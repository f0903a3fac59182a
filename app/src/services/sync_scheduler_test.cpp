// The sync scheduler on a manual clock: when it asks for a sync, and when it keeps the live
// socket, with the syncs, sockets and push registration counted by the test.
#include "app/src/services/sync_scheduler.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <deque>

#include "app/src/core/providers.h"
#include "app/src/core/testing/manual_clock.h"

namespace brimgorn {
namespace {

using namespace std::chrono_literals;
using bridge::AccountStatusDto;
using testing::ManualClock;

AccountStatusDto schedulerStatus(bool signedIn, std::uint32_t pending) {
  AccountStatusDto status;
  status.signedIn = signedIn;
  status.pendingChanges = pending;
  if (signedIn) status.serverUrl = QStringLiteral("https://sync.example.com");
  return status;
}

// The scheduler's parts, counted.
struct SchedulerParts {
  ManualClock clock;
  AppLifecycle lifecycle;
  int syncs = 0;
  int registrations = 0;
  std::deque<state::Promise<std::shared_ptr<LiveSocket>>> opens;
  std::vector<std::shared_ptr<LiveSocket>> sockets;

  SyncSchedulerSetup setup() {
    SyncSchedulerSetup s;
    s.clock = &clock;
    s.lifecycle = &lifecycle;
    s.syncNow = [this] {
      ++syncs;
      return state::Future<void>::failed(std::make_exception_ptr(std::runtime_error("ignored")));
    };
    s.openSocket = [this] {
      opens.emplace_back();
      return opens.back().future();
    };
    s.registerPush = [this] { ++registrations; };
    return s;
  }
  // Answers every waiting open with a socket.
  void acceptOpens() {
    for (auto &open : opens) {
      if (open.isSettled()) continue;
      sockets.push_back(std::make_shared<LiveSocket>());
      open.resolve(sockets.back());
    }
  }
  bool socketOpen() const { return !sockets.empty() && !sockets.back()->closed(); }
  void report(const char *state) { lifecycle.take(QByteArray("AppLifecycleState.") + state); }
};

class SyncSchedulerTest : public ::testing::Test {
 public:
  SchedulerParts parts;
  std::unique_ptr<SyncSchedulerState> scheduler = std::make_unique<SyncSchedulerState>(parts.setup());
};

TEST_F(SyncSchedulerTest, SyncsOneSecondAfterStartThenEveryFiveMinutes) {
  parts.clock.advance(999ms);
  EXPECT_EQ(parts.syncs, 0);
  parts.clock.advance(1ms);
  EXPECT_EQ(parts.syncs, 1);
  parts.clock.advance(299s - 1ms);
  EXPECT_EQ(parts.syncs, 1);
  parts.clock.advance(1ms);
  EXPECT_EQ(parts.syncs, 2) << "300 s after start";
  parts.clock.advance(300s);
  EXPECT_EQ(parts.syncs, 3);

  scheduler.reset();
  parts.clock.advance(600s);
  EXPECT_EQ(parts.syncs, 3) << "nothing after the end";
  EXPECT_EQ(parts.clock.pending(), 0);
}

TEST_F(SyncSchedulerTest, TheLatestRequestWinsEvenWhenItWaitsLonger) {
  scheduler->schedule(3s);
  scheduler->schedule(10s);
  parts.clock.advance(9s);
  EXPECT_EQ(parts.syncs, 0);
  parts.clock.advance(1s);
  EXPECT_EQ(parts.syncs, 1);
}

TEST_F(SyncSchedulerTest, OnlyASignedInStatusWithQueuedChangesAsksThreeSecondsLater) {
  parts.clock.advance(1s);  // the start's sync
  struct Case {
    AccountStatusDto status;
    int syncs;
  };
  const std::initializer_list<Case> cases{
      {schedulerStatus(false, 5), 0},
      {schedulerStatus(true, 0), 0},
      {schedulerStatus(true, 2), 1},
      {schedulerStatus(true, 3), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.status.pendingChanges) + (c.status.signedIn ? " signed in" : " signed out"));
    const int before = parts.syncs;
    scheduler->statusChanged(c.status);
    parts.clock.advance(3s - 1ms);
    EXPECT_EQ(parts.syncs, before);
    parts.clock.advance(1ms);
    EXPECT_EQ(parts.syncs, before + c.syncs);
  }
  // No value yet (before the first fetch) counts as signed out.
  scheduler->statusChanged(std::nullopt);
  EXPECT_FALSE(scheduler->signedIn());
}

TEST_F(SyncSchedulerTest, SigningInInTheForegroundOpensTheSocketAndRegistersPushSigningOutCloses) {
  scheduler->statusChanged(schedulerStatus(true, 0));
  EXPECT_EQ(parts.registrations, 1);
  ASSERT_EQ(parts.opens.size(), 1u);
  parts.acceptOpens();
  EXPECT_TRUE(parts.socketOpen());

  scheduler->statusChanged(schedulerStatus(true, 0));  // the same flag again changes nothing
  EXPECT_EQ(parts.registrations, 1);
  EXPECT_EQ(parts.opens.size(), 1u);

  scheduler->statusChanged(schedulerStatus(false, 0));
  EXPECT_FALSE(parts.socketOpen());
  EXPECT_EQ(parts.registrations, 1);
}

TEST_F(SyncSchedulerTest, TheBackgroundClosesTheSocketAndResumeSyncsAtOnceAndReopens) {
  parts.clock.advance(1s);
  scheduler->statusChanged(schedulerStatus(true, 0));
  parts.acceptOpens();
  ASSERT_TRUE(parts.socketOpen());

  parts.report("inactive");  // still the foreground
  EXPECT_TRUE(parts.socketOpen());
  parts.report("hidden");
  EXPECT_FALSE(parts.socketOpen());
  EXPECT_FALSE(scheduler->foreground());

  const int before = parts.syncs;
  parts.report("resumed");
  parts.clock.advance(0ms);
  EXPECT_EQ(parts.syncs, before + 1);
  ASSERT_EQ(parts.opens.size(), 2u);
  parts.acceptOpens();
  EXPECT_TRUE(parts.socketOpen());

  // Signed out in the background: nothing opens on resume.
  parts.report("hidden");
  scheduler->statusChanged(schedulerStatus(false, 0));
  parts.report("resumed");
  EXPECT_EQ(parts.opens.size(), 2u);
}

TEST_F(SyncSchedulerTest, ANewFrameSyncsThreeHundredMillisecondsLater) {
  parts.clock.advance(1s);
  scheduler->statusChanged(schedulerStatus(true, 0));
  parts.acceptOpens();
  const int before = parts.syncs;
  parts.sockets.back()->deliver(QStringLiteral(R"({"seq":1})"));
  parts.clock.advance(299ms);
  EXPECT_EQ(parts.syncs, before);
  parts.clock.advance(1ms);
  EXPECT_EQ(parts.syncs, before + 1);
}

// The account status as the test sets it.
class SchedulerStatusNotifier : public state::Notifier<AccountStatusDto> {
 public:
  AccountStatusDto build(state::Ref) override { return {}; }
  void set(AccountStatusDto status) { setState(std::move(status)); }
};
const state::NotifierProvider<SchedulerStatusNotifier> schedulerStatusSwitch([] {
  return std::make_shared<SchedulerStatusNotifier>();
});

TEST(SyncSchedulerView, ShowsItsChildAndFollowsTheAccountStatusProvider) {
  state::Container container({providers::accountStatusProvider.overrideWith(
      [](state::Ref ref) { return state::Future<AccountStatusDto>::ready(ref.watch(schedulerStatusSwitch)); })});
  SchedulerParts parts;
  auto *child = new QLabel;
  SyncScheduler view(child, container, parts.setup());
  EXPECT_EQ(view.child(), child);
  EXPECT_FALSE(view.state().signedIn());

  container.notifier(schedulerStatusSwitch)->set(schedulerStatus(true, 4));
  container.flush();
  EXPECT_TRUE(view.state().signedIn());
  EXPECT_EQ(parts.registrations, 1);
  parts.clock.advance(3s);
  EXPECT_EQ(parts.syncs, 1) << "the queued changes' request replaced the start's";
}

}  // namespace
}  // namespace brimgorn
