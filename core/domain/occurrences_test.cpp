/*
 * Checks occurrences and reminders by turning them into short texts and comparing those, so a
 * failure shows the dates themselves. One test replays a file of expected results across zones and
 * offset changes; the others take a rule each: the due as first occurrence, the tasks that yield
 * nothing, the cap, errors passing through, repeated instants, snoozes, the ends of the time
 * range, and whether a fired reminder still stands. Times passed as text are UTC unless they are a
 * task's due.
 */
#include "core/domain/occurrences.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"
#include "tests/support/time_text.h"

namespace gornbrim {
namespace {

using namespace std::chrono;
using testing::all_day;
using testing::date;
using testing::instant;
using testing::split;
using testing::timed;
using testing::utc_text;

// Dereferences without a check, so name must be a zone that find knows. The unknown zone used
// further down goes into a due instead, never through here.
const zones::Zone &zone(std::string_view name) { return *zones::find(name); }
const zones::Zone &utc = zones::utc();

Task task_with(Due due, std::optional<std::string> rule = std::nullopt, Offsets offsets = {}) {
  Task t;
  t.title = "Water the plants";
  t.due = std::move(due);
  t.rrule = std::move(rule);
  t.reminders = std::move(offsets);
  return t;
}

// A timed occurrence shows its local time and its UTC instant, as in
// 2026-03-02T09:00:00=2026-03-02T02:00:00, so a wrong zone offset is visible; an all-day one is
// just its date.
std::string text_of(const Occurrence &o) {
  if (const auto *timed = std::get_if<TimedOccurrence>(&o)) return format_local(timed->local) + "=" + utc_text(timed->at);
  return format_date(std::get<Date>(o));
}

std::string text_of(const std::vector<Occurrence> &list) {
  std::string out;
  for (const Occurrence &o : list) out += (out.empty() ? "" : " ") + text_of(o);
  return out;
}

// Each reminder reads as instant@occurrence date, with - in place of the date for a snooze's end.
std::string text_of(const std::vector<Reminder> &list) {
  std::string out;
  for (const Reminder &r : list) {
    out += (out.empty() ? "" : " ") + utc_text(r.at) + "@" + (r.occurrence ? format_date(*r.occurrence) : "-");
  }
  return out;
}

// An error becomes text too, so one string comparison covers both outcomes and an unexpected error
// shows its message.
std::string occurrences_text(const Task &t, std::string_view from, std::string_view to, const zones::Zone &device) {
  auto got = recurrence::occurrences(t, instant(from), instant(to), device);
  return got ? text_of(*got) : "error: " + std::string(message(got.error()));
}

// The default of 540 minutes makes all-day occurrences remind at 09:00 on the device's clock.
std::string reminders_text(const Task &t, std::string_view from, const zones::Zone &device = utc,
                           std::uint16_t all_day_minutes = 540) {
  auto got = recurrence::reminders(t, instant(from), all_day_minutes, device);
  return got ? text_of(*got) : "error: " + std::string(message(got.error()));
}

// Dues and device zones on both sides of offset changes, as python-dateutil and zoneinfo see
// them (testdata/occurrences_oracle.py).
TEST(Occurrences, OccurrencesAndRemindersMatchDateutil) {
  std::ifstream in(testing::source_path("core/domain/testdata/occurrences_oracle.txt"));
  ASSERT_TRUE(in) << "missing oracle data";
  std::string line;
  int ranges = 0, reminder_lists = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    SCOPED_TRACE(line.substr(0, 140));
    // Both kinds of line share the first six fields: kind, due zone or - for all-day, due, rule,
    // completed_until and device zone. An O line goes on with from, to and the wanted occurrences;
    // the other kind with offsets, all-day minutes, snooze, from and the wanted reminders.
    auto f = split(line, '|');
    ASSERT_GE(f.size(), 8u);
    Task t = task_with(f[1] == "-" ? all_day(f[2]) : timed(f[2], f[1]));
    if (f[3] != "-") t.rrule = f[3];
    if (f[4] != "-") t.completed_until = date(f[4]);
    const zones::Zone &device = zone(f[5]);
    if (f[0] == "O") {
      // A line without the last field expects an empty list.
      EXPECT_EQ(occurrences_text(t, f[6], f[7], device), f.size() > 8 ? f[8] : "");
      ++ranges;
    } else {
      ASSERT_GE(f.size(), 10u);
      for (const std::string &m : split(f[6], ',')) t.reminders.push_back(std::stoi(m));
      if (f[8] != "-") t.snoozed_until = to_unix_ms(instant(f[8]));
      auto minutes = static_cast<std::uint16_t>(std::stoi(f[7]));
      EXPECT_EQ(reminders_text(t, f[9], device, minutes), f.size() > 10 ? f[10] : "");
      ++reminder_lists;
    }
  }
  // Without these minimum counts a truncated data file, or one of comments alone, would pass with
  // nothing compared.
  EXPECT_GE(ranges, 15);
  EXPECT_GE(reminder_lists, 8);
}

// RFC 5545 counts the due (DTSTART) as the first occurrence, also where the rule would not
// produce it: a user who sets the due and the repeat apart keeps the due's day.
TEST(Occurrences, TheDueIsTheFirstOccurrenceEvenWhereTheRuleSkipsIt) {
  struct Case {
    std::string_view rule;
    std::string_view want;
  };
  // 10 March 2026 is a Tuesday, so the Monday rules do not produce the due themselves. It still
  // uses up one of COUNT, which leaves a single Monday for COUNT=2, and it stays even when UNTIL
  // lies before it.
  for (const Case &c : std::initializer_list<Case>{
           {"FREQ=WEEKLY;BYDAY=MO", "2026-03-10 2026-03-16 2026-03-23 2026-03-30"},
           {"FREQ=WEEKLY;BYDAY=MO;COUNT=2", "2026-03-10 2026-03-16"},
           {"FREQ=WEEKLY;BYDAY=MO;COUNT=1", "2026-03-10"},
           {"FREQ=WEEKLY;BYDAY=MO;UNTIL=20260301", "2026-03-10"},
           {"FREQ=WEEKLY;BYDAY=MO;UNTIL=20260316", "2026-03-10 2026-03-16"},
           {"FREQ=WEEKLY;BYDAY=TU;COUNT=2", "2026-03-10 2026-03-17"},  // on its rule: listed once
       }) {
    SCOPED_TRACE(c.rule);
    Task tuesday = task_with(all_day("2026-03-10"), std::string(c.rule), {0});
    EXPECT_EQ(occurrences_text(tuesday, "2026-03-09T00:00:00", "2026-04-01T00:00:00", utc), c.want);
    // A range of just the due's day must find it as well, so it cannot depend on a neighbouring
    // occurrence being in range.
    EXPECT_EQ(occurrences_text(tuesday, "2026-03-10T00:00:00", "2026-03-11T00:00:00", utc), "2026-03-10");
    // Its reminder fires and still stands when it has fired.
    EXPECT_TRUE(reminders_text(tuesday, "2026-03-09T00:00:00").starts_with("2026-03-10T09:00:00@2026-03-10"));
    EXPECT_TRUE(
        recurrence::is_current_reminder(tuesday, instant("2026-03-10T09:00:00"), date("2026-03-10"), 540, utc).value());
  }
}

TEST(Occurrences, NoneWithoutADueForADeletedOrCompletedTaskOrAnEmptyRange) {
  Task daily = task_with(all_day("2026-03-02"), "FREQ=DAILY", {0});
  Task undated = daily;
  undated.due.reset();
  Task deleted = daily;
  deleted.deleted = true;
  // The offsets and the snooze would both give reminders if the task were open, so an empty result
  // can only come from its completion.
  Task done_once = task_with(timed("2026-03-05T09:00:00", "Europe/Berlin"), std::nullopt, {0, -60});
  done_once.completed_at = 1'772'000'000'000;
  done_once.snoozed_until = to_unix_ms(instant("2026-03-04T12:00:00"));
  for (const Task *t : {&undated, &deleted, &done_once}) {
    EXPECT_EQ(occurrences_text(*t, "2026-03-01T00:00:00", "2026-04-01T00:00:00", utc), "");
    EXPECT_EQ(reminders_text(*t, "2026-03-01T00:00:00"), "") << "even when snoozed";
  }
  // An empty range and a reversed one give no result and no error, while a single second of the
  // day is enough to find its all-day occurrence.
  EXPECT_EQ(occurrences_text(daily, "2026-03-05T00:00:00", "2026-03-05T00:00:00", utc), "");
  EXPECT_EQ(occurrences_text(daily, "2026-03-05T00:00:00", "2026-03-04T00:00:00", utc), "");
  EXPECT_EQ(occurrences_text(daily, "2026-03-05T00:00:00", "2026-03-05T00:00:01", utc), "2026-03-05");
}

TEST(Occurrences, AnExpansionContributesOnlyItsFirst1000) {
  // A rule by the minute passes the cap within the first day: the 1000th result comes 999 minutes,
  // or 16 hours 39 minutes, after 09:00, at 01:39 the next day. In UTC that is 18:39, seven hours
  // earlier.
  Task t = task_with(timed("2026-03-02T09:00:00", "Asia/Ho_Chi_Minh"), "FREQ=MINUTELY");
  auto got = recurrence::occurrences(t, instant("2026-03-01T00:00:00"), instant("2026-03-04T00:00:00"), utc);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1000u);
  EXPECT_EQ(text_of(got->front()), "2026-03-02T09:00:00=2026-03-02T02:00:00");
  EXPECT_EQ(text_of(got->back()), "2026-03-03T01:39:00=2026-03-02T18:39:00");
}

