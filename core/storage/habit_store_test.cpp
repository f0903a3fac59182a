/*
 * Checks the habit and focus session writes and reads against a temporary store whose clock the
 * tests set by hand, so the stamp of each stored field can be predicted exactly. Tests write
 * through the public functions, or put prepared records directly where they need unreadable or
 * interleaved rows, and then look at the views, the raw fields, the clock, the outbox and the
 * published changes. Refused writes are held against a picture taken just before the call. The
 * last tests compare the combined read of sessions and habit days with the separate reads, with
 * and without the indexes on the kind.
 */
#include <gtest/gtest.h>

#include "core/storage/cipher/test_db.h"
#include "core/storage/habit_store.h"
#include "core/storage/reminders.h"
#include "core/storage/store.h"
#include "core/storage/task_store_fixture.h"
#include "core/storage/tasks.h"
#include "tests/support/temp_store.h"
#include "tests/support/time_text.h"

namespace gornbrim {
namespace {

using Code = StoreError::Code;
using testing::date;
using testing::put_records;
using testing::stamp_of;
using testing::stored;
using testing::TempStore;
using testing::test_id;

// The store's clock starts here and moves only when a test sets it, so expected stamps are written
// as offsets from this value.
constexpr std::uint64_t t0 = TempStore::start_ms;

// The stamp of the first write in a millisecond. A second write in the same millisecond gets
// counter 1 and has to be spelled out in full.
Hlc at(std::uint64_t ms) { return Hlc{.ms = ms, .counter = 0, .node = 0}; }

// ASSERT_TRUE returns only from this helper: after a failed save the calling test is marked as
// failed but runs on.
void save(TempStore &ts, const Habit &habit) {
  auto saved = store::save_habit(ts.store(), habit);
  ASSERT_TRUE(saved) << message(saved.error());
}

std::vector<std::string> names_of(const std::vector<Habit> &habits) {
  std::vector<std::string> out;
  for (const Habit &h : habits) out.push_back(h.name);
  return out;
}

// What a refused write must leave: no record, the clock where it was, nothing published.
struct Untouched {
  // Takes the picture of the store, so it must be built after the setup's own writes and right
  // before the call under test. The subscription starts here too and is meant to see only what
  // that call publishes.
  explicit Untouched(TempStore &store)
      : ts(store),
        hlc(store->last_hlc().value()),
        records(store.value("SELECT count(*) FROM records")),
        changes(store->subscribe()) {}
  // The count shows added or removed records but not an edited one, so tests that could alter a
  // stored habit also compare that record themselves.
  void check() {
    EXPECT_EQ(ts->last_hlc().value(), hlc);
    EXPECT_EQ(ts.value("SELECT count(*) FROM records"), records);
    EXPECT_EQ(changes.try_recv(), std::nullopt);
  }
  // Only a reference: the store must outlive this object.
  TempStore &ts;
  Hlc hlc;
  std::string records;
  ChangeReceiver changes;
};

TEST(SaveHabit, StoresANewHabitAndMergesIntoAStoredOne) {
  TempStore ts;
  // Subscribed before the save, so that its change is not missed.
  auto changes = ts->subscribe();
  const RecordId id = test_id(1);
  save(ts, Habit{.id = id, .name = "Read", .weekly_goal = 3, .done_days = {date("2026-03-02"), date("2026-03-03")}});
  EXPECT_EQ(changes.try_recv(), (Change{.world = true}));
  EXPECT_EQ(stored(ts, id, RecordKind::Habit),
            (Habit{.id = id, .name = "Read", .weekly_goal = 3, .done_days = {date("2026-03-02"), date("2026-03-03")}})
                .to_record(at(t0)));

  // Moving the clock lets the stamps tell which of the two saves wrote a field.
  ts.set_now(t0 + 1000);
  save(ts, Habit{.id = id, .name = "Read more", .weekly_goal = 4, .done_days = {date("2026-03-03")}});
  Record record = stored(ts, id, RecordKind::Habit);
  // The view's fields win; the day it lacks survives with its old stamp.
  EXPECT_EQ(Habit::from_record(record)->name, "Read more");
  // The second view named only March 3, yet March 2 is still there, because `save_habit` merges
  // into the stored record instead of replacing it.
  EXPECT_EQ(Habit::from_record(record)->done_days, (std::set<Date>{date("2026-03-02"), date("2026-03-03")}));
  EXPECT_EQ(stamp_of(ts, id, RecordKind::Habit, "done/2026-03-02"), at(t0));
  // March 3 is in both views and takes the newer stamp, even though its value did not change.
  EXPECT_EQ(stamp_of(ts, id, RecordKind::Habit, "done/2026-03-03"), at(t0 + 1000));
  EXPECT_EQ(stamp_of(ts, id, RecordKind::Habit, "weekly_goal"), at(t0 + 1000));
}

// Refusals come from two places. Views given whole are validated before the write starts, while an
// edit's values and an unknown id are found out inside the write, which then has to roll back.
// Both must look the same from outside.
TEST(HabitWrites, RefuseInvalidViewsAndUnknownIdsWithoutWriting) {
  TempStore ts;
  save(ts, Habit{.id = test_id(1), .name = "Read", .weekly_goal = 3});
  struct Case {
    std::string_view what;
    std::function<std::expected<void, StoreError>(Store &)> call;
    std::string_view error;
  };
  // Goals 0 and 8 lie just outside the accepted range at either end. The edit to goal 0 uses the
  // stored habit 1, since an unknown id would fail as "not found" before its values were looked
  // at.
  const Case cases[] = {
      {"save a blank name",
       [](Store &s) { return store::save_habit(s, Habit{.id = test_id(2), .name = " ", .weekly_goal = 1}); },
       "invalid input: name must not be blank"},
      {"save goal 8",
       [](Store &s) { return store::save_habit(s, Habit{.id = test_id(2), .name = "Run", .weekly_goal = 8}); },
       "invalid input: weekly_goal is out of range"},
      {"edit to goal 0", [](Store &s) { return store::edit_habit(s, test_id(1), "Read", 0); },
       "invalid input: weekly_goal is out of range"},
      {"edit unknown", [](Store &s) { return store::edit_habit(s, test_id(9), "Run", 2); }, "not found"},
      {"delete unknown", [](Store &s) { return store::delete_habit(s, test_id(9)); }, "not found"},
      {"set a day of unknown", [](Store &s) { return store::set_habit_day(s, test_id(9), "done/2026-03-02", true); },
       "not found"},
      {"mark a day of unknown",
       [](Store &s) -> std::expected<void, StoreError> {
         // The result is a bool here, so it is reduced to success or error to fit the table.
         auto marked = store::mark_habit_day_at(s, test_id(9), "done/2026-03-02", 0);
         if (!marked) return std::unexpected(marked.error());
         return {};
       },
       "not found"},
      {"save a 0-minute session",
       [](Store &s) { return store::save_focus(s, FocusSession{.id = test_id(3), .minutes = 0}); },
       "invalid input: minutes is out of range"},
  };
  Record before = stored(ts, test_id(1), RecordKind::Habit);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new picture for each case, so a case that wrongly wrote something does not make the later
    // ones fail as well.
    Untouched untouched(ts);
    auto done = c.call(ts.store());
    ASSERT_FALSE(done);
    EXPECT_EQ(message(done.error()), c.error);
    untouched.check();
  }
  // Needed for the refused edit of habit 1, which would leave the record count unchanged even if
  // it had been stored.
  EXPECT_EQ(stored(ts, test_id(1), RecordKind::Habit), before);
  // A record of another kind is no habit.
  ASSERT_TRUE(store::create_list(ts.store(), "Home", Position::end()));
  // The list exists under this id, but `delete_habit` loads by id and kind together, so it is
  // reported as missing rather than deleted.
  auto list_id = store::lists(ts.store())->front().id;
  EXPECT_EQ(store::delete_habit(ts.store(), list_id).error().code, Code::Missing);
}

// A day is named as `habit::done_field` names it. Any other name would overwrite the habit's
// own fields ("name" as true makes every habit unreadable) or leave a mark the day's own field
// cannot clear.
TEST(HabitWrites, RefuseFieldNamesThatNameNoDay) {
  TempStore ts;
  save(ts, Habit{.id = test_id(1), .name = "Read", .weekly_goal = 3});
  // The check reads a day from the name and then requires `habit::done_field` to give back the
  // very same text. The habit's own fields and the malformed dates name no day; a loose spelling
  // such as "done/2026-3-2" must be refused whichever of the two steps catches it.
  const std::string_view names[] = {
      "name",
      "weekly_goal",
      "deleted",
      "",
      "done/",
      "done/x",
      "done/2026-13-01",
      "done/2026-3-2",
      "done/+2026-03-02",
      "done/2026-03-02 ",
      "Done/2026-03-02",
  };
  Record before = stored(ts, test_id(1), RecordKind::Habit);
  for (std::string_view name : names) {
    SCOPED_TRACE(name);
    // Both writes run the same check before they open a write, which is why not even the clock may
    // move.
    for (bool marked : {false, true}) {
      Untouched untouched(ts);
      auto error = marked ? store::mark_habit_day_at(ts.store(), test_id(1), name, t0).error()
                          : store::set_habit_day(ts.store(), test_id(1), name, true).error();
      EXPECT_EQ(message(error), "invalid input: done has an invalid format");
      untouched.check();
    }
  }
  EXPECT_EQ(stored(ts, test_id(1), RecordKind::Habit), before);
  // Reading the habits as views shows that "name" is still text: with true stored in it, this read
  // would fail.
  ASSERT_TRUE(store::habits(ts.store()));
  // The named form of far years is a day like any other.
  ASSERT_TRUE(store::set_habit_day(ts.store(), test_id(1), habit::done_field(date("+10000-01-01")), true));
  // A year past 9999 carries a plus sign in its field name, while the plus before 2026 was refused
  // above. The sign is accepted only where `habit::done_field` writes it itself.
  EXPECT_EQ(store::habits(ts.store())->front().done_days, std::set<Date>{date("+10000-01-01")});
}

TEST(HabitWrites, SetExactlyTheirFieldsWithTheWriteStamp) {
  TempStore ts;
  const RecordId id = test_id(1);
  // Starts with the name, the goal and one marked day, all stamped t0, so a field that a later
  // write touches shows a later time.
  save(ts, Habit{.id = id, .name = "Read", .weekly_goal = 3, .done_days = {date("2026-03-02")}});

  // Each write below gets its own second, except the two day changes, which share one to bring out
  // the counter.
  ts.set_now(t0 + 1000);
  ASSERT_TRUE(store::delete_habit(ts.store(), id));
  ts.set_now(t0 + 2000);
  // A deleted habit can still be edited, and stays deleted; unchanged fields are re-stamped too.
  ASSERT_TRUE(store::edit_habit(ts.store(), id, "Read", 5));
  ts.set_now(t0 + 3000);
  // False is stored, not removed, for a day never marked as for one marked.
  ASSERT_TRUE(store::set_habit_day(ts.store(), id, "done/2026-03-04", false));
  // The second write at t0 + 3000 takes counter 1, so it still sorts after the first one.
  ASSERT_TRUE(store::set_habit_day(ts.store(), id, "done/2026-03-02", false));

  Record record = stored(ts, id, RecordKind::Habit);
  struct Case {
    std::string_view field;
    FieldValue value;
    Hlc stamp;
  };
  // The name keeps the text "Read" but carries t0 + 2000, the time of the edit, while "deleted"
  // keeps t0 + 1000, since the edit does not touch it.
  const Case cases[] = {
      {"deleted", true, at(t0 + 1000)},
      {"name", std::string("Read"), at(t0 + 2000)},
      {"weekly_goal", std::int64_t{5}, at(t0 + 2000)},
      {"done/2026-03-02", false, Hlc{.ms = t0 + 3000, .counter = 1, .node = 0}},
      {"done/2026-03-04", false, at(t0 + 3000)},
  };
  // The count catches a write that adds a field besides those it is meant to set.
  ASSERT_EQ(record.fields.size(), std::size(cases));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(record.fields.find(c.field)->second, (Stamped{c.stamp, c.value}));
  }
  // Deleting again re-stamps.
  ts.set_now(t0 + 4000);
  // The habit is already deleted, and the delete still loads it and writes the field again with a
  // newer stamp.
  ASSERT_TRUE(store::delete_habit(ts.store(), id));
  EXPECT_EQ(stamp_of(ts, id, RecordKind::Habit, "deleted"), at(t0 + 4000));
  EXPECT_TRUE(store::habits(ts.store())->empty());
}

