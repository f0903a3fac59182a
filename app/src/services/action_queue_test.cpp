// The queue of answers given on reminder notifications: its stored form, the mapping of answers,
// and runs against the real core on a temp store.
#include "app/src/services/action_queue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>

#include "app/src/bridge/errors.h"
#include "app/src/services/testing/reminders_fixture.h"

namespace brimgorn {
namespace {

using bridge::SnoozeChoice;
using testing::await;
using testing::kHourMs;
using testing::kMay7;

// Lets the snooze lengths in the expectations read as minutes, as in 10 * kMinuteMs for
// "snooze10".
constexpr std::int64_t kMinuteMs = 60000;

// Goes through object(), which gives an empty object for text that is no JSON object, so "[1]" and
// "{broken" both reach fromJson() as {} and are refused for having no type. Other kinds of value
// have to be handed to fromJson() directly.
std::optional<PendingAction> parsed(const QString &text) {
  return PendingAction::fromJson(QJsonDocument::fromJson(text.toUtf8()).object());
}

// Each case goes both ways: add() has to write exactly this text, and fromJson() has to rebuild an
// equal action from it. The cases also fix how absent fields are stored: a Done without an
// occurrence writes null for it, while an absent "at", "choice" or "tz" is left out altogether.
TEST(PendingActionJson, IsStoredInKeyOrderAndReadBack) {
  testing::TempSettings settings;
  struct Case {
    PendingAction action;
    QString text;
  };
  const std::initializer_list<Case> cases = {
      {{DoneAction{"t1", "2024-05-07", 5}}, R"({"type":"done","task":"t1","occurrence":"2024-05-07","at":5})"},
      {{DoneAction{"t1", std::nullopt, std::nullopt}}, R"({"type":"done","task":"t1","occurrence":null})"},
      {{HabitDoneAction{"h1", "2024-05-07", 6}}, R"({"type":"habit_done","task":"h1","day":"2024-05-07","at":6})"},
      {{SnoozeAction{"t2", 1715090400000, SnoozeChoice::nextWeek, 7, "Asia/Ho_Chi_Minh"}},
       R"({"type":"snooze","task":"t2","until":1715090400000,"choice":"nextWeek","at":7,"tz":"Asia/Ho_Chi_Minh"})"},
      {{SnoozeAction{"t2", 8, std::nullopt, std::nullopt, std::nullopt}}, R"({"type":"snooze","task":"t2","until":8})"},
  };
  QStringList texts;
  for (const Case &c : cases) {
    ActionQueue::add(c.action);
    texts << c.text;
    EXPECT_EQ(parsed(c.text), c.action) << c.text.toStdString();
  }
  // Comparing the raw strings, not parsed objects, is what catches a change in key order or in the
  // order of the entries. Objects that differ in key order alone would compare equal once parsed.
  EXPECT_EQ(QSettings().value(ActionQueue::kKey).toStringList(), texts);
  EXPECT_EQ(SnoozeAction{}.withTimezone("Europe/Berlin").tz, "Europe/Berlin");
}

// Each text breaks one rule of the stored form: a missing required field, a wrong type, a number
// that is not whole (5.5), or a type that is unknown or absent. Null is accepted for the
// occurrence of a Done, but not for the "at" of a snooze or the day of a habit.
TEST(PendingActionJson, RefusesEntriesOfOtherShapes) {
  for (const char *text : {
           R"([1])",
           R"({"type":"done"})",
           R"({"type":"done","task":5})",
           R"({"type":"done","task":"t","occurrence":5})",
           R"({"type":"done","task":"t","at":"5"})",
           R"({"type":"done","task":"t","at":5.5})",
           R"({"type":"habit_done","task":"h","at":5})",
           R"({"type":"habit_done","task":"h","day":"2024-05-07"})",
           R"({"type":"habit_done","task":"h","day":null,"at":5})",
           R"({"type":"snooze","task":"t"})",
           R"({"type":"snooze","task":"t","until":"8"})",
           R"({"type":"snooze","task":"t","until":8,"at":null})",
           R"({"type":"snooze","task":"t","until":8,"tz":3})",
           R"({"type":"snooze","task":"t","until":8,"choice":1})",
           R"({"type":"later","task":"t"})",
           R"({"task":"t"})",
       }) {
    EXPECT_EQ(parsed(text), std::nullopt) << text;
  }
  // These values skip parsed(), whose object() call would turn them all into an empty object, so
  // that the check for non-objects inside fromJson() would go untested.
  for (const QJsonValue &value : {QJsonValue(), QJsonValue(5), QJsonValue("done"), QJsonValue(QJsonArray{1})}) {
    EXPECT_EQ(PendingAction::fromJson(value), std::nullopt);
  }
  // An unknown choice is no choice.
  EXPECT_EQ(parsed(R"({"type":"snooze","task":"t","until":8,"choice":"someday"})"),
            (PendingAction{SnoozeAction{"t", 8, std::nullopt, std::nullopt, std::nullopt}}));
}

// actionFor() is given the moment as an argument, so every end can be worked out by hand. The
// payloads carry 1 as their time, which shows that a snooze is counted from now and not from the
// reminder. The expected snoozes have no zone, since that is added later, when the answer is
// queued.
TEST(ActionFor, MapsEachAnswerOnItsPayload) {
  const ReminderPayload task{"t1", 1, "2024-05-07", "Buy milk", false};
  const ReminderPayload followUp{"t1", 1, std::nullopt, "Buy milk", false};
  const ReminderPayload habit{"h1", 1, "2024-05-07", "Stretch", true};
  const ReminderPayload habitWithoutDay{"h1", 1, std::nullopt, std::nullopt, true};
  // From 19:00 on Tuesday, "tonight" is already past 18:00 and becomes an hour on, 20:00.
  // "Tomorrow" is midnight plus 33 hours, which is 09:00 on Wednesday. "Next week" is 6 * 24 + 9 =
  // 153 hours after midnight, which is 09:00 on Monday, May 13.
  const std::int64_t now = kMay7 + 19 * kHourMs;  // 19:00 local, Tuesday
  struct Case {
    QString action;
    std::optional<QString> payload;
    std::optional<PendingAction> expected;
  };
  // The ends at 18:00 and 09:00 are local times, so the zone is fixed here to get the same numbers
  // on any machine. tzset() makes the C library take up the changed variable.
  qputenv("TZ", testing::kRemindersZone);
  tzset();
  for (const Case &c : std::initializer_list<Case>{
           {"done", task.encode(), PendingAction{DoneAction{"t1", "2024-05-07", now}}},
           {"done", followUp.encode(), PendingAction{DoneAction{"t1", std::nullopt, now}}},
           {"snooze.hour", task.encode(),
            PendingAction{SnoozeAction{"t1", now + kHourMs, SnoozeChoice::hour, now, {}}}},
           {"snooze.tonight", task.encode(),
            PendingAction{SnoozeAction{"t1", now + kHourMs, SnoozeChoice::tonight, now, {}}}},
           {"snooze.tomorrow", task.encode(),
            PendingAction{SnoozeAction{"t1", kMay7 + 33 * kHourMs, SnoozeChoice::tomorrow, now, {}}}},
           {"snooze.nextWeek", task.encode(),
            PendingAction{SnoozeAction{"t1", kMay7 + (6 * 24 + 9) * kHourMs, SnoozeChoice::nextWeek, now, {}}}},
           {"snooze10", task.encode(), PendingAction{SnoozeAction{"t1", now + 10 * kMinuteMs, {}, {}, {}}}},
           {"snooze60", task.encode(), PendingAction{SnoozeAction{"t1", now + 60 * kMinuteMs, {}, {}, {}}}},
           {"default", task.encode(), std::nullopt},
           {"snooze.later", task.encode(), std::nullopt},
           {"done", habit.encode(), PendingAction{HabitDoneAction{"h1", "2024-05-07", now}}},
           {"done", habitWithoutDay.encode(), std::nullopt},
           {"snooze.hour", habit.encode(), std::nullopt},
           {"done", QString("vevara.morning"), std::nullopt},
           {"done", QString("group"), std::nullopt},
           {"done", std::nullopt, std::nullopt},
       }) {
    SCOPED_TRACE((c.action + " on " + c.payload.value_or("(none)")).toStdString());
    EXPECT_EQ(notifications::actionFor({c.action, c.payload}, now), c.expected);
  }
}

// The gate holds the first run open in the middle of its entry while the second is asked for. If
// the second run read the queue at once, it would find the same entry and apply it again. Since it
// follows the first, it finds the entry gone and counts 0.
TEST(ActionQueueRuns, OverlappingRunsApplyEachEntryOnce) {
  testing::TempSettings settings;
  state::Promise<void> gate;
  int applies = 0;
  ActionQueue queue([&](const PendingAction &) {
    ++applies;
    return gate.future();
  });
  ActionQueue::add({DoneAction{"t1", std::nullopt, 1}});
  state::Future<int> first = queue.process();
  state::Future<int> second = queue.process();
  gate.resolve();
  EXPECT_EQ(await(first), 1);
  EXPECT_EQ(await(second), 0);
  EXPECT_EQ(applies, 1);
}

// Runs the reminders' own queue against the core. A test can set the fixture's `apply` to answer
// for the core, which makes failures at a chosen entry possible.
class QueueRuns : public testing::RemindersCore {
 protected:
  // The first reminder the core lists for the task from now on.
  std::optional<std::int64_t> firstReminder(const QString &taskId) {
    for (const bridge::ReminderDto &r : upcoming()) {
      if (r.targetId == taskId) return r.fireAt;
    }
    // No value compares unequal to any expected time, so a task without a listed reminder fails
    // the check instead of matching by chance.
    return std::nullopt;
  }
};

// The end of a snooze is worked out in two places: actionFor() puts one into the entry, and the
// core works out its own from the choice, moment and zone. The follow-up notification uses the
// first and the reminder list the second, so they have to agree. Each case checks both against the
// same hand-computed time.
TEST_F(QueueRuns, ASnoozeChoiceQueuedEndsWhereTheCoreEndsItForTheSameMomentAndZone) {
  struct Case {
    const char *name;
    QString action;
    std::int64_t now;
    std::int64_t end;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"tonight at 19:00: an hour on", "snooze.tonight", kMay7 + 19 * kHourMs, kMay7 + 20 * kHourMs},
           {"tonight at 15:00: 18:00", "snooze.tonight", kMay7 + 15 * kHourMs, kMay7 + 18 * kHourMs},
           {"tomorrow", "snooze.tomorrow", kMay7 + 19 * kHourMs, kMay7 + 33 * kHourMs},
       }) {
    SCOPED_TRACE(c.name);
    // A new task for each case, so that a snooze left by the case before cannot satisfy this one.
    const bridge::TaskDto t = task("Buy milk", 10);
    clock.setNowMs(c.now);
    const ReminderPayload payload{t.id, kMay7 + 10 * kHourMs, std::nullopt, "Buy milk", false};
    await(reminders.handleResponse({c.action, payload.encode()}));
    // The pass applied the queued choice, moment and zone through the core.
    EXPECT_EQ(firstReminder(t.id), c.end);
    const std::optional<PendingAction> mapped = notifications::actionFor({c.action, payload.encode()}, c.now);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(std::get<SnoozeAction>(mapped->kind).until, c.end) << "the interface's own end";
    EXPECT_FALSE(QSettings().contains(ActionQueue::kKey));
  }
}

