// The sync scheduler on a manual clock: when it asks for a sync, and when it keeps the live
// socket, with the syncs, sockets and push registration counted by the test.
#include "app/src/services/sync_scheduler.h"

#include <gtest/gtest.h>

#include "app/src/core/testing/manual_clock.h"
#include "app/src/services/testing/sync_scheduler_parts.h"

namespace brimgorn {
namespace {

using namespace std::chrono_literals;
using bridge::AccountStatusDto;
using testing::ManualClock;
using testing::SchedulerParts;
using testing::schedulerStatus;

// Building the fixture already starts the scheduler, so each test begins with a sync due at 1 s
// and the periodic tick at 300 s. The parts are declared first and so outlive the scheduler, which
// uses their clock and callbacks.
class SyncSchedulerTest : public ::testing::Test {
 public:
  SchedulerParts parts;
  std::unique_ptr<SyncSchedulerState> scheduler = std::make_unique<SyncSchedulerState>(parts.setup());
};

// The period counts from the start, not from the first sync: the second sync comes at 300 s, which
// is 299 s after the first.
TEST_F(SyncSchedulerTest, SyncsOneSecondAfterStartThenEveryFiveMinutes) {
  parts.clock.advance(999ms);
  EXPECT_EQ(parts.syncs, 0);
  parts.clock.advance(1ms);
  EXPECT_EQ(parts.syncs, 1);
  // Brings the clock to 299.999 s, the last millisecond before the tick.
  parts.clock.advance(299s - 1ms);
  EXPECT_EQ(parts.syncs, 1);
  parts.clock.advance(1ms);
  EXPECT_EQ(parts.syncs, 2) << "300 s after start";
  parts.clock.advance(300s);
  EXPECT_EQ(parts.syncs, 3);

  // Ends the scheduler while its periodic timer is armed. The pending count of 0 then shows that
  // the timer was cancelled, not just that its callback did nothing.
  scheduler.reset();
  parts.clock.advance(600s);
  EXPECT_EQ(parts.syncs, 3) << "nothing after the end";
  EXPECT_EQ(parts.clock.pending(), 0);
}

// The start's own request is replaced as well: nothing runs at 1 s or 3 s, and the single sync
// comes at 10 s.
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
    // How many syncs the status adds once its three seconds are over.
    int syncs;
  };
  const std::initializer_list<Case> cases{
      {schedulerStatus(false, 5), 0},
      {schedulerStatus(true, 0), 0},
      {schedulerStatus(true, 2), 1},
      {schedulerStatus(true, 3), 1},
  };
  // The cases share one scheduler and run in order. They take 12 s after the first second, far
  // from the tick at 300 s, so that one cannot add to the counts. The last case repeats the
  // signed-in flag and still syncs, which shows that queued changes are enough without a new
  // sign-in.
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
  // An open request alone gives no open socket: the test has to accept it before socketOpen can be
  // true.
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
  // Lets the start's sync happen first, so that the one counted after the resume can only come
  // from the resume.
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
  // The resume only arms a timer with zero delay. The clock has to be advanced, even by nothing,
  // for the sync to run.
  parts.clock.advance(0ms);
  EXPECT_EQ(parts.syncs, before + 1);
  // The first open came from signing in, the second from the resume.
  ASSERT_EQ(parts.opens.size(), 2u);
  parts.acceptOpens();
  EXPECT_TRUE(parts.socketOpen());

  // Signed out in the background: nothing opens on resume.
  parts.report("hidden");
  // The sign-out arrives while the socket is already closed. The resume then finds the foreground
  // flag true but the signed-in flag false, so the count of opens stays at 2.
  scheduler->statusChanged(schedulerStatus(false, 0));
  parts.report("resumed");
  EXPECT_EQ(parts.opens.size(), 2u);
}

TEST_F(SyncSchedulerTest, ANewFrameSyncsThreeHundredMillisecondsLater) {
  parts.clock.advance(1s);
  // With no queued changes this status asks for no sync of its own, which leaves the frame as the
  // only cause of the one counted below.
  scheduler->statusChanged(schedulerStatus(true, 0));
  parts.acceptOpens();
  const int before = parts.syncs;
  parts.sockets.back()->deliver(QStringLiteral(R"({"seq":1})"));
  parts.clock.advance(299ms);
  EXPECT_EQ(parts.syncs, before);
  parts.clock.advance(1ms);
  EXPECT_EQ(parts.syncs, before + 1);
}

}  // namespace
}  // namespace brimgorn