// The mark's stamp is the earlier of the write's time and `at_ms`, with counter 0. It is put only
// if the field is absent or its stamp is older; otherwise the stored value decides the answer.
TEST(MarkHabitDayAt, StampsTheMarkNoLaterThanItsTimeAndNeverOverAnEqualOrNewerField) {
  TempStore ts;
  const RecordId id = test_id(1);
  save(ts, Habit{.id = id, .name = "Read", .weekly_goal = 3});
  ts.set_now(t0 + 10'000);
  ASSERT_TRUE(store::set_habit_day(ts.store(), id, "done/2026-03-05", false));  // stamped t0 + 10 s
  struct Case {
    std::string_view what;
    std::string_view field;
    std::uint64_t at_ms;
    std::optional<Hlc> stamp;  // none: nothing is written
    bool done;                 // the day stands done afterwards
  };
  // The cases run in this order and build on each other. The first is capped from t0 + 3,600,000
  // to t0 + 20,000, which the third, offering t0, cannot beat. The second stores t0 - 5,000, and
  // the fourth offers the same stamp and loses the tie. The last two meet the unmark at t0 +
  // 10,000: t0 + 5,000 is older, so the day stays undone, and t0 + 15,000 is newer, so the mark is
  // written.
  const Case cases[] = {
      {"at in the future: the write's time", "done/2026-03-02", t0 + 3'600'000, at(t0 + 20'000), true},
      {"at in the past: its own time", "done/2026-03-03", t0 - 5'000, at(t0 - 5'000), true},
      {"at older than the stored mark", "done/2026-03-02", t0, std::nullopt, true},
      {"the same stamp again", "done/2026-03-03", t0 - 5'000, std::nullopt, true},
      {"older than a later unmark", "done/2026-03-05", t0 + 5'000, std::nullopt, false},
      {"newer than the unmark", "done/2026-03-05", t0 + 15'000, at(t0 + 15'000), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The wall clock stands still over all cases, so only `at_ms` and the stored field decide the
    // outcome.
    ts.set_now(t0 + 20'000);
    Record before = stored(ts, id, RecordKind::Habit);
    Hlc clock_before = ts->last_hlc().value();
    auto changes = ts->subscribe();
    // Kept to show below that a mark which loses does not queue the record for sync again.
    auto outbox_at = ts.value("SELECT enqueued_at FROM outbox");
    auto marked = store::mark_habit_day_at(ts.store(), id, c.field, c.at_ms);
    ASSERT_TRUE(marked) << message(marked.error());
    EXPECT_EQ(*marked, c.done) << "whether the mark stands";
    // The write commits and the clock keeps the stamp it issued, whatever was put.
    EXPECT_GT(ts->last_hlc().value(), clock_before);
    // With a stamp expected, the field must hold true under exactly that stamp, and the change
    // must be published.
    if (c.stamp) {
      EXPECT_EQ(stored(ts, id, RecordKind::Habit).fields.find(c.field)->second, (Stamped{*c.stamp, true}));
      EXPECT_EQ(changes.try_recv(), (Change{.world = true}));
    } else {
      // The whole record is compared, so a write to some other field would show too.
      EXPECT_EQ(stored(ts, id, RecordKind::Habit), before);
      EXPECT_EQ(ts.value("SELECT enqueued_at FROM outbox"), outbox_at);
      EXPECT_EQ(changes.try_recv(), std::nullopt);
    }
  }
}

TEST(Habits, ListsLiveHabitsByLowercaseNameKeepingRowOrderForTies) {
  TempStore ts;
  std::uint8_t n = 0;
  // The ids rise in this order, so the three spellings of "apple" are stored as 3, 4 and 8, and
  // the stable sort must list them as "apple", "APPLE", "Apple".
  for (std::string_view name : {"cherry", "Banana", "apple", "APPLE", "Zebra", "Éclair", "app", "Apple"}) {
    save(ts, Habit{.id = test_id(++n), .name = std::string(name), .weekly_goal = 1});
  }
  // It would sort before "app", so a deleted habit that slipped through would show at the front.
  save(ts, Habit{.id = test_id(++n), .name = "Aardvark", .weekly_goal = 1, .deleted = true});
  // Bytewise on the lowercase form: a prefix first, "é" (C3 A9) after every ASCII letter.
  EXPECT_EQ(names_of(store::habits(ts.store()).value()),
            (std::vector<std::string>{"app", "apple", "APPLE", "Apple", "Banana", "cherry", "Zebra", "Éclair"}));
}

TEST(Habits, DayStampsOfLiveHabitsInRowOrder) {
  TempStore ts;
  // Habit 2 is stored before habit 1, so that row order and id order differ and the expected
  // result can tell them apart.
  save(ts, Habit{.id = test_id(2), .name = "Run", .weekly_goal = 1, .done_days = {date("2026-03-04")}});
  save(ts, Habit{.id = test_id(1), .name = "Read", .weekly_goal = 1});
  save(ts, Habit{.id = test_id(3), .name = "Gone", .weekly_goal = 1, .deleted = true});
  ts.set_now(t0 + 1000);
  ASSERT_TRUE(store::set_habit_day(ts.store(), test_id(2), "done/2026-03-01", true));
  // A day stored as false is no done day: March 4 must vanish from the result although its field
  // is still in the record.
  ASSERT_TRUE(store::set_habit_day(ts.store(), test_id(2), "done/2026-03-04", false));
  // Marked a minute before t0 while the clock is at t0 + 1000: the day must come back with the
  // mark's own stamp, not the write's.
  ASSERT_TRUE(store::mark_habit_day_at(ts.store(), test_id(1), "done/2026-03-02", t0 - 60'000));
  auto days = store::habit_day_stamps(ts.store());
  ASSERT_TRUE(days) << message(days.error());
  EXPECT_EQ(*days, (std::vector<store::HabitDays>{
                       {test_id(2), {{date("2026-03-01"), Hlc{.ms = t0 + 1000, .counter = 0, .node = 0}}}},
                       {test_id(1), {{date("2026-03-02"), at(t0 - 60'000)}}},
                   }));
}

TEST(Habits, AnUnreadableRowFailsTheWholeRead) {
  TempStore ts;
  save(ts, Habit{.id = test_id(1), .name = "Read", .weekly_goal = 1});
  Record bad{.id = test_id(2), .kind = RecordKind::Habit, .fields = {}};
  // A number where the view expects text: the record itself can be stored and loaded, but reading
  // it as a `Habit` fails.
  bad.set("name", std::int64_t{5}, at(1));
  // Put as a bare record, since `save_habit` takes a `Habit`, whose name is always text.
  put_records(ts, {bad});
  // The good habit 1 is not returned in part: one bad row fails the whole list.
  EXPECT_EQ(message(store::habits(ts.store()).error()), "stored record is unreadable: field name has the wrong type");
  EXPECT_EQ(store::habit_day_stamps(ts.store()).error().code, Code::Unreadable);
  // The reminders read the same habits and must fail too, rather than quietly leave one out.
  EXPECT_EQ(store::upcoming_habit_reminders(ts.store(), {}, Instant{}, 10).error().code, Code::Unreadable);
}

TEST(FocusSessions, ListsLiveSessionsNewestDayFirstThenById) {
  TempStore ts;
  Date today = date("2026-03-10"), yesterday = date("2026-03-09");
  struct Saved {
    std::uint8_t id;
    Date on;
    bool deleted;
  };
  // Saved in neither day nor id order. Today's live sessions come as 3 then 2 and must be listed
  // as 2, 3; the deleted 4 drops out, and the older days of 1 and 5 follow.
  for (const Saved &s : {Saved{1, yesterday, false}, Saved{3, today, false}, Saved{4, today, true},
                         Saved{2, today, false}, Saved{5, date("2025-12-31"), false}}) {
    auto saved = store::save_focus(
        ts.store(),
        FocusSession{.id = test_id(s.id), .on = s.on, .minutes = 25, .finished = true, .deleted = s.deleted});
    ASSERT_TRUE(saved) << message(saved.error());
  }
  std::vector<RecordId> ids;
  auto sessions = store::focus_sessions(ts.store());
  ASSERT_TRUE(sessions) << message(sessions.error());
  for (const FocusSession &s : *sessions) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<RecordId>{test_id(2), test_id(3), test_id(1), test_id(5)}));

  // A session is put as built: a second save of the same id replaces what it does not write.
  ASSERT_TRUE(
      store::save_focus(ts.store(), FocusSession{.id = test_id(6), .on = today, .minutes = 5, .task = test_id(1)}));
  ASSERT_TRUE(store::save_focus(ts.store(), FocusSession{.id = test_id(6), .on = today, .minutes = 5}));
  EXPECT_FALSE(stored(ts, test_id(6), RecordKind::FocusSession).fields.contains("task"));
}

// One pass over the records answers as the two reads apart, on sessions and habits stored among
// tasks, live and deleted, with and without days; a bad row fails it as those reads in turn do.
TEST(FocusSessionsAndHabitDays, AnswerAsTheSessionsAndTheHabitDaysReadApart) {
  TempStore ts;
  const Hlc stamp = at(t0 - 5'000);
  const auto session = [&](std::uint8_t id, std::string_view on, std::uint32_t minutes, bool deleted,
                           std::optional<RecordId> task) {
    // Built as records with a fixed stamp, so that sessions, habits and tasks can go in together
    // in a chosen order.
    return FocusSession{.id = test_id(id), .on = date(on), .minutes = minutes, .deleted = deleted, .task = task}
        .to_record(stamp);
  };
  const auto habit = [&](std::uint8_t id, std::vector<std::string_view> days, bool deleted) {
    Habit h{.id = test_id(id), .name = "Habit", .weekly_goal = 3, .deleted = deleted};
    for (std::string_view day : days) h.done_days.insert(date(day));
    return h.to_record(stamp);
  };
  const auto task = [&](std::uint8_t id) {
    return Task{.id = test_id(id), .list_id = test_id(90), .title = "Task"}.to_record(stamp);
  };
  // The kinds are mixed and the ids do not rise, so a result grouped or ordered in the wrong way
  // differs from the separate reads. Sessions 1 and habit 4 are deleted, and habit 2 has no days
  // yet.
  put_records(ts, {List{.id = test_id(90), .name = "List"}.to_record(stamp), task(50),
                   habit(7, {"2026-03-02", "2026-03-04"}, false), session(3, "2026-03-01", 25, false, {}), task(51),
                   session(1, "2026-03-05", 50, true, {}), habit(2, {}, false),
                   session(9, "2026-03-05", 25, false, test_id(50)), habit(4, {"2026-01-01"}, true), task(52),
                   session(5, "2026-03-05", 10, false, {}), habit(11, {"2025-12-31"}, false)});
  ts.set_now(t0 + 1000);
  // Gives habit 2 its only day through a later write, so the stamps in the result are not all the
  // same.
  ASSERT_TRUE(store::set_habit_day(ts.store(), test_id(2), "done/2026-03-03", true));

  auto both = store::focus_sessions_and_habit_days(ts.store());
  ASSERT_TRUE(both) << message(both.error());
  // The separate reads serve as the expected answer, order included.
  EXPECT_EQ(both->sessions, store::focus_sessions(ts.store()).value());
  EXPECT_EQ(both->habits, store::habit_day_stamps(ts.store()).value());
  // Live are the sessions 3, 9 and 5 and the habits 7, 2 and 11. Without these counts, two reads
  // that both came back empty would pass.
  EXPECT_EQ(both->sessions.size(), 3u);
  EXPECT_EQ(both->habits.size(), 3u);

  // A bad habit alone fails it as the habits' read; a bad session, stored after it, wins.
  Record bad_habit{.id = test_id(20), .kind = RecordKind::Habit, .fields = {}};
  bad_habit.set("name", std::int64_t{5}, stamp);
  put_records(ts, {bad_habit});
  // All sessions can still be read here, so the habit's fault is the one reported. The whole
  // errors are compared, not just their codes.
  EXPECT_EQ(store::focus_sessions_and_habit_days(ts.store()).error(), store::habit_day_stamps(ts.store()).error());
  Record bad_session = session(21, "2026-03-05", 25, false, {});
  bad_session.set("minutes", std::string("long"), stamp);
  // The combined read remembers the first fault of each kind and looks at the session's first, so
  // the order in which the bad rows were stored must not matter.
  put_records(ts, {bad_session});
  const StoreError first = store::focus_sessions(ts.store()).error();
  // The two faults have to differ, or the check after this one could not tell which of them was
  // returned.
  EXPECT_NE(first, store::habit_day_stamps(ts.store()).error());
  EXPECT_EQ(store::focus_sessions_and_habit_days(ts.store()).error(), first);
}

// The sessions and habits are read through their own indexes, which every open makes: a file
// written before they existed (here: the same file with them dropped) reads the same through a
// scan, and once opened again, through them.
TEST(FocusSessionsAndHabitDays, ReadThroughTheKindIndexesAsThroughAScan) {
  TempStore ts;
  const Hlc stamp = at(t0 - 5'000);
  std::vector<Record> records{List{.id = test_id(90), .name = "List"}.to_record(stamp)};
  // Sessions fall on 1, 4, 7 and 10, habits on 2, 5, 8 and 11, and tasks on the rest. With session
  // 4 and habit 5 deleted, three of each stay live, while the ids fall from 39 to 28 as the rows
  // rise.
  for (std::uint8_t n = 1; n <= 12; ++n) {
    // Interleaved kinds, ids out of row order, one deleted of each.
    const RecordId id = test_id(static_cast<std::uint8_t>(40 - n));
    if (n % 3 == 0) records.push_back(Task{.id = id, .list_id = test_id(90), .title = "Task"}.to_record(stamp));
    if (n % 3 == 1) {
      records.push_back(
          FocusSession{.id = id, .on = date("2026-03-01"), .minutes = n, .deleted = n == 4}.to_record(stamp));
    }
    if (n % 3 == 2) {
      // All the habits share one name, so `habits` sorts only ties and its result exposes the row
      // order.
      Habit h{.id = id, .name = "Habit", .weekly_goal = 1, .deleted = n == 5};
      h.done_days.insert(date("2026-03-02"));
      records.push_back(h.to_record(stamp));
    }
  }
  put_records(ts, records);
  struct Read {
    std::vector<FocusSession> both_sessions;
    std::vector<store::HabitDays> both_days;
    std::vector<FocusSession> sessions;
    std::vector<Habit> habits;
    std::vector<store::HabitDays> days;
    bool operator==(const Read &) const = default;
  };
  // Runs all four reads at once; a read that fails throws at `value()` and so fails the test.
  const auto read = [&] {
    auto both = store::focus_sessions_and_habit_days(ts.store()).value();
    return Read{.both_sessions = std::move(both.sessions),
                .both_days = std::move(both.habits),
                .sessions = store::focus_sessions(ts.store()).value(),
                .habits = store::habits(ts.store()).value(),
                .days = store::habit_day_stamps(ts.store()).value()};
  };
  const auto plans = [&] {
    return ts->read([](Connection &conn) -> std::expected<std::string, StoreError> {
      std::string out;
      // These repeat the statements in habit_store.cpp word for word. When one changes there,
      // change it here too, or the test goes on checking a plan that the store no longer uses.
      for (const char *sql : {"SELECT data FROM records WHERE kind = 7", "SELECT data FROM records WHERE kind = 8",
                              "SELECT kind, data FROM records WHERE kind = 7 UNION ALL SELECT kind, data FROM "
                              "records WHERE kind = 8"}) {
        for (const auto &row : testing::query(conn.handle(), std::string("EXPLAIN QUERY PLAN ") + sql).rows) {
          // The plan's text is in the last column. Only the lines that say how a table is reached
          // are kept, which leaves out the heading a UNION ALL adds.
          if (row.back().starts_with("SCAN") || row.back().starts_with("SEARCH")) out += row.back() + "; ";
        }
      }
      return out;
    });
  };
  // The plan for one search of each kind. It is expected twice: once from the two separate
  // statements and once from the two halves of the UNION ALL.
  const std::string indexed =
      "SEARCH records USING INDEX records_focus (kind=?); SEARCH records USING INDEX records_habit (kind=?); ";
  const Read first = read();
  EXPECT_EQ(first.both_sessions.size(), 3u);
  EXPECT_EQ(first.days.size(), 3u);
  EXPECT_EQ(plans().value(), indexed + indexed);

  ASSERT_EQ(ts.exec("DROP INDEX records_focus; DROP INDEX records_habit"), SQLITE_OK);
  // One scan for each separate statement and two for the combined one, which proves that the
  // indexes are really gone before the results are compared.
  EXPECT_EQ(plans().value(), "SCAN records; SCAN records; SCAN records; SCAN records; ");
  // Equality covers the order as well: the habits and their days come in row order, whether found
  // by scan or by index.
  EXPECT_EQ(read(), first);
  // Opening the file must create the missing indexes again, with no change to the records.
  ASSERT_TRUE(ts.reopen());
  EXPECT_EQ(plans().value(), indexed + indexed);
  EXPECT_EQ(read(), first);
}

}  // namespace
}  // namespace gornbrim