// The entry the core refuses stands in the middle, so the snooze behind it shows that the run went
// on. The dropped entry is not counted: three are read, two are applied. Once nothing is left the
// key itself is removed, not kept with an empty list.
TEST_F(QueueRuns, AQueueOfThreeWithADeletedTaskAppliesTheOtherTwoAndRemovesTheKey) {
  const bridge::TaskDto later = task("Later", 11);
  const QString habit = await(bridge::habit::addHabit("Stretch", 7));
  // A task the store does not hold (the core keeps deleted tasks as records it still completes).
  const QString gone = QStringLiteral("0190f3a2-7c4e-7b1d-9a2f-3c5d6e7f8a9b");
  ActionQueue::add({HabitDoneAction{habit, "2024-05-07", clock.nowMs()}});
  ActionQueue::add({DoneAction{gone, std::nullopt, clock.nowMs()}});
  ActionQueue::add({SnoozeAction{later.id, kMay7 + 22 * kHourMs, {}, {}, {}}});
  EXPECT_EQ(await(reminders.actions().process()), 2);
  EXPECT_FALSE(QSettings().contains(ActionQueue::kKey));
  EXPECT_EQ(await(bridge::app::staleHabitNotifications({habit}, {"2024-05-07"})), QList<bool>{true}) << "done today";
  EXPECT_EQ(firstReminder(later.id), kMay7 + 22 * kHourMs);
}

