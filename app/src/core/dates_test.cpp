// Days, times and repeat texts: the worked examples in both languages, calendar days across the
// clock changes of a pinned zone rule, and describeDate against Babel's copy of CLDR for every day
// of a year (the file the test fixture writes with testdata/make_date_texts.py before this runs).
#include "app/src/core/dates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <thread>

#include "app/src/core/testing/babel_date_texts.h"
#include "tests/support/local_zone.h"

namespace brimgorn::dates {
namespace {

using bridge::DueDto;
using bridge::SnoozeChoice;
using bridge::TaskDto;

// The two languages come as references to hand to the same call, so each table below can hold an
// English and a Vietnamese column.
const l10n::AppLocalizations &en() { return l10n::lookupAppLocalizations(QLocale("en")); }
const l10n::AppLocalizations &vi() { return l10n::lookupAppLocalizations(QLocale("vi")); }

// Local time follows a POSIX zone rule given here, so no zone data of the machine is read.
using ScopedZone = testing::ScopedLocalZone;

// New York's rule since 2007: summer time from the second Sunday of March to the first Sunday of
// November.
constexpr const char *kNewYork = "NYC5NYD,M3.2.0,M11.1.0";

// Pins local time to UTC and gives each test its own clock. Tests that call describe() first set
// that clock with setNow() or setToday(), because today, tomorrow and yesterday are counted from
// it. Tests of functions that take a day or a moment as an argument can leave it unset.
class Dates : public ::testing::Test {
 protected:
  Dates() : _zone("UTC0") {}
  // The moment is captured by value, so the clock stands still until the next call.
  void setNow(const QDateTime &now) {
    _now = [now] { return now; };
  }
  // Ten in the morning of the zone in force when this is called, well away from both midnights.
  void setToday(int year, int month, int day) { setNow(QDateTime(QDate(year, month, day), QTime(10, 0))); }
  // describeDate counted from the test clock's day.
  QString describe(const l10n::AppLocalizations &l, const QString &day,
                   const std::optional<QString> &time = std::nullopt) const {
    // The day is worked out from _now at each call, so a test can move the clock between two
    // calls.
    return describeDate(l, day, today(_now), time);
  }

