// Module app's reminder, notification and snooze functions through the testing library.
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/bridge/api/dated_fixture.h"
#include "core/bridge/api/notification_number.h"
#include "core/domain/habit.h"
#include "core/storage/habit_store.h"
#include "core/storage/tasks.h"

namespace gornbrim::testing {
namespace {

using bridge::HabitReminderTimeDto;
using bridge::ReminderDto;
using bridge::ShownNotificationDto;
using bridge::SnoozeChoice;

// An instant too large for the bridge's time conversion, used to provoke "time out of range".
// Negated, it lies as far out on the other side.
constexpr std::int64_t far_out = std::numeric_limits<std::int64_t>::max();
// Fixed ids, because the habits are written straight into the store and the expected reminders
// must name the same ids.
const std::string read_id = "11111111-1111-4111-8111-111111111111";
const std::string gone_id = "22222222-2222-4222-8222-222222222222";

// For well-formed ids only: value() throws on text that does not parse. Tests of malformed ids
// pass the raw text to the call instead.
RecordId id_of(const std::string &text) { return RecordId::from_str(text).value(); }

// This helper and the ones after it send the arguments through core().call, so the tests see the
// replies and errors that a caller of the bridge gets.
Reply<std::vector<ReminderDto>> reminders(std::int64_t now, std::uint32_t limit) {
  return core().call<fn::upcoming_reminders>({.now_ms = now, .limit = limit});
}
Reply<std::vector<ReminderDto>> with_habits(std::int64_t now, std::uint32_t limit,
                                            std::vector<HabitReminderTimeDto> times) {
  return core().call<fn::upcoming_reminders_with_habits>(
      {.now_ms = now, .limit = limit, .habit_times = std::move(times)});
}
Reply<std::vector<bool>> stale(std::vector<ShownNotificationDto> shown) {
  return core().call<fn::stale_notifications>({.shown = std::move(shown)});
}
Reply<std::vector<bool>> stale_habits(std::vector<std::string> ids, std::vector<std::string> days) {
  return core().call<fn::stale_habit_notifications>({.habit_ids = std::move(ids), .days = std::move(days)});
}
Reply<void> habit_done(std::string id, std::string day, std::int64_t at) {
  return core().call<fn::complete_habit_reminded>({.habit_id = std::move(id), .day = std::move(day), .at_ms = at});
}
Reply<void> task_done(std::string id, std::optional<std::string> day, std::optional<std::int64_t> at) {
  return core().call<fn::complete_reminded>({.task_id = std::move(id), .occurrence = std::move(day), .at_ms = at});
}

// Builds the whole expected reply, so a comparison covers every field. The number comes from the
// production hash, so these comparisons cannot reveal a change in it; the two tests with literal
// numbers do that.
ReminderDto task_reminder(const std::string &id, std::string title, std::int64_t at, std::optional<std::string> day) {
  return {.id = api::notification_number(id_of(id), at),
          .targetId = id,
          .title = std::move(title),
          .at = at,
          .habit = false,
          .occurrenceDate = std::move(day)};
}
// The day is a plain string here, since a habit reminder always carries one.
ReminderDto habit_reminder(const std::string &id, std::string name, std::int64_t at, std::string day) {
  return {.id = api::notification_number(id_of(id), at),
          .targetId = id,
          .title = std::move(name),
          .at = at,
          .habit = true,
          .occurrenceDate = std::move(day)};
}

// Against Python's computation of the same hash (testdata/make_notification_numbers.py).
TEST(NotificationNumber, IsFnv1aOfTheIdBytesThenTheBigEndianInstant) {
  std::ifstream in(source_path("core/bridge/api/testdata/notification_numbers.txt"));
  ASSERT_TRUE(in);
  std::string id;
  std::int64_t at = 0;
  std::int32_t number = 0;
  int cases = 0;
  // Extraction stops at the first line that does not read, without an error of its own. The count
  // after the loop is what exposes a short or damaged file.
  while (in >> id >> at >> number) {
    EXPECT_EQ(api::notification_number(id_of(id), at), number) << id << " " << at;
    ++cases;
  }
  EXPECT_EQ(cases, 6);
}

using Reminders = Dated;

TEST_F(Reminders, TheAllZeroIdAtInstantZeroHasItsFnvNumber) {
  // The task is written directly through the storage layer before open(), because the test needs
  // to choose the task's id itself.
  in_process([](Store &store) {
    RecordId list = store::create_list(store, "Home", Position::end()).value().id;
    put_unchecked(store, Task{.id = RecordId{},
                              .list_id = list,
                              .title = "Epoch",
                              .due = DueDateTime{.local = local("1970-01-01T00:00:00"), .tz = "UTC"},
                              .reminders = {0}});
  });
  open();
  // The number is a literal rather than a call to notification_number, so a change to the hash
  // fails here. The reminder is due at exactly the given now, 0, which shows that the lower bound
  // is inclusive.
  EXPECT_EQ(reminders(0, 10).value(), (std::vector<ReminderDto>{{.id = 1656362149,
                                                                 .targetId = "00000000-0000-0000-0000-000000000000",
                                                                 .title = "Epoch",
                                                                 .at = 0,
                                                                 .habit = false,
                                                                 .occurrenceDate = "1970-01-01"}}));
}

TEST_F(Reminders, MergeHabitRemindersTaskFirstAtAnEqualInstantAndCutToTheLimit) {
  // The instant is out of range as well, so getting not_open shows that the store is fetched
  // before the time is converted.
  EXPECT_EQ(reminders(far_out, 5).error(), not_open) << "the store comes first";
  in_process([](Store &store) {
    ASSERT_TRUE(store::save_habit(store, Habit{.id = id_of(read_id), .name = "Read", .weekly_goal = 7}));
    ASSERT_TRUE(
        store::save_habit(store, Habit{.id = id_of(gone_id), .name = "Gone", .weekly_goal = 7, .deleted = true}));
  });
  open();
  std::string list = new_list();
  // Reminders are minutes relative to the due time: 0 gives 09:00 and -60 gives 08:00.
  TaskDto rent =
      task(list, "Pay rent", {.due = at("2024-05-10", "09:00", "UTC"), .reminders = std::vector<std::int32_t>{0, -60}});
  const std::int64_t now = ms("2024-05-10T07:00:00");
  // A bad id, the minute after the day's last, a deleted habit: nothing, and no error. 06:00
  // has passed today.
  const std::vector<HabitReminderTimeDto> times = {
      {.habitId = read_id, .minuteOfDay = 480},  {.habitId = "x", .minuteOfDay = 0},
      {.habitId = read_id, .minuteOfDay = 1440}, {.habitId = gone_id, .minuteOfDay = 600},
      {.habitId = read_id, .minuteOfDay = 360},
  };
  // Minute 480 is 08:00 and ties with the task's earlier reminder, so the task comes first. Minute
  // 360 is 06:00, already past at 07:00, and therefore starts on 11 May, ahead of that day's
  // 08:00.
  const std::vector<ReminderDto> expected = {
      task_reminder(rent.id, "Pay rent", ms("2024-05-10T08:00:00"), "2024-05-10"),
      habit_reminder(read_id, "Read", ms("2024-05-10T08:00:00"), "2024-05-10"),
      task_reminder(rent.id, "Pay rent", ms("2024-05-10T09:00:00"), "2024-05-10"),
      habit_reminder(read_id, "Read", ms("2024-05-11T06:00:00"), "2024-05-11"),
      habit_reminder(read_id, "Read", ms("2024-05-11T08:00:00"), "2024-05-11"),
  };
  EXPECT_EQ(with_habits(now, 5, times).value(), expected);
  EXPECT_EQ(with_habits(now, 5, times).value(), expected) << "the same numbers again";
  EXPECT_EQ(with_habits(now, 2, times).value(), (std::vector<ReminderDto>{expected[0], expected[1]}))
      << "an earlier habit reminder pushes the later task reminder out";
  // Without habits, the same limit leaves just the two task reminders, 08:00 and 09:00.
  EXPECT_EQ(reminders(now, 5).value(), (std::vector<ReminderDto>{expected[0], expected[2]}));
  EXPECT_TRUE(with_habits(now, 0, times).value().empty());
  EXPECT_TRUE(reminders(now, 0).value().empty());
  // Two from the task, 14 at 08:00 for 10 to 23 May, and 13 at 06:00, which has missed 10 May.
  EXPECT_EQ(with_habits(now, 100, times).value().size(), 2u + 14 + 13) << "two weeks of each habit time";
  EXPECT_NE(expected[0].id, expected[2].id) << "another instant, another number";

  // The same arguments gave not_open before the store was opened; now the time check is reached.
  EXPECT_EQ(reminders(far_out, 5).error(), invalid("time out of range"));
  EXPECT_EQ(with_habits(-far_out, 5, times).error(), invalid("time out of range"));
}

TEST_F(Reminders, AHabitWhoseWeekIsDoneWaitsForTheNextWeek) {
  // A goal of one day with 6 May already done, so the week is complete before the test asks for
  // reminders.
  in_process([](Store &store) {
    ASSERT_TRUE(store::save_habit(
        store, Habit{.id = id_of(read_id), .name = "Read", .weekly_goal = 1, .done_days = {date("2024-05-06")}}));
  });
  open();
  // Wednesday 8 May: the week of Monday 6 May has its one day.
  auto found = with_habits(ms("2024-05-08T07:00:00"), 100, {{.habitId = read_id, .minuteOfDay = 480}}).value();
  // The two weeks from 8 May run to 21 May, which is 14 days. The five days from 8 to 12 May
  // belong to the finished week and drop out, leaving nine.
  ASSERT_EQ(found.size(), 9u) << "13 to 21 May";
  EXPECT_EQ(found.front().at, ms("2024-05-13T08:00:00"));
}

TEST_F(Reminders, StaleNotificationsAreThoseThatNoLongerStand) {
  // Even an empty list needs an open store, because the store is fetched whatever the loop before
  // it had to convert.
  EXPECT_EQ(stale({}).error(), not_open);
  open();
  EXPECT_EQ(stale({}).value(), std::vector<bool>{});
  std::string list = new_list();
  std::string doomed_list = new_list("Old");
  const DueDto due = at("2024-05-10", "09:00", "UTC");
  TaskDto kept = task(list, "Kept", {.due = due, .reminders = std::vector<std::int32_t>{0}});
  TaskDto deleted = task(list, "Deleted", {.due = due, .reminders = std::vector<std::int32_t>{0}});
  // This task is not deleted itself; it loses its list below, which must make its notification
  // stale as well.
  TaskDto orphan = task(doomed_list, "In a deleted list", {.due = due, .reminders = std::vector<std::int32_t>{0}});
  remove(deleted.id);
  ASSERT_TRUE(core().call<fn::delete_list>({.list_id = doomed_list}).ok());

  const std::int64_t nine = ms("2024-05-10T09:00:00");
  auto shown = [&](const std::string &id, std::int64_t when) {
    return ShownNotificationDto{.targetId = id, .at = when, .occurrenceDate = "2024-05-10"};
  };
  // One answer for each item, in the order sent. The kept task stands at 09:00 but not a minute
  // later, since no reminder of it falls on that instant. An unknown task counts as stale rather
  // than as an error.
  EXPECT_EQ(stale({shown(kept.id, nine), shown(kept.id, nine + 60'000), shown(deleted.id, nine), shown(orphan.id, nine),
                   shown(unknown_id, nine)})
                .value(),
            (std::vector<bool>{false, true, true, true, true}));

  // The first bad item decides, before the store is asked.
  EXPECT_EQ(stale({shown(kept.id, nine), shown("nope", nine)}).error(), invalid("malformed id"));
  // Items are checked one after another, not field by field: the first item's bad date is reported
  // although the second has a bad id, which is checked earlier within an item.
  EXPECT_EQ(stale({{.targetId = kept.id, .at = nine, .occurrenceDate = "10 May"}, shown("nope", nine)}).error(),
            invalid("malformed date"));
  // The id and date are good here, so the instant alone causes the error.
  EXPECT_EQ(stale({shown(kept.id, far_out)}).error(), invalid("time out of range"));
}

TEST_F(Reminders, StaleHabitNotificationsPairIdsWithDays) {
  in_process([](Store &store) {
    ASSERT_TRUE(store::save_habit(
        store, Habit{.id = id_of(read_id), .name = "Read", .weekly_goal = 7, .done_days = {date("2024-05-09")}}));
  });
  // The day is parsed while the pairs are being built, so its error comes before that of the
  // closed store.
  EXPECT_EQ(stale_habits({read_id}, {"9 May"}).error(), invalid("malformed date")) << "before the store";
  EXPECT_EQ(stale_habits({read_id}, {"2024-05-09"}).error(), not_open);
  open();
  // A done day makes its notification stale and an open one does not. The third id has no day to
  // pair with and gets no answer.
  EXPECT_EQ(stale_habits({read_id, read_id, read_id}, {"2024-05-09", "2024-05-10"}).value(),
            (std::vector<bool>{true, false}))
      << "as many as the shorter list";
  // A habit the store does not know is answered with true, not with notFound.
  EXPECT_EQ(stale_habits({unknown_id}, {"2024-05-10"}).value(), std::vector<bool>{true});
  // The first pair reads well. In the second both parts are bad, and the id is parsed before the
  // day.
  EXPECT_EQ(stale_habits({read_id, "nope"}, {"2024-05-10", "bad"}).error(), invalid("malformed id"));
}

TEST_F(Reminders, CompletingARemindedTaskStampsItNoLaterThanNow) {
  // All three arguments are bad and the store is closed; the instant is reported because it is
  // checked first.
  EXPECT_EQ(task_done("nope", "bad", far_out).error(), invalid("time out of range")) << "before the store";
  // An instant of 0 is in range, so the closed store is the next thing found, still ahead of the
  // bad id and day.
  EXPECT_EQ(task_done("nope", "bad", 0).error(), not_open);
  const std::int64_t now = ms("2024-05-10T12:00:00");
  // The clock is fixed so that a completion stamped with the present time can be compared exactly.
  core().fix_clock(now);
  open();
  std::string list = new_list();
  struct Case {
    const char *what;
    std::optional<std::string> day;
    std::optional<std::int64_t> at;
    std::int64_t completed_at;
  };
  // The expected stamp is the earlier of the given instant and now, 12:00. An hour ahead is
  // stamped 12:00, an hour before stays 11:00, and no instant at all means now.
  const Case cases[] = {
      {"no instant", std::nullopt, std::nullopt, now},
      {"an instant ahead of now", std::nullopt, now + 3'600'000, now},
      {"an instant before now", std::nullopt, now - 3'600'000, now - 3'600'000},
      {"a day on a one-off task", "2024-05-10", std::nullopt, now},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new task for each case, since completing one changes the state the next case would start
    // from.
    TaskDto once = task(list, c.what, {.due = on("2024-05-10")});
    ASSERT_TRUE(task_done(once.id, c.day, c.at).ok());
    TaskDto read = core().call<fn::get_task>({.task_id = once.id}).value();
    EXPECT_TRUE(read.done);
    EXPECT_EQ(read.completedAt, c.completed_at);
  }
  // The series starts on 10 May and the occurrence of the 12th is completed. The stored bound is
  // the 13th, so it is exclusive: it names the first day that is not covered.
  TaskDto daily = task(list, "Daily", {.due = on("2024-05-10"), .rrule = "FREQ=DAILY"});
  ASSERT_TRUE(task_done(daily.id, "2024-05-12", now).ok());
  EXPECT_EQ(core().call<fn::get_task>({.task_id = daily.id}).value().completedUntil, "2024-05-13")
      << "that occurrence and those before it";

  // With the store open, the remaining checks show in their order: first the id, then the day, and
  // last whether the task exists.
  EXPECT_EQ(task_done("nope", std::nullopt, std::nullopt).error(), invalid("malformed id"));
  EXPECT_EQ(task_done(daily.id, "12 May", std::nullopt).error(), invalid("malformed date"));
  EXPECT_EQ(task_done(unknown_id, std::nullopt, std::nullopt).error(), not_found);
}

TEST_F(Reminders, AHabitMarkThatALaterUnmarkOutranksIsNotASuccess) {
  const std::string day = "2024-05-09";
  // Filled inside in_process, because the mark sent later has to be placed before or after this
  // change.
  std::uint64_t unmarked_at = 0;
  in_process([&](Store &store) {
    ASSERT_TRUE(store::save_habit(store, Habit{.id = id_of(read_id), .name = "Read", .weekly_goal = 7}));
    // Two different starting points: 8 May is done, while 9 May has an explicit unmark with its
    // own stamp. A day never touched would have nothing for an older mark to lose against.
    ASSERT_TRUE(store::set_habit_day(store, id_of(read_id), habit::done_field(date("2024-05-08")), true));
    ASSERT_TRUE(store::set_habit_day(store, id_of(read_id), habit::done_field(date(day)), false));
    // Read right after the unmark, so the store's last stamp belongs to that write. Moving another
    // write in between would break the comparison below.
    unmarked_at = store.last_hlc().value().ms;
  });
  // The three error checks go through the order day, store, id, correcting one input or opening
  // the store at each step.
  EXPECT_EQ(habit_done("nope", "9 May", 0).error(), invalid("malformed date")) << "before the store";
  EXPECT_EQ(habit_done("nope", day, 0).error(), not_open);
  open();
  EXPECT_EQ(habit_done("nope", day, 0).error(), invalid("malformed id"));
  EXPECT_EQ(habit_done(unknown_id, day, 0).error(), not_found);

  // One hour before the unmark, so a mark made at this instant is the older change and must lose.
  const auto older = static_cast<std::int64_t>(unmarked_at) - 3'600'000;
  // notFound, so that the interface drops the queued mark rather than retrying it for ever.
  EXPECT_EQ(habit_done(read_id, day, older).error(),
            FfiError::of(ErrorCode::notFound, "the day was changed after this mark"));
  EXPECT_EQ(stale_habits({read_id}, {day}).value(), std::vector<bool>{false}) << "still not done";
  // The mark is as old as the refused one, and older than the stored change, yet it succeeds
  // because the day already has the value it asks for.
  EXPECT_TRUE(habit_done(read_id, "2024-05-08", older).ok()) << "a day already done stands done";

  // The same instant that is out of range for a task is accepted here, since a habit mark gets no
  // range check. It lies after the unmark and therefore wins.
  ASSERT_TRUE(habit_done(read_id, day, far_out).ok()) << "a mark from after the unmark";
  EXPECT_EQ(stale_habits({read_id}, {day}).value(), std::vector<bool>{true});

  // A day with no earlier change, so even the lowest possible stamp takes effect and can be read
  // back below.
  ASSERT_TRUE(habit_done(read_id, "2024-05-07", -5).ok());
  close();
  in_process([](Store &store) {
    auto habits = store::habit_day_stamps(store);
    ASSERT_TRUE(habits);
    ASSERT_EQ(habits->size(), 1u);
    // Optional rather than a plain number starting at 0: if the day were missing, the value would
    // stay empty and the comparison with 0 would fail instead of passing by accident.
    std::optional<std::uint64_t> stamped;
    for (const habit::DayStamp &d : habits->front().days) {
      if (d.day == date("2024-05-07")) stamped = d.stamp.ms;
    }
    EXPECT_EQ(stamped, 0u) << "a negative instant counts as 0";
  });
}

using Snoozing = Dated;

// Each choice's end, seen as the first reminder of a snoozed task.
TEST_F(Snoozing, EndsAtTheChoicesTimeInTheGivenZone) {
  // Here the store comes before both the instant and the id, unlike snooze_task, which checks its
  // instant first.
  EXPECT_EQ(
      core()
          .call<fn::snooze_task_to>({.task_id = "nope", .choice = SnoozeChoice::hour, .now_ms = far_out, .zone = {}})
          .error(),
      not_open);
  // Tokyo becomes the device's zone, which the cases with no zone or an unknown one fall back to.
  // It differs from Berlin, so a wrong choice of zone shows in the result.
  open("Asia/Tokyo");
  std::string list = new_list();
  // Due on 30 June, after the snooze ends in the cases below, so the snooze's end is the first
  // reminder found.
  TaskDto snoozed = task(list, "Call back", {.due = on("2024-06-30"), .reminders = std::vector<std::int32_t>{0}});
  struct Case {
    const char *what;
    SnoozeChoice choice;
    std::int64_t now;
    std::optional<std::string> zone;
    std::int64_t end;
  };
  const std::int64_t wednesday = 1715156120000;  // 2024-05-08 10:15:20 in Berlin, 17:15:20 in Tokyo
  // "Tonight" means 18:00, but at 18:00 exactly it becomes an hour later, 19:00. "Tomorrow" and
  // "next week" mean 09:00 in the zone used, next week being the coming Monday: 13 May both from
  // Monday 6 May and from Sunday 12 May. From Wednesday, 09:00 tomorrow is 07:00 UTC in Berlin and
  // 00:00 UTC in Tokyo.
  const Case cases[] = {
      {"tonight, half a minute before six", SnoozeChoice::tonight, 1715183970000, "Europe/Berlin", 1715184000000},
      {"tonight at six", SnoozeChoice::tonight, 1715184000000, "Europe/Berlin", 1715184000000 + 3'600'000},
      {"an hour", SnoozeChoice::hour, wednesday, "Europe/Berlin", wednesday + 3'600'000},
      {"tomorrow", SnoozeChoice::tomorrow, wednesday, "Europe/Berlin", 1715238000000},
      {"next week from a Monday", SnoozeChoice::nextWeek, 1714982400000, "Europe/Berlin", 1715583600000},
      {"next week from a Sunday", SnoozeChoice::nextWeek, 1715500800000, "Europe/Berlin", 1715583600000},
      // Athens went from 09:00 straight to 10:00 on 1 April 1979: 09:00 is read as 10:00.
      {"tomorrow into a gap at nine", SnoozeChoice::tomorrow, 291715200000, "Europe/Athens", 291798000000},
      {"tomorrow, no zone: the device's", SnoozeChoice::tomorrow, wednesday, std::nullopt, 1715212800000},
      {"tomorrow, an unknown zone: the device's", SnoozeChoice::tomorrow, wednesday, "Mars/Base", 1715212800000},
  };
  // All cases snooze the same task, so each also shows that a new snooze replaces the last. Had
  // the one-hour end from Wednesday survived, it would be found before the end of the "tomorrow"
  // case.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto done =
        core().call<fn::snooze_task_to>({.task_id = snoozed.id, .choice = c.choice, .now_ms = c.now, .zone = c.zone});
    ASSERT_TRUE(done.ok()) << done.describe();
    // The limit of 1 picks the earliest reminder from that case's now. It has no occurrence date,
    // since it comes from the snooze and not from an occurrence.
    EXPECT_EQ(reminders(c.now, 1).value(),
              (std::vector<ReminderDto>{task_reminder(snoozed.id, "Call back", c.end, std::nullopt)}));
  }

  auto snooze_to = [&](std::string id, std::int64_t now) {
    return core()
        .call<fn::snooze_task_to>({.task_id = std::move(id), .choice = SnoozeChoice::hour, .now_ms = now, .zone = {}})
        .error();
  };
  // With the store open, the instant is the next check and is reported ahead of the malformed id.
  EXPECT_EQ(snooze_to("nope", far_out), invalid("time out of range"));
  EXPECT_EQ(snooze_to("nope", 32503680000000), invalid("snooze time out of range"))  // 3000-01-01
      << "a date the calendar holds, beyond the instants computed with";
  // Both the id and the existence of the task are checked only once the time is acceptable, as
  // these last two lines show.
  EXPECT_EQ(snooze_to("nope", wednesday), invalid("malformed id"));
  EXPECT_EQ(snooze_to(unknown_id, wednesday), not_found);
}

TEST_F(Snoozing, ToAnInstantStoresItAsGiven) {
  auto snooze = [](std::string id, std::int64_t until) {
    return core().call<fn::snooze_task>({.task_id = std::move(id), .until_ms = until});
  };
  // The instant is checked before the store, and the next line, with an instant in range, reaches
  // the closed store.
  EXPECT_EQ(snooze("nope", far_out).error(), invalid("time out of range")) << "before the store";
  EXPECT_EQ(snooze("nope", 0).error(), not_open);
  open();
  std::string list = new_list();
  TaskDto past = task(list, "Past", {.due = on("2024-06-30")});
  TaskDto far = task(list, "Far", {.due = on("2024-06-30")});
  EXPECT_EQ(snooze("nope", 0).error(), invalid("malformed id"));
  EXPECT_EQ(snooze(unknown_id, 0).error(), not_found);
  // One second after the start of 1970: an end that is long past is accepted and stored, not
  // refused or raised to now.
  ASSERT_TRUE(snooze(past.id, 1000).ok());
  // The last second of the year 9999 in UTC, 23:59:59 on 31 December.
  const std::int64_t year_9999 = 253402300799000;
  ASSERT_TRUE(snooze(far.id, year_9999).ok()) << "every four-digit year is held";
  close();
  // Read directly from storage, because the value that was stored is what matters here, not the
  // reminder that follows from it.
  in_process([&](Store &store) {
    EXPECT_EQ(store::task(store, id_of(past.id)).value().snoozed_until, 1000);
    EXPECT_EQ(store::task(store, id_of(far.id)).value().snoozed_until, year_9999);
  });
}

TEST_F(Snoozing, TheSnoozedDueOfEachChoice) {
  // This call takes no task and no instant: it works out a due from the choice, the old due and
  // the zone, with the present time coming from the core's clock.
  auto due = [](SnoozeChoice choice, std::optional<DueDto> old, std::optional<std::string> zone) {
    return core().call<fn::snoozed_due>({.choice = choice, .due = std::move(old), .zone = std::move(zone)});
  };
  const std::string berlin = "Europe/Berlin";
  struct Case {
    const char *what;
    std::int64_t now;
    SnoozeChoice choice;
    std::optional<DueDto> old;
    DueDto expected;
  };
  // An hour on is rounded up to a whole minute: 10:15:20 gives 11:15:20 and so 11:16, while
  // 10:15:00 gives exactly 11:15. "Hour" and "tonight" produce a time in the given zone, and the
  // hour case drops the old all-day date. "Tomorrow" keeps the old time and its own zone, New York
  // here, and stays all day when there was no time.
  const Case cases[] = {
      {"an hour from 10:15:20", 1715156120000, SnoozeChoice::hour, on("2024-01-01"), at("2024-05-08", "11:16", berlin)},
      {"an hour from 10:15:00", 1715156100000, SnoozeChoice::hour, std::nullopt, at("2024-05-08", "11:15", berlin)},
      {"tonight", 1715183970000, SnoozeChoice::tonight, std::nullopt, at("2024-05-08", "18:00", berlin)},
      {"tomorrow keeps a time and its zone", 1715156120000, SnoozeChoice::tomorrow,
       at("2024-05-01", "14:30", "America/New_York"), at("2024-05-09", "14:30", "America/New_York")},
      {"tomorrow, all day", 1715156120000, SnoozeChoice::tomorrow, on("2024-05-01"), on("2024-05-09")},
      {"tomorrow, no due", 1715156120000, SnoozeChoice::tomorrow, std::nullopt, on("2024-05-09")},
      {"next week from a Monday", 1714982400000, SnoozeChoice::nextWeek, std::nullopt, on("2024-05-13")},
  };
  // A known zone needs no store.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Fixed anew for each case, as the clock is the only way to tell this call what now is.
    core().fix_clock(c.now);
    EXPECT_EQ(due(c.choice, c.old, berlin).value(), c.expected);
  }
  // Without a zone the device's is needed, and that comes with the open store. An unknown zone, in
  // the next line, falls back in the same way and so fails in the same way.
  EXPECT_EQ(due(SnoozeChoice::hour, std::nullopt, std::nullopt).error(), not_open);
  EXPECT_EQ(due(SnoozeChoice::hour, std::nullopt, "Mars/Base").error(), not_open);
  open("Asia/Tokyo");
  core().fix_clock(1715156120000);  // 17:15:20 in Tokyo
  // Now that the store is open, the unknown zone gives way to Tokyo: 17:15:20 plus an hour is
  // 18:15:20, rounded up to 18:16, and the due carries the zone actually used.
  EXPECT_EQ(due(SnoozeChoice::hour, std::nullopt, "Mars/Base").value(), at("2024-05-08", "18:16", "Asia/Tokyo"));
  // The old due must be readable even for the hour choice, whose result does not use it.
  EXPECT_EQ(due(SnoozeChoice::hour, on("8 May"), berlin).error(), invalid("malformed date"));
}

}  // namespace
}  // namespace gornbrim::testing