TEST_F(QueueRuns, ADoneOnAnOccurrenceCompletesExactlyThatOne) {
  const bridge::TaskDto daily = task("Water plants", 10, "FREQ=DAILY");
  ActionQueue::add({DoneAction{daily.id, "2024-05-07", clock.nowMs()}});
  EXPECT_EQ(await(reminders.actions().process()), 1);
  QStringList days;
  // The cap of three is needed because a daily task goes on yielding occurrences. May 7 must be
  // missing and the series must go on from May 8, so completing one day has not completed the
  // whole task.
  for (const bridge::ReminderDto &r : upcoming()) {
    if (r.targetId == daily.id && days.size() < 3) days << r.occurrence.value_or("");
  }
  EXPECT_EQ(days, QStringList({"2024-05-08", "2024-05-09", "2024-05-10"}));
}

// "snooze60" maps to an entry without choice or moment, so the core has nothing to work an end out
// from and has to take `until` as it stands.
TEST_F(QueueRuns, ASnoozeWithoutChoiceGoesThroughTheEndItCarries) {
  const bridge::TaskDto t = task("Buy milk", 10);
  const ReminderPayload payload{t.id, kMay7 + 10 * kHourMs, std::nullopt, std::nullopt, false};
  await(reminders.handleResponse({"snooze60", payload.encode()}));
  EXPECT_EQ(firstReminder(t.id), clock.nowMs() + 60 * kMinuteMs);
}