TEST(Occurrences, RuleAndZoneErrorsPassThrough) {
  struct Case {
    Task task;
    RecurrenceError error;
  };
  // The unknown zone appears with and without a rule because the two cases are expanded by
  // different calls, and either error has to come through.
  const Case cases[] = {
      {task_with(timed("2026-03-02T09:00:00", "Mars/Olympus"), "FREQ=DAILY", {0}), RecurrenceError::UnknownZone},
      {task_with(timed("2026-03-02T09:00:00", "Mars/Olympus"), std::nullopt, {0}), RecurrenceError::UnknownZone},
      {task_with(all_day("2026-03-02"), "FREQ=DAILY;INTERVAL=0", {0}), RecurrenceError::InvalidRule},
      {task_with(all_day("2026-03-02"), "RRULE:FREQ=DAILY", {0}), RecurrenceError::InvalidRule},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.task.rrule.value_or("no rule"));
    auto occurrences = recurrence::occurrences(c.task, instant("2026-03-01T00:00:00"), instant("2026-03-09T00:00:00"), utc);
    ASSERT_FALSE(occurrences);
    EXPECT_EQ(occurrences.error(), c.error);
    // The offset 0 in each task matters here: with no offsets the reminder list is returned empty
    // before the rule or the zone is looked at.
    auto reminders = recurrence::reminders(c.task, instant("2026-03-01T00:00:00"), 540, utc);
    ASSERT_FALSE(reminders);
    EXPECT_EQ(reminders.error(), c.error);
    auto current = recurrence::is_current_reminder(c.task, instant("2026-03-02T00:00:00"), date("2026-03-02"), 540, utc);
    ASSERT_FALSE(current);
    EXPECT_EQ(current.error(), c.error);
  }
}

