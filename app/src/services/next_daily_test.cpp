// notifications::nextDaily against Python's zoneinfo, asked at test time on this machine's zone
// data (testdata/next_daily.py): both sides read the same system zones.
#include <gtest/gtest.h>

#include <QTimeZone>

#include <sstream>
#include <string>
#include <vector>

#include "app/src/services/notification_scheduler.h"
#include "tests/support/python.h"

namespace brimgorn {
namespace {

// One moment and the daily minute asked for at it; `what` only names the case in a failure.
struct DailyCase {
  const char *what;
  const char *zone;
  const char *localNow;  // ISO, on the zone's wall clock
  int fold;              // 1: the second of two equal wall times
  int minuteOfDay;
};

// In New York's gap 02:30 is read with the offset before it, UTC−5, which is 07:30 UTC and shows
// as 03:30. In the overlap 01:30 comes at 05:30 and again at 06:30 UTC; only the first counts, so
// at the first 01:45 the answer is already tomorrow's. Lord Howe's gap is half an hour, which
// takes 02:15 to 02:45.
TEST(NextDaily, AgreesWithZoneinfoAroundTheDayAndTheZonesChanges) {
  const std::vector<DailyCase> cases{
      {"a second before the minute: today", "America/New_York", "2026-05-06T07:59:59", 0, 480},
      {"at the minute: tomorrow", "America/New_York", "2026-05-06T08:00:00", 0, 480},
      {"a millisecond after the minute: tomorrow", "America/New_York", "2026-05-06T08:00:00.001", 0, 480},
      {"across the year end", "America/New_York", "2026-12-31T21:00:00", 0, 480},
      {"across the year end at midnight", "Asia/Ho_Chi_Minh", "2026-12-31T23:59:59", 0, 0},
      {"the last minute of the day", "Asia/Ho_Chi_Minh", "2026-12-31T12:00:00", 0, 1439},
      {"in the spring gap: moved forward by the gap", "America/New_York", "2026-03-08T00:00:00", 0, 150},
      {"at the start of the spring gap", "America/New_York", "2026-03-08T01:59:00", 0, 120},
      {"the day before the gap, past the minute", "America/New_York", "2026-03-07T03:00:00", 0, 150},
      {"after the gap on its day", "America/New_York", "2026-03-08T03:00:00", 0, 480},
      {"on the day of the gap, the morning minute", "America/New_York", "2026-03-08T07:59:59", 0, 480},
      {"an ambiguous time: the earlier instant", "America/New_York", "2026-11-01T00:00:00", 0, 90},
      {"between the two equal times: tomorrow", "America/New_York", "2026-11-01T01:45:00", 0, 90},
      {"in the repeated hour, after both", "America/New_York", "2026-11-01T01:45:00", 1, 90},
      {"the day before the overlap, past the minute", "America/New_York", "2026-10-31T02:00:00", 0, 90},
      {"on the day of the overlap, the morning minute", "America/New_York", "2026-11-01T07:59:59", 0, 480},
      {"a half-hour change", "Australia/Lord_Howe", "2026-10-04T00:00:00", 0, 135},
      {"UTC", "UTC", "2026-05-06T23:59:59", 0, 480},
  };
  // One argument for each case, in order, so that a single run of the script answers them all.
  std::vector<std::string> args;
  for (const DailyCase &c : cases) {
    args.push_back(std::string(c.zone) + " " + c.localNow + " " + std::to_string(c.fold) + " " +
                   std::to_string(c.minuteOfDay));
  }
  std::optional<std::string> oracle = gornbrim::testing::python_output("app/src/services/testdata/next_daily.py", args);
  ASSERT_TRUE(oracle) << "the zoneinfo script failed";
  std::istringstream lines(*oracle);
  for (const DailyCase &c : cases) {
    SCOPED_TRACE(c.what);
    std::int64_t nowMs = 0, expected = 0;
    // Stops at the first missing pair, as the answers are matched to the cases by position alone.
    // `nowMs` comes from the script too, so the fold is resolved there and both sides start from
    // the same instant.
    ASSERT_TRUE(lines >> nowMs >> expected);
    const QTimeZone zone(c.zone);
    ASSERT_TRUE(zone.isValid()) << c.zone;
    EXPECT_EQ(notifications::nextDaily(nowMs, zone, c.minuteOfDay), expected);
  }
}

}  // namespace
}  // namespace brimgorn
