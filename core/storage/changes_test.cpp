/*
 * Checks how record kinds become flags, how the hub delivers, prunes and closes, and when the
 * locks beneath it count as poisoned. The hub tests run mostly on one thread and read with
 * try_recv, so an absent change shows as nullopt instead of a hang. The lock tests throw while a
 * guard is alive, or take a guard while an exception is already in flight, and then look at
 * whether the lock can still be had.
 */
#include "core/storage/changes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/common/guarded.h"

namespace gornbrim {
namespace {

using namespace std::chrono_literals;

TEST(Change, MarksTheFlagOfEachKind) {
  struct Case {
    RecordKind kind;
    Change change;
  };
  for (const Case &c : std::initializer_list<Case>{
           {RecordKind::List, {.lists = true}},
           {RecordKind::Task, {.tasks = true}},
           {RecordKind::Settings, {.settings = true}},
           {RecordKind::World, {.world = true}},
           {RecordKind::FocusSession, {.world = true}},
           {RecordKind::Habit, {.world = true}},
           {RecordKind::Split, {.splits = true}},
           {RecordKind::Contact, {.contacts = true}},
       }) {
    SCOPED_TRACE(name(c.kind));
    Change change;
    change.mark(c.kind);
    // Compares all six flags, so a kind that set a second flag as well would fail here.
    EXPECT_EQ(change, c.change);
    EXPECT_TRUE(change.any());
  }
  EXPECT_FALSE(Change{}.any());
}

TEST(ChangeHub, SendsEveryChangeToEveryListenerInOrder) {
  ChangeHub hub;
  ChangeReceiver first = hub.subscribe();
  hub.publish({.lists = true});
  ChangeReceiver second = hub.subscribe();  // sees only what comes after it
  hub.publish({.tasks = true});
  hub.publish({.splits = true, .contacts = true});

  EXPECT_EQ(first.try_recv(), Change{.lists = true});
  EXPECT_EQ(first.try_recv(), Change{.tasks = true});
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(first.try_recv(), (Change{.splits = true, .contacts = true}));
  EXPECT_EQ(first.try_recv(), std::nullopt);
  EXPECT_EQ(second.try_recv(), Change{.tasks = true});
  EXPECT_EQ(second.try_recv(), (Change{.splits = true, .contacts = true}));
  EXPECT_EQ(second.try_recv(), std::nullopt);
}

TEST(ChangeHub, PublishesNothingWithoutAFlag) {
  ChangeHub hub;
  ChangeReceiver receiver = hub.subscribe();
  hub.publish({});
  EXPECT_EQ(receiver.try_recv(), std::nullopt);
}

TEST(ChangeHub, DropsAListenerWhoseReceiverIsGoneAtTheNextPublish) {
  ChangeHub hub;
  ChangeReceiver kept = hub.subscribe();
  { ChangeReceiver gone = hub.subscribe(); }
  // Subscribed after the dead listener, so pruning has to move this sender from index 2 to 1; the
  // last check shows that it still delivers.
  ChangeReceiver last = hub.subscribe();
  EXPECT_EQ(hub.subscriber_count(), 3u);
  hub.publish({});  // no flag: not a publish, nothing pruned
  EXPECT_EQ(hub.subscriber_count(), 3u);
  hub.publish({.settings = true});
  EXPECT_EQ(hub.subscriber_count(), 2u);
  EXPECT_EQ(kept.try_recv(), Change{.settings = true});
  EXPECT_EQ(last.try_recv(), Change{.settings = true});
}

TEST(ChangeHub, ClosesEveryChannelWhenItGoesAfterDeliveringWhatWasSent) {
  // Held by pointer so that the hub can be destroyed while its receiver lives on.
  auto hub = std::make_unique<ChangeHub>();
  ChangeReceiver receiver = hub->subscribe();
  hub->publish({.world = true});
  EXPECT_FALSE(receiver.closed());
  hub.reset();
  EXPECT_TRUE(receiver.closed());
  EXPECT_EQ(receiver.recv(), Change{.world = true});
  EXPECT_EQ(receiver.recv(), std::nullopt);  // returns at once: no sender is left
}

TEST(ChangeHub, WakesAReceiverBlockedOnAnotherThread) {
  ChangeHub hub;
  ChangeReceiver receiver = hub.subscribe();
  std::optional<Change> got;
  std::thread listener([&] { got = receiver.recv(); });
  // Gives the listener time to block in recv. If it is slower than that, the change waits in the
  // channel and the result is the same.
  std::this_thread::sleep_for(10ms);
  hub.publish({.tasks = true});
  // Joining comes before `got` is read, as the other thread writes it without a lock.
  listener.join();
  EXPECT_EQ(got, Change{.tasks = true});
}

TEST(Guarded, IsPoisonedOnlyWhenAHolderLeavesByAnException) {
  Guarded<int> value(1);
  {
    auto held = value.lock();
    ASSERT_TRUE(held.has_value());
    **held = 2;
  }
  EXPECT_FALSE(value.poisoned());
  // The exception leaves the block while `held` is alive, so the guard is released by unwinding,
  // with the value already changed.
  EXPECT_THROW(
      {
        auto held = value.lock();
        **held = 3;
        throw std::runtime_error("failed while holding");
      },
      std::runtime_error);
  EXPECT_TRUE(value.poisoned());
  EXPECT_FALSE(value.lock().has_value());
  EXPECT_FALSE(value.lock().has_value());  // and the mutex was released each time
}

TEST(Guarded, IsNotPoisonedByALockTakenAndReleasedDuringUnwinding) {
  Guarded<int> value(1);
  struct UsesOnUnwind {
    Guarded<int> &value;
    ~UsesOnUnwind() {
      auto held = value.lock();
      if (held) **held = 5;
    }
  };
  try {
    // The throw below destroys `user`, whose destructor locks and unlocks while that exception is
    // in flight. The holder itself finished normally, so an exception merely being under way must
    // not poison the value.
    UsesOnUnwind user{value};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error &) {
  }
  EXPECT_FALSE(value.poisoned());
  // The temporary guard lives until the end of the statement, long enough for the comparison.
  EXPECT_EQ(**value.lock(), 5);
}

TEST(SharedGuarded, IsPoisonedOnlyWhenAWriterLeavesByAnException) {
  SharedGuarded<int> value(1);
  {
    auto first = value.read();
    auto second = value.read();  // readers share the lock
    ASSERT_TRUE(first && second);
    EXPECT_EQ(**first + **second, 2);
  }
  // Unlike the write below, an exception that passes a read guard leaves the value usable.
  EXPECT_THROW(
      {
        auto held = value.read();
        throw std::runtime_error("failed while reading");
      },
      std::runtime_error);
  EXPECT_FALSE(value.poisoned()) << "a reader cannot have left the value half-changed";
  **value.write() = 2;
  EXPECT_EQ(**value.read(), 2);

  EXPECT_THROW(
      {
        auto held = value.write();
        **held = 3;
        throw std::runtime_error("failed while writing");
      },
      std::runtime_error);
  EXPECT_TRUE(value.poisoned());
  EXPECT_FALSE(value.read().has_value());
  EXPECT_FALSE(value.write().has_value());
  EXPECT_FALSE(value.write().has_value());  // and the lock was released each time
}

}  // namespace
}  // namespace gornbrim
