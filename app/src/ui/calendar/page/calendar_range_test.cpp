// The calendar page's arithmetic: month geometry and ranges, moves, busy days, the every-day rule,
// the fold's sizes and rest; the titles and weekday names against Babel's CLDR texts.
#include "app/src/ui/calendar/page/calendar_range.h"

#include <gtest/gtest.h>

#include "app/src/core/dates.h"
#include "app/src/core/testing/babel_date_texts.h"
#include "app/src/ui/calendar/page/fold.h"

namespace brimgorn::calendar {
namespace {

const l10n::AppLocalizations &en() { return l10n::lookupAppLocalizations(QLocale("en")); }
const l10n::AppLocalizations &vi() { return l10n::lookupAppLocalizations(QLocale("vi")); }

QDate day(const char *iso) { return dates::parseIsoDate(QString::fromLatin1(iso)); }

TEST(CalendarRange, MonthGridsRangesAndMoves) {
  struct Case {
    const char *what;
    bool wide;
    CalendarMode shown;
    const char *selected;
    int weekStart;
    VisibleRange range;
  };
  const std::initializer_list<Case> cases{
      // 1 February 2027 is a Monday: 28 days in 4 rows, 1 to 28 February.
      {"February 2027 from Monday", true, CalendarMode::month, "2027-02-10", 1, {day("2027-02-01"), 28, 4, 2}},
      // 2016 is a leap year: the 29th needs a fifth row.
      {"February 2016", true, CalendarMode::month, "2016-02-10", 1, {day("2016-02-01"), 35, 5, 2}},
      // 1 March 2025 is a Saturday: offset 5, 31 days, 6 rows.
      {"31 days at offset 5", true, CalendarMode::month, "2025-03-01", 1, {day("2025-02-24"), 42, 6, 3}},
      // 1 June 2025 is a Sunday: offset 0 when weeks start on Sunday.
      {"Sunday start, Sunday first", true, CalendarMode::month, "2025-06-01", 7, {day("2025-06-01"), 35, 5, 6}},
      {"wide week of Wednesday 15 May 2024",
       true,
       CalendarMode::week,
       "2024-05-15",
       1,
       {day("2024-05-13"), 7, 1, std::nullopt}},
      {"wide week from Sunday", true, CalendarMode::week, "2024-05-15", 7, {day("2024-05-12"), 7, 1, std::nullopt}},
      // The narrow page shows week and month as one month grid.
      {"narrow week", false, CalendarMode::week, "2024-05-15", 1, {day("2024-04-29"), 35, 5, 5}},
      {"day", true, CalendarMode::day, "2024-05-15", 1, {day("2024-05-15"), 1, 0, std::nullopt}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const QDate selected = day(c.selected);
    const QDate focused(selected.year(), selected.month(), 1);
    EXPECT_EQ(visibleRange(c.wide, c.shown, selected, focused, c.weekStart), c.range);
    if (c.shown == CalendarMode::month) {
      EXPECT_EQ(weeksOf(focused, c.weekStart), c.range.rows);
      EXPECT_EQ(monthStart(focused, c.weekStart), c.range.start);
    }
  }
  EXPECT_EQ(monthOffset(day("2025-03-10"), 1), 5);
  EXPECT_EQ(monthOffset(day("2025-06-10"), 7), 0);

  struct Move {
    const char *what;
    CalendarMode shown;
    const char *selected;
    int delta;
    const char *toSelected;
    const char *toFocused;
  };
  for (const Move &m : std::initializer_list<Move>{
           {"Previous from January", CalendarMode::month, "2024-01-17", -1, "2023-12-01", "2023-12-01"},
           {"Next month", CalendarMode::month, "2024-01-31", 1, "2024-02-01", "2024-02-01"},
           {"Next from a month's last week", CalendarMode::week, "2024-05-29", 1, "2024-06-05", "2024-06-01"},
           {"Previous week", CalendarMode::week, "2024-05-03", -1, "2024-04-26", "2024-04-01"},
           {"Next day over a year's end", CalendarMode::day, "2024-12-31", 1, "2025-01-01", "2025-01-01"},
       }) {
    SCOPED_TRACE(m.what);
    const QDate selected = day(m.selected);
    const CalendarPlace at{selected, QDate(selected.year(), selected.month(), 1)};
    EXPECT_EQ(shifted(m.shown, at, m.delta), (CalendarPlace{day(m.toSelected), day(m.toFocused)}));
  }
}

TEST(CalendarRange, EventsMarkTheDaysTheyTouchWithinTheRange) {
  auto event = [](QDateTime start, QDateTime end) {
    DeviceEvent e;
    e.start = std::move(start);
    e.end = std::move(end);
    return e;
  };
  const QDate from = day("2024-05-01");
  const QDate to = day("2024-05-31");
  struct Case {
    const char *what;
    DeviceEvent event;
    QSet<QString> days;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"22:00 to 02:00",
            event(QDateTime(day("2024-05-10"), QTime(22, 0)), QDateTime(day("2024-05-11"), QTime(2, 0))),
            {"2024-05-10", "2024-05-11"}},
           {"ends at midnight",
            event(QDateTime(day("2024-05-10"), QTime(9, 0)), day("2024-05-11").startOfDay()),
            {"2024-05-10"}},
           {"from before the range",
            event(day("2024-04-20").startOfDay(), QDateTime(day("2024-05-02"), QTime(1, 0))),
            {"2024-05-01", "2024-05-02"}},
           // A malformed far end marks the range's days only (it used to walk millions of days).
           {"ends in 9999",
            event(QDateTime(day("2024-05-30"), QTime(9, 0)), QDateTime(QDate(9999, 12, 31), QTime(0, 0))),
            {"2024-05-30", "2024-05-31"}},
           {"after the range",
            event(QDateTime(day("2024-06-01"), QTime(9, 0)), QDateTime(day("2024-06-01"), QTime(10, 0))),
            {}},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(busyDays({c.event}, from, to), c.days);
  }
}

TEST(CalendarRange, RulesThatRepeatEveryDay) {
  struct Case {
    const char *rule;
    bool everyDay;
  };
  for (const Case &c : std::initializer_list<Case>{{"FREQ=DAILY", true},
                                                   {"RRULE:FREQ=DAILY;INTERVAL=1;COUNT=10", true},
                                                   {"freq = daily", true},
                                                   {"FREQ=DAILY;UNTIL=20250101;WKST=MO", true},
                                                   {"FREQ=DAILY;INTERVAL=2", false},
                                                   {"FREQ=DAILY;BYHOUR=9", false},
                                                   {"FREQ=WEEKLY", false},
                                                   {"FREQ=DAILY;INTERVAL=01", false},
                                                   {"", false}}) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(repeatsEveryDay(QString::fromLatin1(c.rule)), c.everyDay);
  }
}

TEST(CalendarFold, SizesFollowTheScreenTheSceneAndTheGrid) {
  const Backgrounds horizon{Scene::camp, SceneLayout::horizon, {}, true};
  const Backgrounds skyLayout{Scene::camp, SceneLayout::sky, {}, true};
  const Backgrounds noScene{Scene::none, SceneLayout::horizon, {}, true};
  // "28" is 16 high in the small body style and 20 in body medium: label 28, row 52.
  struct Case {
    const char *what;
    QSize screen;
    Backgrounds backgrounds;
    int rows;
    int gap, sky, label, row, span;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"390 wide", {390, 844}, horizon, 5, 96, 54, 28, 52, 96 + 52 + 4 * 52 - 54},
           {"391 wide", {391, 844}, horizon, 5, 128, 72, 28, 52, 128 + 52 + 4 * 52 - 72},
           {"under 500 high", {390, 480}, horizon, 5, 0, 0, 28, 52, 52 + 4 * 52},
           {"sky layout", {390, 844}, skyLayout, 5, 0, 0, 28, 52, 52 + 4 * 52},
           {"no scene", {390, 844}, noScene, 6, 0, 0, 28, 52, 52 + 5 * 52},
           // Day mode: no grid; the span is the band and the modes row less the ridge.
           {"narrow day mode", {390, 844}, horizon, 0, 96, 54, 0, 0, 96 + 52 - 54},
       }) {
    SCOPED_TRACE(c.what);
    const Fold fold = Fold::of(c.screen, 0, c.backgrounds, 16, 20, 9, c.rows);
    EXPECT_EQ(fold.top, 56);
    EXPECT_EQ(fold.gap, c.gap);
    EXPECT_EQ(fold.sky, c.sky);
    EXPECT_EQ(fold.label, c.label);
    EXPECT_EQ(fold.row, c.row);
    EXPECT_EQ(fold.span(), c.span);
    EXPECT_EQ(fold.selectedRow, std::max(c.rows - 1, 0));  // 9 limited to the last row
  }
  // A larger text scale grows the rows; 48 is the least.
  EXPECT_EQ(Fold::of({390, 844}, 0, noScene, 30.2, 44.5, 0, 5).row, 57);
  EXPECT_EQ(Fold::of({390, 844}, 0, noScene, 30.2, 44.5, 0, 5).label, 43);
  // Value equality: the same inputs make an equal fold, a new selected row a different one.
  EXPECT_EQ(Fold::of({390, 844}, 0, horizon, 16, 20, 1, 5), Fold::of({390, 844}, 0, horizon, 16, 20, 1, 5));
  EXPECT_NE(Fold::of({390, 844}, 0, horizon, 16, 20, 1, 5), Fold::of({390, 844}, 0, horizon, 16, 20, 2, 5));
  // Nothing to fold draws folded.
  Fold flat;
  flat.gap = 0;
  flat.sky = 60;
  EXPECT_LE(flat.span(), 0);
  EXPECT_EQ(flat.progressAt(0), 1.0);
}