TEST(Reminders, CoincidingOffsetsFireOnceForTheEarlierOccurrence) {
  // The offset of -1440 makes each occurrence remind at the moment the one before it is due, so
  // the 14 days hold 28 candidates for 14 instants.
  Task t = task_with(timed("2026-03-02T09:00:00", "Asia/Ho_Chi_Minh"), "FREQ=DAILY", {0, -1440});
  auto got = recurrence::reminders(t, instant("2026-03-10T00:00:00"), 540, utc);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 14u) << text_of(*got);
  for (std::size_t i = 0; i < got->size(); ++i) {
    Date day = *add_days(date("2026-03-10"), static_cast<long long>(i));
    // Of the two occurrences that share an instant, the one on that day is earlier than the one a
    // day later, and so it is the one kept.
    EXPECT_EQ((*got)[i].occurrence, day);
    EXPECT_EQ(utc_text((*got)[i].at), format_date(day) + "T02:00:00");
  }
}

TEST(Reminders, ASnoozeEndGoesFirstAndReplacesWhatFiresBeforeIt) {
  // Reminders at S - 10 minutes and S + 1 day.
  Task t = task_with(timed("2026-03-11T09:10:00", "Europe/Berlin"), std::nullopt, {-1450, 0});
  // The due, 09:10 in Berlin, is 08:10 UTC, so the offset of -1450 fires on 10 March at 08:00. The
  // snooze ends ten minutes after that and replaces it, while the reminder on 11 March stays.
  t.snoozed_until = to_unix_ms(instant("2026-03-10T08:10:00"));
  EXPECT_EQ(reminders_text(t, "2026-03-09T00:00:00"), "2026-03-10T08:10:00@- 2026-03-11T08:10:00@2026-03-11");
  auto raw = recurrence::raw_reminders(t, instant("2026-03-09T00:00:00"), 540, utc);
  ASSERT_TRUE(raw);
  EXPECT_EQ(text_of(*raw), "2026-03-10T08:00:00@2026-03-11 2026-03-11T08:10:00@2026-03-11");
  auto instants = recurrence::reminder_instants(t, instant("2026-03-09T00:00:00"), 540, utc);
  ASSERT_TRUE(instants);
  EXPECT_EQ(*instants, (std::vector<Instant>{instant("2026-03-10T08:00:00"), instant("2026-03-11T08:10:00")}));

  // A snooze end outside [from, from + 14 days) is not applied, nor one that is no instant.
  for (std::int64_t ms : {to_unix_ms(instant("2026-03-08T23:59:59")), to_unix_ms(instant("2026-03-23T00:00:00")),
                          std::numeric_limits<std::int64_t>::max()}) {
    // The three values are a second before the window, exactly at its end, which is already
    // outside, and a number too large for an instant. Each must leave the list as it was without
    // the snooze.
    t.snoozed_until = ms;
    EXPECT_EQ(reminders_text(t, "2026-03-09T00:00:00"), text_of(*raw));
  }
  // The last second of the window still counts. Both ordinary reminders fall before it and are
  // dropped, so the snooze's end stands alone.
  t.snoozed_until = to_unix_ms(instant("2026-03-22T23:59:59"));
  EXPECT_EQ(reminders_text(t, "2026-03-09T00:00:00"), "2026-03-22T23:59:59@-");

  // A snoozed task without offsets still reminds once, at the snooze end.
  Task quiet = task_with(all_day("2026-03-12"));
  quiet.snoozed_until = to_unix_ms(instant("2026-03-10T08:00:00"));
  EXPECT_EQ(reminders_text(quiet, "2026-03-09T00:00:00"), "2026-03-10T08:00:00@-");
  // With no offsets the list is empty from the start, so this shows that reminders itself looks at
  // deleted before it adds the snooze.
  quiet.deleted = true;
  EXPECT_EQ(reminders_text(quiet, "2026-03-09T00:00:00"), "");
}

