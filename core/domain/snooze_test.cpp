#include "core/domain/snooze.h"

#include <gtest/gtest.h>

#include "tests/support/time_text.h"

namespace gornbrim {
namespace snooze_test {

using testing::all_day;
using testing::instant;
using testing::timed;
using testing::utc_text;

const zones::Zone &zone(std::string_view name) { return *zones::find(name); }

std::string until_text(SnoozeChoice choice, std::string_view now_utc, std::string_view zone_name) {
  auto got = snooze::snooze_until(choice, instant(now_utc), zone(zone_name));
  return got ? utc_text(*got) : "error: " + std::string(message(got.error()));
}

std::string due_text(const Due &due) {
  if (const auto *t = std::get_if<DueDateTime>(&due)) return format_local(t->local) + " " + t->tz;
  return format_date(std::get<Date>(due));
}

std::string due_text(SnoozeChoice choice, std::string_view now_utc, std::string_view zone_name,
                     const std::optional<Due> &current = std::nullopt) {
  auto got = snooze::snoozed_due(choice, instant(now_utc), zone(zone_name), current);
  return got ? due_text(*got) : "error: " + std::string(message(got.error()));
}

TEST(Snooze, EachChoiceEndsAtItsWallClockTime) {
  using enum SnoozeChoice;
  struct Case {
    SnoozeChoice choice;
    std::string_view now;  // UTC; Berlin is UTC+1 in winter, UTC+2 in summer
    std::string_view until;
  };
  const Case cases[] = {
      {Hour, "2026-03-10T10:15:30", "2026-03-10T11:15:30"},
      {Tonight, "2026-03-10T16:59:00", "2026-03-10T17:00:00"},  // 17:59 local: 18:00 today
      {Tonight, "2026-03-10T17:00:00", "2026-03-10T18:00:00"},  // 18:00:00 local: an hour on
      {Tonight, "2026-03-10T21:30:00", "2026-03-10T22:30:00"},
      {Tonight, "2026-03-10T23:30:00", "2026-03-11T17:00:00"},  // 00:30 local is the next day
      {Tomorrow, "2026-12-31T12:00:00", "2027-01-01T08:00:00"},
      {Tomorrow, "2026-03-28T12:00:00", "2026-03-29T07:00:00"},  // the clocks go forward overnight
      {NextWeek, "2026-03-09T12:00:00", "2026-03-16T08:00:00"},  // Monday: a week on
      {NextWeek, "2026-03-15T12:00:00", "2026-03-16T08:00:00"},  // Sunday: the next day
      {NextWeek, "2026-03-11T12:00:00", "2026-03-16T08:00:00"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.choice) << " at " << c.now);
    EXPECT_EQ(until_text(c.choice, c.now, "Europe/Berlin"), c.until);
  }
}

TEST(Snooze, FailsOutsideTheSupportedRange) {
  Instant last = Instant::max();
  for (SnoozeChoice choice : {SnoozeChoice::Hour, SnoozeChoice::Tomorrow, SnoozeChoice::NextWeek}) {
    auto got = snooze::snooze_until(choice, last, zones::utc());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), RecurrenceError::DateOutOfRange);
    auto due = snooze::snoozed_due(choice, last, zones::utc(), std::nullopt);
    if (choice == SnoozeChoice::Hour) {
      ASSERT_FALSE(due);
      EXPECT_EQ(due.error(), RecurrenceError::DateOutOfRange);
    } else {
      // A date due needs no instant.
      ASSERT_TRUE(due);
    }
  }
}

TEST(SnoozedDue, HourAndTonightGiveTheNextWholeMinuteInTheZone) {
  // Hanoi is UTC+7 all year.
  EXPECT_EQ(due_text(SnoozeChoice::Hour, "2026-03-10T03:15:30", "Asia/Ho_Chi_Minh"),
            "2026-03-10T11:16:00 Asia/Ho_Chi_Minh");
  EXPECT_EQ(due_text(SnoozeChoice::Hour, "2026-03-10T03:15:00", "Asia/Ho_Chi_Minh"),
            "2026-03-10T11:15:00 Asia/Ho_Chi_Minh");
  EXPECT_EQ(due_text(SnoozeChoice::Hour, "2026-03-10T15:59:00.001", "Asia/Ho_Chi_Minh"),
            "2026-03-11T00:00:00 Asia/Ho_Chi_Minh");
  EXPECT_EQ(due_text(SnoozeChoice::Tonight, "2026-03-10T03:15:30", "Asia/Ho_Chi_Minh"),
            "2026-03-10T18:00:00 Asia/Ho_Chi_Minh");
  // The zone passed in wins over the current due's.
  EXPECT_EQ(due_text(SnoozeChoice::Tonight, "2026-03-10T03:15:30", "Asia/Ho_Chi_Minh",
                     timed("2026-03-10T09:00:00", "Asia/Tokyo")),
            "2026-03-10T18:00:00 Asia/Ho_Chi_Minh");
  // 01:20 EDT, an hour on is 01:20 EST, which reads as the earlier 01:20: the due moves on to
  // the first minute that is not before the snooze end.
  EXPECT_EQ(due_text(SnoozeChoice::Hour, "2026-11-01T05:20:00", "America/New_York"),
            "2026-11-01T02:00:00 America/New_York");
}

TEST(SnoozedDue, TomorrowAndNextWeekKeepATimedDuesTimeAndZone) {
  const std::optional<Due> tokyo = timed("2026-03-02T14:30:00", "Asia/Tokyo");
  const std::optional<Due> date_due = all_day("2026-03-02");
  // 23:30 UTC on the 10th is already the 11th in Hanoi.
  EXPECT_EQ(due_text(SnoozeChoice::Tomorrow, "2026-03-10T23:30:00", "Asia/Ho_Chi_Minh", tokyo),
            "2026-03-12T14:30:00 Asia/Tokyo");
  EXPECT_EQ(due_text(SnoozeChoice::NextWeek, "2026-03-10T23:30:00", "Asia/Ho_Chi_Minh", tokyo),
            "2026-03-16T14:30:00 Asia/Tokyo");
  EXPECT_EQ(due_text(SnoozeChoice::Tomorrow, "2026-03-10T23:30:00", "Asia/Ho_Chi_Minh", date_due), "2026-03-12");
  EXPECT_EQ(due_text(SnoozeChoice::NextWeek, "2026-03-10T23:30:00", "Asia/Ho_Chi_Minh"), "2026-03-16");
  EXPECT_EQ(due_text(SnoozeChoice::Tomorrow, "2026-12-31T12:00:00", "Etc/UTC"), "2027-01-01");
}

}  // namespace
}  // namespace gornbrim