// A closed store makes the run stop at the first entry and answer 0 rather than fail. The two
// entries are equal, so the comparison also shows that neither was taken for a duplicate and
// removed.
TEST_F(QueueRuns, WithTheStoreClosedNothingIsAppliedAndNothingRemoved) {
  const bridge::TaskDto t = task("Buy milk", 10);
  ActionQueue::add({DoneAction{t.id, std::nullopt, clock.nowMs()}});
  ActionQueue::add({DoneAction{t.id, std::nullopt, clock.nowMs()}});
  const QStringList before = queue();
  await(bootstrap::closeStore(storeState));
  EXPECT_EQ(await(reminders.actions().process()), 0);
  EXPECT_EQ(queue(), before);

  // An empty queue leaves the key as it is.
  QSettings().setValue(ActionQueue::kKey, QStringList());
  EXPECT_EQ(await(reminders.actions().process()), 0);
  EXPECT_TRUE(QSettings().contains(ActionQueue::kKey));
}

TEST_F(QueueRuns, EntriesRefusedForGoodAreDroppedAndAStopKeepsOnlyWhatWasNotDone) {
  const bridge::TaskDto a = task("A", 10);
  const bridge::TaskDto b = task("B", 11);
  // A malformed id is refused with invalid on every run: it must not block the others.
  ActionQueue::add({DoneAction{"not-an-id", std::nullopt, clock.nowMs()}});
  ActionQueue::add({DoneAction{a.id, std::nullopt, clock.nowMs()}});
  // The id is well formed here but the day is not, the other way an entry is refused for good. It
  // stands between A and B, so B is completed only if the run gets past it.
  ActionQueue::add({HabitDoneAction{a.id, "2024-13-45", clock.nowMs()}});
  ActionQueue::add({DoneAction{b.id, std::nullopt, clock.nowMs()}});
  EXPECT_EQ(await(reminders.actions().process()), 2);
  EXPECT_FALSE(QSettings().contains(ActionQueue::kKey));
  EXPECT_TRUE(await(bridge::app::getTask(a.id)).done);
  EXPECT_TRUE(await(bridge::app::getTask(b.id)).done);

  // A stop after one applied and one unreadable entry: those two go, the rest stays, and so does
  // one added while the run went on.
  QSettings().setValue(ActionQueue::kKey, QStringList{"{broken"});
  // The snooze ends 1 to 4 serve as labels: `applied` records them, which shows what was tried and
  // in what order.
  const PendingAction first{SnoozeAction{a.id, 1, {}, {}, {}}};
  const PendingAction stops{SnoozeAction{a.id, 2, {}, {}, {}}};
  const PendingAction third{SnoozeAction{a.id, 3, {}, {}, {}}};
  const PendingAction meanwhile{SnoozeAction{a.id, 4, {}, {}, {}}};
  for (const PendingAction &p : {first, stops, third}) ActionQueue::add(p);
  QList<std::int64_t> applied;
  // Makes the entry labelled 2 fail with the given error, or none when it is null. The failure is
  // captured by value because the inner function is called after failWith() has returned; the
  // references are to locals of the test, which outlive the runs.
  auto failWith = [&](std::exception_ptr failure) {
    apply = [&, failure](const PendingAction &p) {
      const std::int64_t until = std::get<SnoozeAction>(p.kind).until;
      applied << until;
      // Adds to the stored list while the run is working from what it read before, so the end of
      // the run must not write that older list back.
      if (until == 1) ActionQueue::add(meanwhile);
      if (until == 2 && failure) return state::Future<void>::failed(failure);
      return state::Future<void>::ready();
    };
  };
  failWith(std::make_exception_ptr(bridge::FfiError(bridge::ErrorCode::storage, "disk full")));
  // The queue is {broken, 1, 2, 3} and gains 4 during the run. The broken entry is dropped
  // uncounted, 1 is applied, and 2 stops the run before 3 is tried. That leaves 2, 3, 4 and a
  // count of 1; a core error ends the run without failing the future.
  EXPECT_EQ(await(reminders.actions().process()), 1);
  EXPECT_EQ(applied, (QList<std::int64_t>{1, 2}));
  const QStringList kept = queue();
  ASSERT_EQ(kept.size(), 3);
  EXPECT_EQ(parsed(kept[0]), stops);
  EXPECT_EQ(parsed(kept[1]), third);
  EXPECT_EQ(parsed(kept[2]), meanwhile);

  // A failure that is no core error passes to the caller, and also keeps what was not done.
  applied.clear();
  failWith(std::make_exception_ptr(std::runtime_error("bridge gone")));
  // Reordered to 3, 2, 4 so that one entry is applied before the failure at 2. Afterwards 2 and 4
  // have to remain.
  QSettings().setValue(ActionQueue::kKey, QStringList{kept[1], kept[0], kept[2]});
  EXPECT_THROW(await(reminders.actions().process()), std::runtime_error);
  EXPECT_EQ(queue().size(), 2) << "the applied first one is gone";
  EXPECT_EQ(parsed(queue()[0]), stops);

  // With no failure set, the entry that stopped the run before goes through. Entry 3 must not show
  // up again, although the run that applied it ended in an exception.
  failWith(nullptr);
  applied.clear();
  EXPECT_EQ(await(reminders.actions().process()), 2);
  EXPECT_EQ(applied, (QList<std::int64_t>{2, 4})) << "nothing applied twice";
  EXPECT_FALSE(QSettings().contains(ActionQueue::kKey));
}