TEST(CalendarFold, AReleasedScrollSettlesAtTheNearerEnd) {
  const double span = 200;
  struct Case {
    double offset;
    FoldRest rest;
  };
  for (const Case &c : std::initializer_list<Case>{{0.3, {false, false}},
                                                   {80, {false, true}},  // 40 %: back open
                                                   {100, {true, true}},  // 50 %: on to folded
                                                   {199.6, {true, false}},
                                                   {230, {true, false}}}) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(foldRestAt(c.offset, span), c.rest);
  }
}

// The page's titles and weekday names through ICU equal Babel's CLDR texts for every day of 2024
// in English and Vietnamese (the dates test's fixture writes them).
TEST(CalendarTexts, TitlesAndWeekdayNamesAgreeWithBabelsCldr) {
  int checked = 0;
  for (const testing::BabelDateText &t : testing::readBabelDateTexts(GB_DATE_TEXTS)) {
    const l10n::AppLocalizations &l = t.language == u"vi" ? vi() : en();
    const QDate d = dates::parseIsoDate(t.day);
    const CalendarPlace at{d, QDate(d.year(), d.month(), 1)};
    QString capital = t.text;
    capital[0] = capital[0].toUpper();
    if (t.skeleton == u"yMMMM") {
      if (d.day() != 1) continue;
      const VisibleRange range = visibleRange(true, CalendarMode::month, d, at.focused, 1);
      EXPECT_EQ(pageTitle(l, true, CalendarMode::month, range, at), capital) << t.line;
      EXPECT_EQ(pageTitle(l, false, CalendarMode::week, range, at), capital) << t.line;
    } else if (t.skeleton == u"MMMMEEEEd") {
      EXPECT_EQ(pageTitle(l, true, CalendarMode::day, visibleRange(true, CalendarMode::day, d, at.focused, 1), at),
                capital)
          << t.line;
    } else if (t.skeleton == u"MMMd") {
      // The week of that day, from that day: its start equals the day for a week start of its
      // own weekday.
      const VisibleRange range = visibleRange(true, CalendarMode::week, d, at.focused, d.dayOfWeek());
      const QString title = pageTitle(l, true, CalendarMode::week, range, at);
      EXPECT_TRUE(title.startsWith(t.text + QStringLiteral(" – "))) << t.line << " " << title.toStdString();
    } else if (t.skeleton == u"E") {
      EXPECT_EQ(dates::formatDay(l, d, dates::Skeleton::E), t.text) << t.line;
    } else if (t.skeleton == u"EEEEE") {
      EXPECT_EQ(dates::formatDay(l, d, dates::Skeleton::EEEEE), t.text) << t.line;
    } else {
      continue;
    }
    ++checked;
  }
  EXPECT_EQ(checked, 2 * (12 + 4 * 366));
  const CalendarPlace may{day("2024-05-15"), day("2024-05-01")};
  EXPECT_EQ(pageTitle(en(), true, CalendarMode::week,
                      visibleRange(true, CalendarMode::week, may.selected, may.focused, 1), may),
            "May 13 – May 19");
}

}  // namespace
}  // namespace brimgorn::calendar
