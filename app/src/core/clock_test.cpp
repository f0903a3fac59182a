/*
 * Checks the timers and withLimit on a clock that the tests move by hand, then the system clock on
 * the real event loop. A callback records its run in a local variable, often with the clock's
 * time, and the test compares the record after each advance. Timers are held in named variables
 * throughout, because a dropped Timer does not fire.
 */
#include "app/src/core/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/src/core/testing/manual_clock.h"

namespace brimgorn {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, FiresDueTimersInOrderAtTheirOwnTime) {
  testing::ManualClock clock(0);
  std::vector<std::string> fired;
  Timer late = clock.after(300ms, [&] { fired.push_back("late@" + std::to_string(clock.nowMs())); });
  Timer early = clock.after(100ms, [&] { fired.push_back("early@" + std::to_string(clock.nowMs())); });
  Timer cancelled = clock.after(50ms, [&] { fired.push_back("cancelled"); });
  cancelled.cancel();
  Timer chained;
  Timer first = clock.after(150ms, [&] {
    // Started while firing: it falls due within this advance and fires in it.
    chained = clock.after(100ms, [&] { fired.push_back("chained@" + std::to_string(clock.nowMs())); });
  });
  {
    Timer dropped = clock.after(10ms, [&] { fired.push_back("dropped"); });
  }
  // Of the five timers started, late, early and first are left; chained does not exist until first
  // fires.
  EXPECT_EQ(clock.pending(), 3);
  // first fires at 150 and sets chained for 150 + 100 = 250, inside this advance; late, at 300, is
  // one millisecond away.
  clock.advance(299ms);
  EXPECT_EQ(fired, (std::vector<std::string>{"early@100", "chained@250"}));
  EXPECT_TRUE(late.pending());
  clock.advance(1ms);
  EXPECT_EQ(fired.back(), "late@300");
  EXPECT_FALSE(late.pending());
  EXPECT_EQ(clock.pending(), 0);
  EXPECT_EQ(clock.nowMs(), 300);
}

TEST(ManualClock, ReplacingATimerStopsTheOldOne) {
  testing::ManualClock clock(0);
  int fired = 0;
  Timer timer = clock.after(1000ms, [&] { fired += 1; });
  timer = clock.after(3000ms, [&] { fired += 10; });
  clock.advance(5s);
  // The advance passes both times, so a sum of 11 would mean that the replaced timer ran too.
  EXPECT_EQ(fired, 10);
}

TEST(WithLimit, GivesTheOutcomeOrTimeLimitExceededAndLetsTheWorkGoOn) {
  testing::ManualClock clock(0);
  state::Promise<int> slow;
  state::Future<int> limited = withLimit(clock, slow.future(), 25s);
  clock.advance(24999ms);
  EXPECT_FALSE(limited.isSettled());
  clock.advance(1ms);
  EXPECT_THROW(limited.get(), TimeLimitExceeded);
  EXPECT_TRUE(slow.resolve(3));  // the work itself was not stopped

  state::Promise<int> quick;
  state::Future<int> inTime = withLimit(clock, quick.future(), 25s);
  quick.resolve(7);
  EXPECT_EQ(inTime.get(), 7);
  EXPECT_EQ(clock.pending(), 0);  // the limit's timer went with the outcome

  state::Promise<void> failing;
  state::Future<void> failed = withLimit(clock, failing.future(), 1s);
  failing.fail(std::runtime_error("refused"));
  EXPECT_THROW(failed.get(), std::runtime_error);
}

TEST(SystemClock, FiresOnTheEventLoopUnlessCancelled) {
  Clock &clock = Clock::system();
  bool fired = false;
  bool cancelledFired = false;
  Timer timer = clock.after(10ms, [&] { fired = true; });
  Timer cancelled = clock.after(5ms, [&] { cancelledFired = true; });
  cancelled.cancel();
  QElapsedTimer waited;
  // The loop gives up after 5 s, so a timer that never fires fails the test instead of hanging it.
  waited.start();
  while (!fired && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_TRUE(fired);
  EXPECT_FALSE(cancelledFired);
  EXPECT_FALSE(timer.pending());
}

}  // namespace
}  // namespace brimgorn
