// Module app's dated views through the testing library: calendar occurrences, the upcoming
// view and the overdue list.
#include <fstream>
#include <string>
#include <vector>

#include "core/bridge/api/dated_fixture.h"

namespace gornbrim::testing {
namespace {

using bridge::DeadlineDto;
using bridge::OccurrenceDto;
using bridge::UpcomingSectionDto;

// These three wrappers keep the reply whole, so a test can look at either its value or its error.
Reply<std::vector<OccurrenceDto>> occurrences(std::string first, std::string last) {
  return core().call<fn::get_occurrences>({.first_day = std::move(first), .last_day = std::move(last)});
}
Reply<std::vector<UpcomingSectionDto>> upcoming(std::string today) {
  return core().call<fn::get_upcoming>({.today = std::move(today)});
}
Reply<std::vector<TaskDto>> overdue(std::string today) {
  return core().call<fn::get_overdue>({.today = std::move(today)});
}

// "title date/own date/ms or -", one per occurrence, with a trailing "done" for done ones.
std::vector<std::string> shown(const std::vector<OccurrenceDto> &list) {
  std::vector<std::string> out;
  for (const OccurrenceDto &o : list) {
    out.push_back(o.title + " " + o.date + "/" + o.occurrenceDate + "/" + (o.at ? std::to_string(*o.at) : "-") +
                  (o.done ? " done" : ""));
  }
  return out;
}

// "title deadline own-date", with "-" for a deadline that belongs to no occurrence, as with a
// one-off task.
std::vector<std::string> deadlines(const std::vector<DeadlineDto> &list) {
  std::vector<std::string> out;
  for (const DeadlineDto &d : list) out.push_back(d.title + " " + d.deadline + " " + d.occurrenceDate.value_or("-"));
  return out;
}

std::vector<std::string> titles(const std::vector<TaskDto> &tasks) {
  std::vector<std::string> out;
  for (const TaskDto &t : tasks) out.push_back(t.title);
  return out;
}

using Occurrences = Dated;

TEST_F(Occurrences, CheckTheirArgumentsInOrder) {
  // Dates and the range come before the store; get_overdue borrows the store first.
  EXPECT_EQ(occurrences("2024-5-01", "2024-05-01").error(), invalid("malformed date"));
  // The first date is good here, so the error can only come from the second.
  EXPECT_EQ(occurrences("2024-05-01", "May 2").error(), invalid("malformed date"));
  EXPECT_EQ(occurrences("2024-05-01", "2024-04-30").error(), invalid("date range must be 0 to 400 days"));
  // A sound range gets as far as the store, which shows that the three errors before it were
  // raised earlier.
  EXPECT_EQ(occurrences("2024-05-01", "2024-05-01").error(), not_open);
  EXPECT_EQ(upcoming("tomorrow").error(), invalid("malformed date"));
  EXPECT_EQ(upcoming("2024-05-01").error(), not_open);
  // The text is as malformed as the one given to upcoming, yet the closed store is what gets
  // reported.
  EXPECT_EQ(overdue("yesterday").error(), not_open);

  open();
  struct Case {
    const char *first, *last;
    bool accepted;
  };
  // Both sides of each limit: 2025-02-04 lies 366 + 34 = 400 days after 2024-01-01 and is taken,
  // 2025-02-05 is refused; a single day is taken, a range running backwards by one day is refused.
  for (const Case &c : {Case{"2024-01-01", "2024-01-01", true}, Case{"2024-01-01", "2025-02-04", true},
                        Case{"2024-01-01", "2025-02-05", false}, Case{"2024-01-02", "2024-01-01", false}}) {
    auto reply = occurrences(c.first, c.last);
    EXPECT_EQ(reply.ok(), c.accepted) << c.first << " to " << c.last << ": " << reply.describe();
    if (!c.accepted) {
      EXPECT_EQ(reply.error(), invalid("date range must be 0 to 400 days"));
    }
  }
  // The same text as before the store was opened now reaches the date check.
  EXPECT_EQ(overdue("yesterday").error(), invalid("malformed date"));
}

TEST_F(Occurrences, ListDoneOnesTooByDayAllDayFirstThenByInstant) {
  open();
  std::string list = new_list();
  // Made first, so it also comes first among the all-day entries of 10 May, where creation order
  // shows through the stable sort.
  TaskDto repeating = task(list, "Stretch", {.due = on("2024-05-08"), .rrule = "FREQ=DAILY"});
  complete(repeating.id);
  complete(repeating.id);  // 8 and 9 May done
  TaskDto done = task(list, "Post", {.due = on("2024-05-10")});
  complete(done.id);
  // The later call is made before the earlier one, so the expected order can only come from
  // sorting by instant.
  task(list, "Late call", {.due = at("2024-05-10", "15:00", "UTC")});
  TaskDto early = task(list, "Early call",
                       {.starred = true, .priority = 2, .due = at("2024-05-10", "09:00", "UTC"), .estimateMin = 30});
  task(list, "Shop", {.due = on("2024-05-10")});
  task(list, "Undated");

  // The range starts on 9 May, so the done occurrence of 8 May is absent although the task is
  // listed. The two calls are six hours apart, 21600000 ms.
  auto listed = occurrences("2024-05-09", "2024-05-10").value();
  EXPECT_EQ(shown(listed), (std::vector<std::string>{
                               "Stretch 2024-05-09/2024-05-09/- done",
                               "Stretch 2024-05-10/2024-05-10/-",
                               "Post 2024-05-10/2024-05-10/- done",
                               "Shop 2024-05-10/2024-05-10/-",
                               "Early call 2024-05-10/2024-05-10/1715331600000",
                               "Late call 2024-05-10/2024-05-10/1715353200000",
                           }));
  ASSERT_EQ(listed.size(), 6u);
  // The whole record is compared once, since shown leaves out the ids, the star, the priority and
  // the estimate.
  EXPECT_EQ(listed[4], (OccurrenceDto{.taskId = early.id,
                                      .listId = list,
                                      .title = "Early call",
                                      .date = "2024-05-10",
                                      .occurrenceDate = "2024-05-10",
                                      .at = 1715331600000,
                                      .done = false,
                                      .starred = true,
                                      .priority = 2,
                                      .repeating = false,
                                      .estimateMin = 30}));
  EXPECT_TRUE(listed[0].repeating);
  // On the next day only the daily task is left; the one-off tasks don't spill over.
  EXPECT_EQ(shown(occurrences("2024-05-11", "2024-05-11").value()),
            (std::vector<std::string>{"Stretch 2024-05-11/2024-05-11/-"}));
}

// The testing library reads the zone files pinned for tests: a zone that every machine has but
// that is not pinned is unknown to it.
TEST_F(Occurrences, TheTestingLibraryKnowsThePinnedZonesOnly) {
  open("UTC");
  EXPECT_TRUE(core().call<fn::set_timezone>({.zone = "Asia/Ho_Chi_Minh"}).ok());
  // In the tz database this name is an alias of the one accepted above, so a library that read the
  // machine's own zones could well know it.
  EXPECT_EQ(core().call<fn::set_timezone>({.zone = "Asia/Saigon"}).error(), invalid("unknown timezone"));
}

TEST_F(Occurrences, ShowATimedOccurrenceOnTheDeviceZonesDayAndKeepItsOwnDate) {
  open("UTC");
  std::string list = new_list();
  // 00:30 two hours ahead of the device is 22:30 the evening before, on the device's clock.
  task(list, "Night flight", {.due = at("2024-05-11", "00:30", "Etc/GMT-2")});
  // The due's own date is 11 May, so the task is found only because the store is read beyond the
  // range on both sides.
  EXPECT_EQ(shown(occurrences("2024-05-10", "2024-05-10").value()),
            (std::vector<std::string>{"Night flight 2024-05-10/2024-05-11/1715380200000"}))
      << "read although due the day after the range";
  // The own date lies in this range but the instant doesn't, and the instant decides.
  EXPECT_TRUE(occurrences("2024-05-11", "2024-05-11").value().empty());

  // Nine hours ahead of UTC, 22:30 becomes 07:30 on 11 May. The instant and the own date stay,
  // only the calendar day moves.
  ASSERT_TRUE(core().call<fn::set_timezone>({.zone = "Asia/Tokyo"}).ok());
  EXPECT_EQ(shown(occurrences("2024-05-11", "2024-05-11").value()),
            (std::vector<std::string>{"Night flight 2024-05-11/2024-05-11/1715380200000"}));
}

// Occurrences of rules and zones across offset changes, as the calendar lists them, against
// dateutil and zoneinfo (testdata/make_calendar_days.py).
TEST_F(Occurrences, AgreeWithAnIndependentExpanderAcrossOffsetChanges) {
  open();
  std::string list = new_list();
  std::ifstream in(source_path("core/bridge/api/testdata/calendar_days.txt"));
  ASSERT_TRUE(in);
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    // Blank lines and those starting with # are not cases.
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = split(line, '|');
    // The fields in order: the due's zone or "-" for all day, the due, the rule or "-" for none,
    // the device zone, the first and last day asked for, and the expected entries.
    ASSERT_EQ(f.size(), 7u) << line;
    SCOPED_TRACE(line);
    ASSERT_TRUE(core().call<fn::set_timezone>({.zone = f[3]}).ok());
    // A timed due has its date in the first ten characters and hh:mm from the twelfth on; the
    // character between them is skipped.
    DueDto due = f[0] == "-" ? on(f[1]) : at(f[1].substr(0, 10), f[1].substr(11, 5), f[0]);
    TaskEditDto edit{.due = due};
    if (f[2] != "-") edit.rrule = f[2];
    TaskDto made = task(list, "T", edit);

    std::vector<std::string> expected;
    // The file holds each entry in the form of shown without the title, which is the same for
    // every case.
    for (const std::string &entry : split(f[6], ' ')) expected.push_back("T " + entry);
    EXPECT_EQ(shown(occurrences(f[4], f[5]).value()), expected);
    // All cases share one store, so a task left behind would turn up in the next case's list.
    remove(made.id);
    ++cases;
  }
  // Guards against a data file cut short, whose remaining lines would all pass.
  EXPECT_EQ(cases, 15);
}

using Upcoming = Dated;

// The month of today has a section only while days of it remain after the seven. From 15 January
// the days run to the 22nd, so January stays and there are four months; from 25 January they run
// to 1 February, so three are left.
TEST_F(Upcoming, HasSevenDaysThenThreeOrFourMonths) {
  open();
  struct Case {
    const char *today;
    std::vector<std::string> months;  // the month sections' dates
  };
  const Case cases[] = {
      {"2024-01-15", {"2024-01-01", "2024-02-01", "2024-03-01", "2024-04-01"}},
      {"2024-01-25", {"2024-02-01", "2024-03-01", "2024-04-01"}},
      // Tomorrow's day section and the first month section share their date text.
      {"2024-01-31", {"2024-02-01", "2024-03-01", "2024-04-01"}},
      {"2024-12-28", {"2025-01-01", "2025-02-01", "2025-03-01"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.today);
    std::vector<UpcomingSectionDto> sections = upcoming(c.today).value();
    ASSERT_EQ(sections.size(), 7 + c.months.size());
    // The first day section is tomorrow; today itself has none.
    Date day = add_days(date(c.today), 1).value();
    for (std::size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(sections[i].date, format_date(day));
      EXPECT_FALSE(sections[i].month);
      day = add_days(day, 1).value();
    }
    for (std::size_t i = 0; i < c.months.size(); ++i) {
      // A month section is dated the first of its month even when the day sections have already
      // taken part of that month.
      EXPECT_EQ(sections[7 + i].date, c.months[i]);
      EXPECT_TRUE(sections[7 + i].month);
      // The store has a list but no tasks, or none at all, and the sections still come back.
      EXPECT_TRUE(sections[7 + i].occurrences.empty());
      EXPECT_TRUE(sections[7 + i].deadlines.empty());
    }
  }
}

TEST_F(Upcoming, PlacesOpenOccurrencesAndTheDeadlinesOfEachOccurrence) {
  open();
  std::string list = new_list();
  std::string other = new_list("Work");
  // Weekly from Monday 29 January, each due three days on: that first one falls due tomorrow.
  task(list, "Mow", {.due = on("2024-01-29"), .rrule = "FREQ=WEEKLY", .deadline = "2024-02-01"});
  // Made before Apple report, so that only a sort by title can put it last.
  task(list, "Zebra report", {.deadline = "2024-02-01"});
  // This one is made before its namesake in the other list, and yet comes second below: with equal
  // titles the order read from the store decides, not the order of creation.
  task(other, "Same", {.deadline = "2024-02-03"});
  task(list, "Apple report", {.deadline = "2024-02-01"});
  task(list, "Same", {.due = on("2024-02-02"), .deadline = "2024-02-03"});
  // Both its due and its deadline fall on tomorrow, so once completed it must be missing from both
  // parts of that section.
  TaskDto finished = task(list, "Filed", {.due = on("2024-02-01"), .deadline = "2024-02-01"});
  complete(finished.id);
  // One day past the window, which ends on 30 April.
  task(list, "Far", {.deadline = "2024-05-01"});
  task(list, "Timed", {.due = at("2024-02-10", "08:00", "UTC")});

  std::vector<UpcomingSectionDto> sections = upcoming("2024-01-31").value();
  // Seven days, 1 to 7 February, then February, March and April.
  ASSERT_EQ(sections.size(), 10u);
  // Mow's occurrence of 29 January lies before the window, but its deadline three days later lies
  // inside it.
  EXPECT_EQ(
      deadlines(sections[0].deadlines),
      (std::vector<std::string>{"Apple report 2024-02-01 -", "Mow 2024-02-01 2024-01-29", "Zebra report 2024-02-01 -"}))
      << "by title; a done task has none";
  EXPECT_TRUE(sections[0].occurrences.empty()) << "the done task is left out";
  EXPECT_EQ(deadlines(sections[2].deadlines), (std::vector<std::string>{"Same 2024-02-03 -", "Same 2024-02-03 -"}));
  EXPECT_EQ(sections[2].deadlines[0].listId, list) << "equal titles keep list order";
  EXPECT_EQ(shown(sections[1].occurrences), (std::vector<std::string>{"Same 2024-02-02/2024-02-02/-"}));
  // The occurrence stands on 5 February while its deadline, the 8th, goes into the month section:
  // the two are placed independently.
  EXPECT_EQ(shown(sections[4].occurrences), (std::vector<std::string>{"Mow 2024-02-05/2024-02-05/-"}));

  // February from the 8th: Mow's deadlines of 5, 12, 19 and 26 February, its occurrences of
  // 12, 19 and 26 February and the timed task.
  EXPECT_EQ(sections[7].date, "2024-02-01");
  // The first seven days of February have sections of their own, so the month section begins with
  // the deadline of the 8th.
  EXPECT_EQ(deadlines(sections[7].deadlines),
            (std::vector<std::string>{"Mow 2024-02-08 2024-02-05", "Mow 2024-02-15 2024-02-12",
                                      "Mow 2024-02-22 2024-02-19", "Mow 2024-02-29 2024-02-26"}));
  EXPECT_EQ(shown(sections[7].occurrences),
            (std::vector<std::string>{"Timed 2024-02-10/2024-02-10/1707552000000", "Mow 2024-02-12/2024-02-12/-",
                                      "Mow 2024-02-19/2024-02-19/-", "Mow 2024-02-26/2024-02-26/-"}));
  // April ends the window: the deadline of 22 April's occurrence is the last one.
  EXPECT_EQ(deadlines(sections[9].deadlines).back(), "Mow 2024-04-25 2024-04-22");
  // This occurrence is inside the window, but its deadline, 2 May, is not, which is why the
  // deadlines above stop a week earlier.
  EXPECT_EQ(shown(sections[9].occurrences).back(), "Mow 2024-04-29/2024-04-29/-");
}

// A deadline centuries from its repeating due moves the occurrences it looks at beyond the
// instants the core computes with; none of them can lie there, and the view still answers.
TEST_F(Upcoming, ARepeatingTasksFarOffDeadlineLeavesTheViewWhole) {
  open();
  std::string list = new_list();
  // The deadline is some 900 years after the due, so its occurrences are sought around 1124; for
  // Backwards, 400 years before the due, around 2424. That tries both ends at which held_day_start
  // holds a date.
  task(list, "Typo", {.due = on("2024-01-29"), .rrule = "FREQ=WEEKLY", .deadline = "2924-02-01"});
  task(list, "Backwards", {.due = on("2024-01-29"), .rrule = "FREQ=WEEKLY", .deadline = "1624-02-01"});
  // An ordinary task beside the two, to show that they take nothing away from the others.
  task(list, "Near", {.due = on("2024-01-29"), .rrule = "FREQ=WEEKLY", .deadline = "2024-02-01"});
  auto reply = upcoming("2024-01-31");
  ASSERT_TRUE(reply.ok()) << reply.describe();
  std::vector<UpcomingSectionDto> sections = reply.value();
  ASSERT_EQ(sections.size(), 10u);
  // Neither far-off deadline comes near the window, so only Near has an entry.
  EXPECT_EQ(deadlines(sections[0].deadlines), (std::vector<std::string>{"Near 2024-02-01 2024-01-29"}));
  // The odd deadlines have no effect on the plain occurrences, which are expanded from the due and
  // the rule alone.
  EXPECT_EQ(shown(sections[4].occurrences),
            (std::vector<std::string>{"Typo 2024-02-05/2024-02-05/-", "Backwards 2024-02-05/2024-02-05/-",
                                      "Near 2024-02-05/2024-02-05/-"}));
}

TEST_F(Upcoming, LeavesOutDoneOccurrencesOfARepeatingTask) {
  open();
  std::string list = new_list();
  // The count of three gives 11, 12 and 13 May, the first three day sections seen from 10 May.
  TaskDto daily = task(list, "Walk", {.due = on("2024-05-11"), .rrule = "FREQ=DAILY;COUNT=3"});
  complete(daily.id);
  std::vector<UpcomingSectionDto> sections = upcoming("2024-05-10").value();
  // The tick took 11 May, and the remaining two keep their days.
  EXPECT_TRUE(sections[0].occurrences.empty());
  EXPECT_EQ(shown(sections[1].occurrences), (std::vector<std::string>{"Walk 2024-05-12/2024-05-12/-"}));
  EXPECT_EQ(shown(sections[2].occurrences), (std::vector<std::string>{"Walk 2024-05-13/2024-05-13/-"}));
}

TEST_F(Upcoming, FailsWholeOnATaskItCannotExpand) {
  open();
  std::string list = new_list();
  TaskDto made = task(list, "Odd", {.due = on("2024-05-11")});
  // The library closes the store before the test's own process opens it, and opens it again
  // afterwards to read the changed record.
  close();
  in_process([&](Store &store) {
    // No edit stores a rule that does not read; another device's record can hold one.
    Task odd = store.task(RecordId::from_str(made.id).value()).value();
    odd.rrule = "FREQ=SOMETIMES";
    put_unchecked(store, odd);
  });
  open();
  // The view gives an error and not a list without the task. The calendar does the same for a
  // range that takes in the task's day.
  EXPECT_EQ(upcoming("2024-05-10").error(), invalid("task recurrence is invalid"));
  EXPECT_EQ(occurrences("2024-05-11", "2024-05-11").error(), invalid("task recurrence is invalid"));
}

using FirstOccurrence = Dated;

// Due on Tuesday 7 May, every Monday: the due is the series' first occurrence in the task's
// next date, the calendar, the upcoming view with its deadlines and the reminders; a tick
// moves on to Monday. A repeating task is never overdue.
TEST_F(FirstOccurrence, ADueOffItsRuleShowsInEveryView) {
  open();
  std::string list = new_list();
  TaskDto bins =
      task(list, "Bins",
           {.due = on("2024-05-07"), .reminders = {{0}}, .rrule = "FREQ=WEEKLY;BYDAY=MO", .deadline = "2024-05-08"});
  // 7 May is a Tuesday and no Monday, so the rule alone would never give this date.
  EXPECT_EQ(bins.nextDate, "2024-05-07");
  EXPECT_EQ(shown(occurrences("2024-05-06", "2024-05-14").value()),
            (std::vector<std::string>{"Bins 2024-05-07/2024-05-07/-", "Bins 2024-05-13/2024-05-13/-"}));

  std::vector<UpcomingSectionDto> sections = upcoming("2024-05-06").value();
  // Seen from 6 May the days run to the 13th and leave more of May, so four month sections follow
  // the seven days.
  ASSERT_EQ(sections.size(), 11u);
  EXPECT_EQ(shown(sections[0].occurrences), std::vector<std::string>{"Bins 2024-05-07/2024-05-07/-"});
  // The deadline keeps its distance of one day from the due, also for the occurrence that is off
  // the rule.
  EXPECT_EQ(deadlines(sections[1].deadlines), std::vector<std::string>{"Bins 2024-05-08 2024-05-07"});
  EXPECT_EQ(shown(sections[6].occurrences), std::vector<std::string>{"Bins 2024-05-13/2024-05-13/-"});
  // The due is two days back, but a task with a rule is passed over by the overdue list.
  EXPECT_TRUE(overdue("2024-05-09").value().empty());

  auto reminded = core().call<fn::upcoming_reminders>({.now_ms = ms("2024-05-06T12:00:00"), .limit = 2}).value();
  ASSERT_EQ(reminded.size(), 2u);
  // The due is for the whole day, and its reminder with offset 0 comes at nine that morning.
  EXPECT_EQ(reminded[0].at, ms("2024-05-07T09:00:00"));
  EXPECT_EQ(reminded[0].occurrenceDate, "2024-05-07");
  EXPECT_EQ(reminded[1].occurrenceDate, "2024-05-13");

  TaskDto ticked = core().call<fn::set_task_completed>({.task_id = bins.id, .done = true}).value();
  // The limit is exclusive, so ticking 7 May puts it at the 8th, and the next date is the first
  // Monday from there on.
  EXPECT_EQ(ticked.completedUntil, "2024-05-08");
  EXPECT_EQ(ticked.nextDate, "2024-05-13");
}

using Overdue = Dated;

TEST_F(Overdue, TakesOpenOneOffTasksDueBeforeTodayInTheDeviceZone) {
  open("Etc/GMT-2");  // two hours ahead of UTC
  std::string list = new_list();
  // Due on the day asked about, so it marks the near limit of the list: not overdue until
  // tomorrow.
  task(list, "Due today", {.due = on("2024-05-10")});
  task(list, "Yesterday", {.due = on("2024-05-09")});
  // Its due is a month old, and only the rule keeps it out.
  task(list, "Monthly", {.due = on("2024-04-09"), .rrule = "FREQ=MONTHLY"});
  TaskDto done = task(list, "Done", {.due = on("2024-05-01")});
  complete(done.id);
  // 23:30 UTC is 01:30 today on the device's clock; 21:00 UTC is 23:00 yesterday.
  task(list, "Just after midnight", {.due = at("2024-05-09", "23:30", "UTC")});
  task(list, "Late yesterday", {.due = at("2024-05-09", "21:00", "UTC")});
  // 09:00 in New York is 13:00 UTC in May and 15:00 on the device, still the same day.
  task(list, "Last year", {.due = at("2023-05-09", "09:00", "America/New_York")});
  // Made with a plain date first, because the zone it is to have is then written to the record
  // directly.
  TaskDto elsewhere = task(list, "Elsewhere", {.due = on("2024-05-08")});
  task(list, "Undated");
  close();
  in_process([&](Store &store) {
    Task unknown = store.task(RecordId::from_str(elsewhere.id).value()).value();
    // A zone name that no lookup finds. Its date lies before today, so it would be listed if the
    // zone didn't matter; the task is left out and the others still come back.
    unknown.due = DueDateTime{.local = local("2024-05-08T09:00:00"), .tz = "Mars/Olympus_Mons"};
    put_unchecked(store, unknown);
  });
  open("Etc/GMT-2");

  // Missing are the tasks due today, the repeating one, the done one, the undated one and the one
  // in the unknown zone.
  EXPECT_EQ(titles(overdue("2024-05-10").value()),
            (std::vector<std::string>{"Last year", "Yesterday", "Late yesterday"}))
      << "in the store's order: due date, then time";
  EXPECT_EQ(overdue("2024-05-10").value()[1].due, on("2024-05-09")) << "whole task records";
  // Asked on the day of the oldest due, which is then due today and not overdue.
  EXPECT_TRUE(overdue("2023-05-09").value().empty());
}

}  // namespace
}  // namespace gornbrim::testing