TEST(Reminders, AnAllDayReminderTimeThatCannotBeReadFailsTheCall) {
  Task t = task_with(all_day("2262-03-01"), std::nullopt, {0});
  EXPECT_EQ(reminders_text(t, "2262-02-28T00:00:00", utc, 540), "2262-03-01T09:00:00@2262-03-01");
  // 65535 minutes after midnight lies past the last instant.
  EXPECT_EQ(reminders_text(t, "2262-02-28T00:00:00", utc, 65535), "error: date is outside the supported range");
  // Offsets beyond the instant range are simply not in the window.
  t.reminders = {std::numeric_limits<std::int32_t>::min(), 0};
  // The smallest 32-bit offset reaches back more than 4000 years. Its search end is held at the
  // last instant and its reminder is skipped, and the offset 0 beside it still fires.
  EXPECT_EQ(reminders_text(t, "2262-02-28T00:00:00", utc, 540), "2262-03-01T09:00:00@2262-03-01");
}

TEST(Reminders, IsCurrentWhenTheRemindersFromThatInstantHoldIt) {
  Task plain = task_with(timed("2026-03-02T09:00:00", "Etc/UTC"), "FREQ=DAILY", {0});
  // Occurrences on 2 to 4 March are done, so the first reminder that can stand is the one on 5
  // March.
  plain.completed_until = date("2026-03-05");
  Task snoozed = plain;
  // This snooze ends after the 09:00 reminders of 5 and 6 March, so the snoozed copy loses both
  // and begins at noon on the 6th.
  snoozed.snoozed_until = to_unix_ms(instant("2026-03-06T12:00:00"));
  struct Case {
    std::string_view at;
    std::optional<Date> occurrence;
    bool plain;
    bool snoozed;
  };
  // One second past the snooze's end, the snooze lies before the window and is no longer applied.
  // On 7 March a reminder does fire at the time asked about, but it has an occurrence, so asking
  // without one gives false.
  const Case cases[] = {
      {"2026-03-05T09:00:00", date("2026-03-05"), true, false},  // before the snooze end
      {"2026-03-05T09:00:00", date("2026-03-06"), false, false},  // another occurrence's time
      {"2026-03-04T09:00:00", date("2026-03-04"), false, false},  // done
      {"2026-03-07T09:00:00", date("2026-03-07"), true, true},
      {"2026-03-06T12:00:00", std::nullopt, false, true},  // the snooze end
      {"2026-03-06T12:00:01", std::nullopt, false, false},
      {"2026-03-07T09:00:00", std::nullopt, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.at) + (c.occurrence ? " with occurrence" : " without"));
    auto got = recurrence::is_current_reminder(plain, instant(c.at), c.occurrence, 540, utc);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.plain);
    // The same question for the snoozed copy; the two tasks differ only in snoozed_until, so a
    // different answer comes from the snooze alone.
    got = recurrence::is_current_reminder(snoozed, instant(c.at), c.occurrence, 540, utc);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.snoozed);
  }
}

}  // namespace
}  // namespace gornbrim