// Follows one snooze from the background entry through the queue and the scheduler to the next
// pass. The entry applies nothing itself, so until that pass the follow-up is the scheduler's
// alone and the core knows nothing of the snooze.
TEST_F(QueueRuns, TheBackgroundEntryQueuesAndSchedulesTheSnoozeFollowUp) {
  QSettings().setValue("gornbrim.language", "en");
  const bridge::TaskDto t = task("Buy milk", 10);
  clock.setNowMs(kMay7 + 10 * kHourMs);
  // The scheduler has a time of its own, set here so that it and the clock both stand at 10:00.
  scheduler().nowMs = clock.nowMs();
  const ReminderPayload snoozed{t.id, kMay7 + 10 * kHourMs, std::nullopt, "Buy milk", false};
  await(notifications::onBackgroundNotificationAction(reminders, {"snooze.hour", snoozed.encode()}));
  const std::int64_t until = kMay7 + 11 * kHourMs;
  ASSERT_EQ(queue().size(), 1);
  EXPECT_EQ(parsed(queue()[0]),
            (PendingAction{SnoozeAction{t.id, until, SnoozeChoice::hour, clock.nowMs(), "Asia/Ho_Chi_Minh"}}));
  // One follow-up, under an id every scheduler takes.
  ASSERT_EQ(scheduler().scheduled.size(), 1u);
  const std::int64_t id = scheduler().scheduled.begin()->first;
  // The id has to fit a non-negative 32-bit signed integer, that is 0 to 2147483647.
  EXPECT_GE(id, 0);
  EXPECT_LT(id, std::int64_t{1} << 31);
  const auto &[content, at] = scheduler().scheduled.at(id);
  EXPECT_EQ(at, until);
  EXPECT_EQ(content.title, "Buy milk");
  EXPECT_EQ(content.body, "Time for this task");
  EXPECT_EQ(content.category, "reminder");
  // The follow-up carries the snooze end as its time and no occurrence, so a Done given on it maps
  // to a DoneAction without an occurrence.
  EXPECT_EQ(ReminderPayload::decode(content.payload), (ReminderPayload{t.id, until, {}, "Buy milk", false}));

  // Without a title: the neutral one, no body. A Done only queues.
  await(notifications::onBackgroundNotificationAction(
      reminders, {"snooze.hour", ReminderPayload{t.id, 1, {}, {}, false}.encode()}));
  // The clock has not moved, so the second snooze also ends at 11:00 and replaces the first
  // follow-up under the same id. The queue does not merge them: two snoozes and this Done make
  // three entries.
  await(notifications::onBackgroundNotificationAction(reminders, {"done", snoozed.encode()}));
  EXPECT_EQ(queue().size(), 3);
  ASSERT_EQ(scheduler().scheduled.size(), 1u) << "the same end and task: the same id";
  ASSERT_TRUE(scheduler().scheduled.contains(id));
  EXPECT_EQ(scheduler().scheduled.at(id).first.title, "A task is due");
  EXPECT_FALSE(scheduler().scheduled.at(id).first.body);

  // The next pass applies all three and drops the follow-up the core does not list.
  pass();
  EXPECT_FALSE(QSettings().contains(ActionQueue::kKey));
  EXPECT_TRUE(await(bridge::app::getTask(t.id)).done);
  EXPECT_FALSE(scheduler().scheduled.contains(id));
}

}  // namespace
}  // namespace brimgorn
