/*
 * Checks the rules behind the day plan on plain values, with no widgets and no store. Occurrences
 * and overdue tasks become plan items, a choice among those items becomes a list of due changes,
 * and timed work becomes blocks that are laid out in lanes. Tests that turn instants into local
 * times set a fixed local zone first, because the helpers and the code under test both read the
 * process's zone. The builders below fill just the fields a case needs.
 */
#include "app/src/ui/plan/day_plan.h"

#include <gtest/gtest.h>

#include "tests/support/local_zone.h"

namespace brimgorn::day_plan {
namespace {

// Local time is UTC+7 all year, from a rule, so no zone data of the machine is read.
constexpr const char *kLocal = "<+07>-7";

// The date and time are read in the process's local zone, so a `ScopedLocalZone` must be alive
// when this is called. Under UTC+7, 09:05 becomes the instant 02:05 UTC.
qint64 at(int year, int month, int day, int hour, int minute) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

OccurrenceDto occurrence(const char *id, std::optional<qint64> dueAt = std::nullopt,
                         std::optional<std::uint16_t> estimate = std::nullopt, bool repeating = false,
                         bool done = false, const char *day = "2024-05-06") {
  OccurrenceDto o;
  o.taskId = QString::fromLatin1(id);
  o.title = QStringLiteral("Task %1").arg(o.taskId);
  o.date = o.occurrenceDate = QString::fromLatin1(day);
  o.dueAt = dueAt;
  o.estimateMin = estimate;
  o.repeating = repeating;
  o.done = done;
  return o;
}

// The title is set to the id, so a test that compares whole items built from occurrences has to
// replace it first.
PlanItem item(const char *id, PlanGroup group, std::optional<DueDto> due, bool repeats = false,
              std::optional<int> estimate = std::nullopt) {
  return PlanItem{QString::fromLatin1(id), QString::fromLatin1(id), group, std::move(due), repeats, estimate};
}

DeviceEvent event(const char *title, QDateTime start, QDateTime end, bool allDay = false) {
  DeviceEvent e;
  e.id = e.title = QString::fromLatin1(title);
  e.start = std::move(start);
  e.end = std::move(end);
  e.allDay = allDay;
  return e;
}

TEST(DayPlan, OccurrenceDuesCarryTheLocalTimeAndTheZoneOnlyWhenTimed) {
  testing::ScopedLocalZone zone(kLocal);
  // The zone name is attached, not converted to: the time stays 09:05 as the local clock shows it,
  // although Paris would read 04:05 at that instant.
  EXPECT_EQ(dueOfOccurrence(occurrence("a", at(2024, 5, 6, 9, 5)), "Europe/Paris"),
            (DueDto{"2024-05-06", QStringLiteral("09:05"), QStringLiteral("Europe/Paris")}));
  EXPECT_EQ(dueOfOccurrence(occurrence("b"), "Europe/Paris"), (DueDto{"2024-05-06", std::nullopt, std::nullopt}));
}

TEST(DayPlan, ItemsAreOverdueThenOpenOfTodayThenOneOffUpcomingOfTheDaySections) {
  testing::ScopedLocalZone zone(kLocal);
  TaskDto late;
  late.id = "late";
  late.title = "Late";
  late.due = DueDto{"2024-03-01", QStringLiteral("08:30"), QStringLiteral("Z")};
  late.estimateMin = 20;
  // Three occurrences of one day, of which one survives: "again" repeats and "finished" is done,
  // so just "next" can be offered for today.
  UpcomingSectionDto tomorrow{"2024-05-07",
                              false,
                              {occurrence("next", std::nullopt, 10, false, false, "2024-05-07"),
                               occurrence("again", std::nullopt, std::nullopt, true, false, "2024-05-07"),
                               occurrence("finished", std::nullopt, std::nullopt, false, true, "2024-05-07")},
                              {}};
  // "june" is open and does not repeat, so it would qualify by itself. It is left out because its
  // section covers a month rather than a single day.
  UpcomingSectionDto month{
      "2024-06-01", true, {occurrence("june", std::nullopt, std::nullopt, false, false, "2024-06-03")}, {}};
  const QList<PlanItem> items = planItems(
      {late}, "Z",
      {occurrence("daily", std::nullopt, std::nullopt, true),
       occurrence("gone", std::nullopt, std::nullopt, false, true), occurrence("nine", at(2024, 5, 6, 9, 0), 45)},
      {tomorrow, month});
  // Groups keep a fixed order, and inside today the given order stays. A repeating task is dropped
  // from the upcoming group but kept in today's, and the overdue task keeps its stored due of
  // 08:30.
  const QList<PlanItem> expected{
      item("late", PlanGroup::overdue, late.due, false, 20),
      item("daily", PlanGroup::today, DueDto{"2024-05-06", {}, {}}, true),
      item("nine", PlanGroup::today, DueDto{"2024-05-06", QStringLiteral("09:00"), QStringLiteral("Z")}, false, 45),
      item("next", PlanGroup::upcoming, DueDto{"2024-05-07", {}, {}}, false, 10)};
  ASSERT_EQ(items.size(), expected.size());
  for (qsizetype i = 0; i < items.size(); ++i) {
    PlanItem want = expected[i];
    want.title = QStringLiteral("Task %1").arg(want.taskId);
    if (want.taskId == "late") want.title = "Late";
    EXPECT_EQ(items[i], want) << i;
  }
  EXPECT_EQ(toString(PlanGroup::upcoming), "PlanGroup.upcoming");
}

TEST(DayPlan, ChangesMoveOnlyTheDateOfChosenOthersAndUnchosenTodays) {
  const DueDto march{"2024-03-01", QStringLiteral("08:30"), QStringLiteral("Z")};
  const DueDto today{"2024-05-06", std::nullopt, std::nullopt};
  struct Case {
    const char *name;
    PlanItem item;
    bool chosen;
    std::optional<DueDto> due;  // none: no change
  };
  // A change arises in two situations: a chosen task from another day moves to today, and an
  // unchosen one-off task of today moves to tomorrow. An unchosen overdue task stays overdue, and
  // a repeating one is left alone either way. March's 08:30 and zone must survive the move.
  const Case cases[] = {
      {"chosen overdue", item("o", PlanGroup::overdue, march), true, DueDto{"2024-05-06", march.time, march.timezone}},
      {"unchosen overdue", item("o", PlanGroup::overdue, march), false, std::nullopt},
      {"unchosen untimed today", item("t", PlanGroup::today, today), false, DueDto{"2024-05-07", {}, {}}},
      {"chosen today", item("t", PlanGroup::today, today), true, std::nullopt},
      {"chosen repeating", item("r", PlanGroup::today, today, true), true, std::nullopt},
      {"unchosen repeating", item("r", PlanGroup::today, today, true), false, std::nullopt},
      {"unchosen upcoming", item("u", PlanGroup::upcoming, DueDto{"2024-05-09", {}, {}}), false, std::nullopt},
      {"chosen upcoming", item("u", PlanGroup::upcoming, DueDto{"2024-05-09", {}, {}}), true,
       DueDto{"2024-05-06", {}, {}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QSet<QString> chosen;
    if (c.chosen) chosen.insert(c.item.taskId);
    const QList<PlanChange> changes = planChanges({c.item}, chosen, "2024-05-06", "2024-05-07");
    if (!c.due) {
      EXPECT_TRUE(changes.isEmpty());
    } else {
      ASSERT_EQ(changes.size(), 1);
      EXPECT_EQ(changes[0], (PlanChange{*c.due, c.item}));
    }
  }
  // Several at once keep the items' order.
  const QList<PlanChange> both = planChanges({item("t", PlanGroup::today, today), item("o", PlanGroup::overdue, march)},
                                             {"o"}, "2024-05-06", "2024-05-07");
  // Today's item is passed before the overdue one, the reverse of the order in which plan items
  // are built, so sorting by group would show up here.
  ASSERT_EQ(both.size(), 2);
  EXPECT_EQ(both[0].item.taskId, "t");
  EXPECT_EQ(both[1].item.taskId, "o");
}

TEST(DayPlan, PlannedMinutesSumTheEstimates) {
  // "b" has no estimate and adds nothing: 30 + 0 + 45 = 75.
  EXPECT_EQ(plannedMinutes({item("a", PlanGroup::today, {}, false, 30), item("b", PlanGroup::today, {}),
                            item("c", PlanGroup::today, {}, false, 45)}),
            75);
  EXPECT_EQ(plannedMinutes({}), 0);
}

TEST(DayPlan, BlocksAreTimedOpenTasksAndEventsOfTheDaySortedByStart) {
  testing::ScopedLocalZone zone(kLocal);
  const QDate day(2024, 5, 6);
  const QDateTime ten(day, QTime(10, 0));
  const QList<TimeBlock> blocks =
      blocksOf(day,
               {occurrence("plain", at(2024, 5, 6, 11, 0)), occurrence("done", at(2024, 5, 6, 8, 0), 15, false, true),
                occurrence("untimed"), occurrence("long", at(2024, 5, 6, 9, 0), 50)},
               {event("meeting", ten, ten.addSecs(3600)),
                event("holiday", QDateTime(day, QTime()), QDateTime(day.addDays(1), QTime()), true),
                event("yesterday", ten.addDays(-1), ten.addDays(-1).addSecs(600))});
  // Of seven inputs three remain. The finished task, the untimed task, the all-day event and the
  // event of the day before have no place on this day's axis.
  ASSERT_EQ(blocks.size(), 3);
  EXPECT_EQ(blocks[0].title, "Task long");
  // The end is the start plus the estimate: 09:00 and 50 minutes give 09:50.
  EXPECT_EQ(blocks[0].span.end, QDateTime(day, QTime(9, 50)));
  EXPECT_TRUE(blocks[0].occurrence && !blocks[0].event);
  EXPECT_EQ(blocks[1].title, "meeting");
  EXPECT_TRUE(blocks[1].event && !blocks[1].occurrence);
  EXPECT_EQ(blocks[2].title, "Task plain");
  // "plain" has no estimate and gets 30 minutes, so that it still has a height on the axis.
  EXPECT_EQ(blocks[2].span.end.toMSecsSinceEpoch() - blocks[2].span.start.toMSecsSinceEpoch(), 30 * 60 * 1000);
}

TEST(DayPlan, LanesReuseTheFirstLaneThatHasEnded) {
  testing::ScopedLocalZone zone(kLocal);
  auto blocks = [](std::initializer_list<std::pair<int, int>> spans) {  // start and end in minutes after 09:00
    QList<TimeBlock> out;
    for (auto [from, to] : spans) {
      const QDateTime nine(QDate(2024, 5, 6), QTime(9, 0));
      out.append(TimeBlock{"b", Span{nine.addSecs(from * 60), nine.addSecs(to * 60)}, OccurrenceDto{}, std::nullopt});
    }
    return out;
  };
  // The third span starts at minute 60, exactly when the first ends. Touching does not count as
  // overlapping, so it takes lane 0 again although lane 1 is busy until 90.
  EXPECT_EQ(lanesOf(blocks({{0, 60}, {30, 90}, {60, 120}})), (QList<int>{0, 1, 0}));
  EXPECT_EQ(lanesOf(blocks({{0, 60}, {0, 60}, {0, 60}})), (QList<int>{0, 1, 2}));
  EXPECT_TRUE(lanesOf({}).isEmpty());
}

TEST(DayPlan, AxisOffsetsSnapToTheQuarterWithinTheDay) {
  struct Case {
    double y;
    int minutes;
  };
  // The axis begins at 06:00 (360) with 64 units to the hour. An offset of 8 is 7.5 minutes and
  // rounds up to 375; 1152 would be midnight, 1440, and is held at the last quarter, 1425. The
  // offsets of 1e12 give minutes too large for an int, so limiting must come before the
  // conversion.
  for (const Case &c : {Case{0, 360}, Case{-100, 360}, Case{64, 420}, Case{8, 375}, Case{1152, 1425}, Case{192, 540},
                        Case{200, 555}, Case{1e12, 1425}, Case{-1e12, 360}}) {
    SCOPED_TRACE(c.y);
    EXPECT_EQ(minutesAt(c.y), c.minutes);
  }
  // 545 is 9 × 60 + 5: the minute is written as given, with a leading zero and without snapping.
  EXPECT_EQ(dueAt("2024-05-06", 545, "Z"), (DueDto{"2024-05-06", QStringLiteral("09:05"), QStringLiteral("Z")}));
}

}  // namespace
}  // namespace brimgorn::day_plan