 private:
  // Outlives each ScopedZone made inside a test body, so the nested zones end first and this one
  // last.
  ScopedZone _zone;
  Now _now;
};

// Without a zone argument QDateTime takes the date and time as local time. A test that needs
// another zone must therefore make its ScopedZone before calling this.
QDateTime at(int year, int month, int day, int hour, int minute) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

TEST_F(Dates, DaysAndTimesAreWrittenAndReadAsTheCoreDoes) {
  EXPECT_EQ(isoDate(QDate(2026, 3, 5)), "2026-03-05");
  // A year below 1000 is padded to four digits, so 812 becomes 0812.
  EXPECT_EQ(isoDate(QDate(812, 12, 31)), "0812-12-31");
  EXPECT_EQ(hhmm(9, 5), "09:05");
  EXPECT_EQ(hhmm(23, 59), "23:59");
  EXPECT_EQ(parseIsoDate(u"2026-03-05"), QDate(2026, 3, 5));
  // 29 February exists in 2024. The same day of 2023 is among the refused texts further down.
  EXPECT_EQ(parseIsoDate(u"2024-02-29"), QDate(2024, 2, 29));
  EXPECT_EQ(capitalized(""), "");
  // The first letter lies outside ASCII and takes two bytes in UTF-8, so raising a single byte
  // would not give this result.
  EXPECT_EQ(capitalized("đã xong"), "Đã xong");
  EXPECT_EQ(capitalized("tomorrow 09:00"), "Tomorrow 09:00");
}

// Without a test clock, today is the system clock's day in the zone of the moment: a changed
// zone is read again within a second. (The expectation is taken from UTC, which reads no zone.)
TEST_F(Dates, TheSystemClocksDayFollowsAChangedZone) {
  struct Case {
    // POSIX counts hours west of UTC as positive, so "EAST-14" is 14 hours ahead and "WEST12" 12
    // hours behind. These two are 26 hours apart, more than a day, so their dates differ at every
    // moment and a stale zone shows in the step from one to the other.
    const char *rule;
    int offset;  // seconds east of UTC
  };
  ScopedZone restore("UTC0");
  for (const Case &c : {Case{"EAST-14", 14 * 3600}, Case{"WEST12", -12 * 3600}, Case{"UTC0", 0}}) {
    SCOPED_TRACE(c.rule);
    ::setenv("TZ", c.rule, 1);  // without tzset(): today() has to notice by itself
    // Kept in UTC, so changing TZ cannot move it. It bounds the loop: a zone that is never noticed
    // ends in a failed comparison, not in a test that hangs.
    const QDateTime deadline = QDateTime::currentDateTimeUtc().addSecs(10);
    QDate expected;
    QDate got;
    for (;;) {
      // Worked out again on each pass, so a midnight that falls between two passes does not leave
      // an old day to wait for. At 11:00 UTC on 6 May, 14 hours more give 01:00 on 7 May, so 7 May
      // is expected.
      expected = QDateTime::currentDateTimeUtc().addSecs(c.offset).date();
      got = today();
      // Leaving at the deadline keeps the last pair of days, which the check after the loop then
      // reports.
      if (got == expected || QDateTime::currentDateTimeUtc() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(got, expected);
  }
}

TEST_F(Dates, AMalformedDayRaisesTheFormatError) {
  // The texts cover a wrong number of parts, wrong separators, months and days outside the
  // calendar, a letter among the digits, spaces at either end, a sign, the year zero and an empty
  // month.
  for (const char *text :
       {"", "2024", "2024-03", "2024-03-05-01", "2024/03/05", "2024-13-01", "2024-02-30", "2023-02-29", "2024-0a-05",
        " 2024-03-05", "2024-03-05 ", "+2024-03-05", "0000-01-01", "2024--05"}) {
    SCOPED_TRACE(text);
    // A bad text has to raise the error; returning an invalid QDate would fail here.
    EXPECT_THROW(parseIsoDate(QString::fromLatin1(text)), FormatError);
  }
}

TEST_F(Dates, TodayTomorrowAndYesterdayInBothLanguages) {
  setToday(2024, 5, 6);
  struct Case {
    const char *day;
    // With no time the text is the day's word alone; a given time follows it after one space.
    std::optional<QString> time;
    const char *en, *vi;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"2024-05-06", std::nullopt, "Today", "Hôm nay"},
           {"2024-05-07", std::nullopt, "Tomorrow", "Ngày mai"},
           {"2024-05-05", std::nullopt, "Yesterday", "Hôm qua"},
           {"2024-05-06", QString("09:30"), "Today 09:30", "Hôm nay 09:30"},
           {"2024-05-07", QString("18:00"), "Tomorrow 18:00", "Ngày mai 18:00"},
       }) {
    SCOPED_TRACE(c.day);
    EXPECT_EQ(describe(en(), c.day, c.time), QString::fromUtf8(c.en));
    EXPECT_EQ(describe(vi(), c.day, c.time), QString::fromUtf8(c.vi));
  }
  // Any other day in CLDR's pattern (checked against Babel below), with the time as given.
  EXPECT_EQ(describe(en(), "2024-05-08", QString("7:05")), describe(en(), "2024-05-08") + " 7:05");
  // The check before this one would also hold if the text left out the day, so two neighbouring
  // days must read differently too.
  EXPECT_NE(describe(en(), "2024-05-08"), describe(en(), "2024-05-09"));
}

// Guards against counting a day as 24 hours. From 23:59 on 9 March that would reach 00:59 on 11
// March and skip the 10th; from midnight on 3 November it would reach only 23:00 of the same day.
TEST_F(Dates, TomorrowAndYesterdayAreCalendarDaysOnDaysOf23And25Hours) {
  ScopedZone newYork(kNewYork);
  // The days themselves: 23 hours on 10 March 2024, 25 hours on 3 November 2024.
  ASSERT_EQ(at(2024, 3, 10, 0, 0).secsTo(at(2024, 3, 11, 0, 0)), 23 * 3600);
  // These are assertions that stop the test, because without the short and the long day in force
  // the table below would prove nothing.
  ASSERT_EQ(at(2024, 11, 3, 0, 0).secsTo(at(2024, 11, 4, 0, 0)), 25 * 3600);
  struct Case {
    QDate today;
    const char *day;
    const char *en, *vi;
    // The same pair of days must also sort into the matching bucket: yesterday is overdue,
    // tomorrow is tomorrow.
    DueBucket bucket;
  };
  for (const Case &c : std::initializer_list<Case>{
           {QDate(2024, 3, 10), "2024-03-11", "Tomorrow", "Ngày mai", DueBucket::tomorrow},
           {QDate(2024, 3, 10), "2024-03-09", "Yesterday", "Hôm qua", DueBucket::overdue},
           {QDate(2024, 3, 11), "2024-03-10", "Yesterday", "Hôm qua", DueBucket::overdue},
           {QDate(2024, 3, 9), "2024-03-10", "Tomorrow", "Ngày mai", DueBucket::tomorrow},
           {QDate(2024, 11, 3), "2024-11-04", "Tomorrow", "Ngày mai", DueBucket::tomorrow},
           {QDate(2024, 11, 3), "2024-11-02", "Yesterday", "Hôm qua", DueBucket::overdue},
           {QDate(2024, 11, 4), "2024-11-03", "Yesterday", "Hôm qua", DueBucket::overdue},
           {QDate(2024, 11, 2), "2024-11-03", "Tomorrow", "Ngày mai", DueBucket::tomorrow},
       }) {
    SCOPED_TRACE((c.today.toString(Qt::ISODate) + " " + c.day).toStdString());
    // The first and last minutes of the day are where adding or subtracting hours would slip into
    // a wrong date.
    for (QTime time : {QTime(0, 0), QTime(12, 0), QTime(23, 59)}) {
      setNow(QDateTime(c.today, time));
      EXPECT_EQ(describe(en(), c.day), QString::fromUtf8(c.en));
      EXPECT_EQ(describe(vi(), c.day), QString::fromUtf8(c.vi));
    }
    // bucketOf takes the day as an argument, so one check per row is enough, outside the loop over
    // the clock's times.
    const TaskDto task{.due = DueDto{.date = c.day}, .nextDate = QString(c.day)};
    EXPECT_EQ(bucketOf(task, c.today), c.bucket);
  }
}

TEST_F(Dates, DurationsInBothLanguages) {
  struct Case {
    int minutes;
    const char *en, *vi;
  };
  // Hours and minutes are split at 60, and a part that is zero is left out: 125 is 2 h 5 min, 120
  // is just 2 h. Zero itself still reads "0 min", so the text is never empty.
  for (const Case &c : std::initializer_list<Case>{{90, "1 h 30 min", "1 giờ 30 phút"},
                                                   {60, "1 h", "1 giờ"},
                                                   {120, "2 h", "2 giờ"},
                                                   {1, "1 min", "1 phút"},
                                                   {0, "0 min", "0 phút"},
                                                   {59, "59 min", "59 phút"},
                                                   {125, "2 h 5 min", "2 giờ 5 phút"}}) {
    SCOPED_TRACE(c.minutes);
    EXPECT_EQ(describeMinutes(en(), c.minutes), QString::fromUtf8(c.en));
    EXPECT_EQ(describeMinutes(vi(), c.minutes), QString::fromUtf8(c.vi));
  }
}

TEST_F(Dates, RemindersInDaysHoursOrMinutesBefore) {
  struct Case {
    // Minutes relative to the event, negative before it.
    int offset;
    const char *en, *vi;
  };
  // The largest unit that divides the offset without a remainder is used. 2880 is twice 1440, so
  // it reads as 2 days; 1500 is no multiple of 1440 but is 25 times 60, so it reads as 25 hours;
  // 90 fits neither and stays in minutes.
  for (const Case &c : std::initializer_list<Case>{{0, "At time of event", "Đúng giờ"},
                                                   {-90, "90 minutes before", "Trước 90 phút"},
                                                   {-120, "2 hours before", "Trước 2 giờ"},
                                                   {-1440, "1 day before", "Trước 1 ngày"},
                                                   {-2880, "2 days before", "Trước 2 ngày"},
                                                   {-1, "1 minute before", "Trước 1 phút"},
                                                   {-60, "1 hour before", "Trước 1 giờ"},
                                                   {-5, "5 minutes before", "Trước 5 phút"},
                                                   {-1500, "25 hours before", "Trước 25 giờ"}}) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(describeReminder(en(), c.offset), QString::fromUtf8(c.en));
    EXPECT_EQ(describeReminder(vi(), c.offset), QString::fromUtf8(c.vi));
  }
}

TEST_F(Dates, RepeatRulesByFrequencyAndInterval) {
  struct Case {
    // No rule and an empty rule are different cases: the first doesn't repeat, the second repeats
    // in a way that has no more exact label.
    std::optional<QString> rule;
    const char *en, *vi;
  };
  // A BYDAY of exactly the five working days, in whatever order, wins over frequency and interval,
  // so even a daily rule with INTERVAL=3 reads "Weekdays". Otherwise FREQ picks the unit and
  // INTERVAL the number. An interval of twenty nines is beyond 64 bits and counts as 1. An
  // unlisted frequency or lower-case keys give the plain "Repeats".
  for (const Case &c : std::initializer_list<Case>{
           {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "Weekdays", "Ngày thường"},
           {"RRULE:FREQ=DAILY;INTERVAL=3;BYDAY=MO,TU,WE,TH,FR", "Weekdays", "Ngày thường"},
           {"FREQ=WEEKLY;BYDAY=FR,MO,TU,WE,TH;COUNT=10", "Weekdays", "Ngày thường"},
           // Six days, four days, or a day named twice are not the working week.
           {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR,SA", "Every week", "Mỗi tuần"},
           {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TU,WE,TH", "Every 2 weeks", "Mỗi 2 tuần"},
           {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,TH", "Every week", "Mỗi tuần"},
           {"FREQ=WEEKLY;BYDAY=1MO,TU,WE,TH,FR", "Every week", "Mỗi tuần"},
           {"FREQ=WEEKLY;INTERVAL=2", "Every 2 weeks", "Mỗi 2 tuần"},
           {"FREQ=DAILY", "Every day", "Mỗi ngày"},
           {"FREQ=DAILY;INTERVAL=1", "Every day", "Mỗi ngày"},
           {"INTERVAL=10;FREQ=DAILY", "Every 10 days", "Mỗi 10 ngày"},
           {"FREQ=MONTHLY;BYMONTHDAY=31", "Every month", "Mỗi tháng"},
           {"FREQ=MONTHLY;INTERVAL=6", "Every 6 months", "Mỗi 6 tháng"},
           {"FREQ=YEARLY;UNTIL=20300101T000000Z", "Every year", "Mỗi năm"},
           {"FREQ=YEARLY;INTERVAL=2", "Every 2 years", "Mỗi 2 năm"},
           {"FREQ=DAILY;INTERVAL=99999999999999999999", "Every day", "Mỗi ngày"},
           {"FREQ=HOURLY", "Repeats", "Lặp lại"},
           {"freq=daily", "Repeats", "Lặp lại"},
           {"", "Repeats", "Lặp lại"},
           {std::nullopt, "Doesn't repeat", "Không lặp"},
       }) {
    SCOPED_TRACE(c.rule.value_or("(none)").toStdString());
    EXPECT_EQ(repeatLabel(en(), c.rule), QString::fromUtf8(c.en));
    EXPECT_EQ(repeatLabel(vi(), c.rule), QString::fromUtf8(c.vi));
    // describeRrule needs a rule, so the row without one is left out. For the others it must give
    // the same text as repeatLabel.
    if (c.rule) {
      EXPECT_EQ(describeRrule(en(), *c.rule), QString::fromUtf8(c.en));
    }
  }
}

TEST_F(Dates, DeadlinesCountCalendarDays) {
  setToday(2024, 5, 6);
  // Must be the same day as the clock set above: deadlineLabel counts from this one, while
  // describe(), which builds expected texts further down, counts from the clock. The name hides
  // the function today() inside this test.
  const QDate today(2024, 5, 6);
  struct Case {
    std::optional<QString> deadline;
    // No deadline gives no label at all. In a label the second value marks it as urgent, which
    // holds for a passed deadline and up to three days ahead.
    std::optional<DeadlineLabel> en, vi;
  };
  for (const Case &c : std::initializer_list<Case>{
           {std::nullopt, std::nullopt, std::nullopt},
           {"2024-05-05", DeadlineLabel{"Deadline passed", true}, DeadlineLabel{"Đã qua hạn chót", true}},
           {"2023-12-31", DeadlineLabel{"Deadline passed", true}, DeadlineLabel{"Đã qua hạn chót", true}},
           {"2024-05-06", DeadlineLabel{"Deadline today", true}, DeadlineLabel{"Hạn chót hôm nay", true}},
           {"2024-05-07", DeadlineLabel{"1 day to the deadline", true}, DeadlineLabel{"Còn 1 ngày tới hạn chót", true}},
           {"2024-05-09", DeadlineLabel{"3 days to the deadline", true},
            DeadlineLabel{"Còn 3 ngày tới hạn chót", true}},
       }) {
    SCOPED_TRACE(c.deadline.value_or("(none)").toStdString());
    EXPECT_EQ(deadlineLabel(en(), c.deadline, today), c.en);
    EXPECT_EQ(deadlineLabel(vi(), c.deadline, today), c.vi);
  }
  // Beyond three days, the day's own text (CLDR's, checked against Babel below), not urgent.
  for (const char *day : {"2024-05-10", "2025-01-02"}) {
    // 10 May is four days away, the first day past the limit; 2 January 2025 also lies in another
    // year.
    SCOPED_TRACE(day);
    EXPECT_EQ(deadlineLabel(en(), QString(day), today), (DeadlineLabel{"Deadline " + describe(en(), day), false}));
    EXPECT_EQ(deadlineLabel(vi(), QString(day), today),
              (DeadlineLabel{QString::fromUtf8("Hạn chót ") + describe(vi(), day), false}));
  }
  // Across the spring clock change the count is still three calendar days.
  ScopedZone newYork(kNewYork);
  // From 9 to 12 March there are 24 + 23 + 24 = 71 hours, which whole divisions by 24 would turn
  // into 2 days.
  EXPECT_EQ(deadlineLabel(en(), QString("2024-03-12"), QDate(2024, 3, 9)),
            (DeadlineLabel{"3 days to the deadline", true}));
}

TEST_F(Dates, BucketsOfTasksOnADay) {
  const QDate day(2024, 5, 6);
  // The due day is before the tested day in every row that has one, yet the rows end in different
  // buckets: it is nextDate that decides, not the due date.
  const DueDto due{.date = "2024-05-01"};
  struct Case {
    const char *name;
    // Fields a row leaves out keep their defaults, so {} is an open task with neither due date nor
    // next occurrence.
    TaskDto task;
    DueBucket bucket;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"done and overdue", {.due = due, .done = true, .nextDate = QString("2024-05-01")}, DueBucket::done},
           {"open without due", {}, DueBucket::someday},
           {"a repeat with no occurrence left", {.due = due, .rrule = QString("FREQ=DAILY;COUNT=2")}, DueBucket::done},
           {"overdue", {.due = due, .nextDate = QString("2024-05-01")}, DueBucket::overdue},
           {"today", {.due = due, .nextDate = QString("2024-05-06")}, DueBucket::today},
           {"tomorrow", {.due = due, .nextDate = QString("2024-05-07")}, DueBucket::tomorrow},
           {"upcoming", {.due = due, .nextDate = QString("2024-05-08")}, DueBucket::upcoming},
       }) {
    SCOPED_TRACE(c.name);
    // The done flag outweighs an overdue date, and a task without a due date goes to someday. A
    // repeating task that has a due date but no next one counts as done.
    EXPECT_EQ(bucketOf(c.task, day), c.bucket);
  }
  struct Title {
    DueBucket bucket;
    const char *en, *vi;
  };
  for (const Title &t : std::initializer_list<Title>{{DueBucket::overdue, "Overdue", "Quá hạn"},
                                                     {DueBucket::today, "Today", "Hôm nay"},
                                                     {DueBucket::tomorrow, "Tomorrow", "Ngày mai"},
                                                     {DueBucket::upcoming, "Upcoming", "Sắp tới"},
                                                     {DueBucket::someday, "No date", "Chưa có ngày"},
                                                     {DueBucket::done, "Done", "Đã xong"}}) {
    EXPECT_EQ(bucketTitle(en(), t.bucket), QString::fromUtf8(t.en));
    EXPECT_EQ(bucketTitle(vi(), t.bucket), QString::fromUtf8(t.vi));
  }
}

TEST_F(Dates, SnoozeChoicesEndAtTheirLocalMoments) {
  struct Case {
    SnoozeChoice choice;
    // The end lies after now in every row, even when the choice's usual hour has already come.
    QDateTime now, end;
  };
  // Tonight means 18:00 while that is still ahead; from 18:00 on it means one hour later, so 21:15
  // gives 22:15. Next week means the coming Monday at 09:00, and on a Monday the one seven days
  // later, even at 08:00 when 09:00 is still ahead.
  for (const Case &c : std::initializer_list<Case>{
           {SnoozeChoice::hour, at(2024, 5, 6, 23, 30), at(2024, 5, 7, 0, 30)},
           {SnoozeChoice::tonight, at(2024, 5, 6, 17, 30), at(2024, 5, 6, 18, 0)},
           {SnoozeChoice::tonight, at(2024, 5, 6, 18, 0), at(2024, 5, 6, 19, 0)},
           {SnoozeChoice::tonight, at(2024, 5, 6, 21, 15), at(2024, 5, 6, 22, 15)},
           {SnoozeChoice::tomorrow, at(2024, 12, 31, 8, 0), at(2025, 1, 1, 9, 0)},
           // Sunday 5 May, Monday 6 May, Wednesday 8 May 2024.
           {SnoozeChoice::nextWeek, at(2024, 5, 5, 20, 0), at(2024, 5, 6, 9, 0)},
           {SnoozeChoice::nextWeek, at(2024, 5, 6, 8, 0), at(2024, 5, 13, 9, 0)},
           {SnoozeChoice::nextWeek, at(2024, 5, 8, 12, 0), at(2024, 5, 13, 9, 0)},
           // Across a month end: Sunday 31 March 2024.
           {SnoozeChoice::nextWeek, at(2024, 3, 31, 12, 0), at(2024, 4, 1, 9, 0)},
       }) {
    SCOPED_TRACE(bridge::name(c.choice).toStdString() + " at " + c.now.toString(Qt::ISODate).toStdString());
    EXPECT_EQ(snoozeTarget(c.choice, c.now), c.end);
  }
}

TEST_F(Dates, ALanternLitTodayKeepsTheTimeUntilItHasPassed) {
  const TaskDto yesterdayAtEight{
      .due = DueDto{.date = "2024-05-05", .time = QString("08:00"), .timezone = QString("Asia/Ho_Chi_Minh")}};
  // At 10:00 the task's 08:00 is over, so the task moves to today as a whole day: the time zone
  // goes together with the time.
  const auto lit = lanternDue(yesterdayAtEight, at(2024, 5, 6, 10, 0));
  ASSERT_TRUE(lit);
  EXPECT_EQ(lit->due, (DueDto{.date = "2024-05-06"}));
  EXPECT_TRUE(lit->timeDropped);

  // The clock here is in UTC, and 08:00 in Ho Chi Minh City is 01:00 UTC. The time still counts as
  // ahead at 07:00, so the two clock readings are compared without converting between zones.
  const auto early = lanternDue(yesterdayAtEight, at(2024, 5, 6, 7, 0));
  ASSERT_TRUE(early);
  EXPECT_EQ(early->due,
            (DueDto{.date = "2024-05-06", .time = QString("08:00"), .timezone = QString("Asia/Ho_Chi_Minh")}));
  EXPECT_FALSE(early->timeDropped);

  // At 08:00 exactly the time has passed; a time that is not "HH:MM" never has.
  EXPECT_TRUE(lanternDue(yesterdayAtEight, at(2024, 5, 6, 8, 0))->timeDropped);
  const TaskDto oddTime{.due = DueDto{.date = "2024-05-05", .time = QString("8"), .timezone = QString("UTC")}};
  EXPECT_EQ(lanternDue(oddTime, at(2024, 5, 6, 23, 0))->due.time, QString("8"));
  // A colon in the usual place is enough for the time to be weighed, even with letters for the
  // hour. At half past midnight this one is dropped, just as "00:30" would be.
  const TaskDto wordTime{.due = DueDto{.date = "2024-05-05", .time = QString("xx:30"), .timezone = QString("UTC")}};
  EXPECT_TRUE(lanternDue(wordTime, at(2024, 5, 6, 0, 30))->timeDropped);

  // Nothing is returned for a task that has no due date, that repeats, or that is due on this very
  // day.
  EXPECT_FALSE(lanternDue(TaskDto{}, at(2024, 5, 6, 10, 0)));
  EXPECT_FALSE(
      lanternDue(TaskDto{.due = DueDto{.date = "2024-05-05"}, .rrule = QString("FREQ=DAILY")}, at(2024, 5, 6, 10, 0)));
  EXPECT_FALSE(lanternDue(TaskDto{.due = DueDto{.date = "2024-05-06"}}, at(2024, 5, 6, 10, 0)));
}

// describeDate through ICU against Babel's CLDR texts for every day of 2024: "MMMEd" while the
// clock is in 2024 (two weeks away, so no day reads as today, tomorrow or yesterday), "yMMMd"
// while it is in 2030; the heading skeletons "yMMMM" and "MMMMEEEEd", the week title's "MMMd"
// and the weekday names' "E" and "EEEEE" through formatDay.
TEST_F(Dates, EveryDayOfAYearAgreesWithBabelsCldr) {
  // Counts the comparisons, so that an empty or shortened file of texts cannot pass unnoticed.
  int checked = 0;
  for (const testing::BabelDateText &t : testing::readBabelDateTexts(GB_DATE_TEXTS)) {
    const QString &expected = t.text;
    const l10n::AppLocalizations &l = t.language == u"vi" ? vi() : en();
    const QDate day = parseIsoDate(t.day);
    // These skeletons are checked through formatDay alone. "MMMEd" and "yMMMd" are missing on
    // purpose: describeDate has to choose between them, so they take the path below.
    static const std::map<QString, Skeleton> plain{{"yMMMM", Skeleton::yMMMM},
                                                   {"MMMMEEEEd", Skeleton::MMMMEEEEd},
                                                   {"MMMd", Skeleton::MMMd},
                                                   {"E", Skeleton::E},
                                                   {"EEEEE", Skeleton::EEEEE}};
    if (auto skeleton = plain.find(t.skeleton); skeleton != plain.end()) {
      EXPECT_EQ(formatDay(l, day, skeleton->second), expected) << t.line;
      ++checked;
      continue;
    }
    if (t.skeleton == u"MMMEd") {
      // December steps back instead of forward, because 31 December plus 14 days would be 14
      // January 2025 and the text would no longer be that of the clock's own year.
      setNow(QDateTime(day.month() == 12 ? day.addDays(-14) : day.addDays(14), QTime(12, 0)));
      EXPECT_EQ(formatDay(l, day, Skeleton::MMMEd), expected) << t.line;
    } else {
      setToday(2030, 6, 15);
    }
    // Reached with either clock: the year set above decides which of the two forms describeDate
    // must pick.
    EXPECT_EQ(describe(l, t.day), expected) << t.line;
    ++checked;
  }
  // Two languages, seven skeletons (the five in the map, "MMMEd" and "yMMMd") and the 366 days of
  // a leap year make 5124 texts.
  EXPECT_EQ(checked, 2 * 7 * 366);
}

}  // namespace
}  // namespace brimgorn::dates
