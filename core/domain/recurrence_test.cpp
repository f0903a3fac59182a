#include "core/domain/recurrence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/support/time_text.h"

namespace gornbrim {
namespace {

using namespace std::chrono;
using recurrence::RuleSet;

using testing::all_day;
using testing::instant;
using testing::local;
using testing::split;
using testing::timed;
using testing::utc_text;

Instant instant_of(const Occurrence &o) {
  if (const auto *t = std::get_if<TimedOccurrence>(&o)) return t->at;
  return Instant{sys_days{std::get<Date>(o)}.time_since_epoch()};
}

// Rules in several zones across offset changes, as python-dateutil expands them.
TEST(Recurrence, ExpansionMatchesDateutil) {
  std::ifstream in(testing::source_path("core/domain/testdata/recurrence_oracle.txt"));
  ASSERT_TRUE(in) << "missing oracle data";
  std::string line;
  int windows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    SCOPED_TRACE(line.substr(0, 120));
    auto f = split(line, '|');
    ASSERT_GE(f.size(), 5u);
    Due due = f[0] == "-" ? all_day(f[1]) : timed(f[1], f[0]);
    auto set = recurrence::rule_set(f[2], due);
    ASSERT_TRUE(set.has_value()) << message(set.error());
    std::vector<std::string> want = f.size() > 5 ? split(f[5], ' ') : std::vector<std::string>{};
    std::sort(want.begin(), want.end());
    auto got = set->expand(instant(f[3]), instant(f[4]));
    std::vector<std::string> got_text;
    for (const Occurrence &o : got.occurrences) {
      got_text.push_back(utc_text(instant_of(o)));
      EXPECT_EQ(std::holds_alternative<Date>(o), f[0] == "-");
      if (const auto *t = std::get_if<TimedOccurrence>(&o)) {
        EXPECT_EQ(t->local, zones::to_local(*zones::find(f[0]), t->at)) << "local time is the instant's reading";
      }
    }
    EXPECT_EQ(got_text, want);
    EXPECT_LT(got.steps, 1000u) << "dense rules far from their start are moved forward, not walked";
    ++windows;
  }
  EXPECT_GE(windows, 30);
}

TEST(Recurrence, RuleSetRefusesBadRulesAndZones) {
  Due ny = timed("2026-03-02T09:00:00", "America/New_York");
  struct Case {
    std::string_view rule;
    Due due;
    RecurrenceError error;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"RRULE:FREQ=DAILY", ny, RecurrenceError::InvalidRule},
           {"FREQ=DAILY\nCOUNT=2", ny, RecurrenceError::InvalidRule},
           {"FREQ=DAILY\r", ny, RecurrenceError::InvalidRule},
           {"FREQ=DAILY;INTERVAL=0", ny, RecurrenceError::InvalidRule},
           {"FREQ=DAILY;INTERVAL=-2", ny, RecurrenceError::InvalidRule},
           {"FREQ=FORTNIGHTLY", ny, RecurrenceError::InvalidRule},
           {"FREQ=DAILY;COLOR=RED", ny, RecurrenceError::InvalidRule},
           {"FREQ=DAILY;COUNT=3;UNTIL=20260401T000000Z", ny, RecurrenceError::InvalidRule},
           {"FREQ=DAILY;BYMONTH=13", ny, RecurrenceError::InvalidRule},
           {"BYDAY=MO", ny, RecurrenceError::InvalidRule},
           {"", ny, RecurrenceError::InvalidRule},
           {std::string_view("FREQ=DAILY\0;COUNT=1", 19), ny, RecurrenceError::InvalidRule},
           // Parts that would make the expander step through every skipped second or minute.
           {"FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30", ny, RecurrenceError::InvalidRule},
           {"FREQ=SECONDLY;INTERVAL=2;BYSECOND=1", ny, RecurrenceError::InvalidRule},
           {"FREQ=MINUTELY;BYHOUR=9", ny, RecurrenceError::InvalidRule},
           {"FREQ=HOURLY;BYDAY=MO", ny, RecurrenceError::InvalidRule},
           {"FREQ=HOURLY;BYMINUTE=0,30;BYSETPOS=5", ny, RecurrenceError::InvalidRule},
           // Month days that no month of the rule has: the rule can never occur.
           {"FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30", ny, RecurrenceError::InvalidRule},
           {"FREQ=YEARLY;BYMONTH=4,6;BYMONTHDAY=31,-31", ny, RecurrenceError::InvalidRule},
           {"RSCALE=CHINESE;FREQ=YEARLY;BYMONTH=5L", ny, RecurrenceError::InvalidRule},
           {"FREQ=YEARLY;rscale=gregorian", ny, RecurrenceError::InvalidRule},
           // libical puts week-number occurrences on wrong days.
           {"FREQ=YEARLY;BYWEEKNO=1;BYDAY=MO", ny, RecurrenceError::InvalidRule},
           // libical picks BYSETPOS among days, not among the times of the interval.
           {"FREQ=DAILY;BYHOUR=9,17;BYSETPOS=1", ny, RecurrenceError::InvalidRule},
           {"FREQ=MONTHLY;BYDAY=MO;BYHOUR=9,17;BYSETPOS=-1", ny, RecurrenceError::InvalidRule},
           {"FREQ=WEEKLY;BYDAY=MO,WE;BYMINUTE=0,30;BYSETPOS=2", ny, RecurrenceError::InvalidRule},
           {"FREQ=YEARLY;BYMONTH=3;BYDAY=MO;BYSECOND=0,30;BYSETPOS=1", ny, RecurrenceError::InvalidRule},
           {"FREQ=DAILY", timed("2026-03-02T09:00:00", "Mars/Olympus"), RecurrenceError::UnknownZone},
           {"FREQ=DAILY", timed("2026-03-02T09:00:00", "america/new_york"), RecurrenceError::UnknownZone},
           {"FREQ=DAILY", timed("2011-12-30T12:00:00", "Pacific/Apia"), RecurrenceError::DateOutOfRange},
           {"FREQ=DAILY", timed("2400-01-01T12:00:00", "Europe/Berlin"), RecurrenceError::DateOutOfRange},
       }) {
    SCOPED_TRACE(c.rule);
    auto set = recurrence::rule_set(c.rule, c.due);
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error(), c.error);
    EXPECT_EQ(recurrence::validate_rrule(c.rule, c.due), std::unexpected(c.error));
  }
  for (std::string_view rule :
       {"FREQ=WEEKLY;BYDAY=MO", "freq=daily;count=3", "FREQ=HOURLY;BYMINUTE=0,30",
        "FREQ=MINUTELY;INTERVAL=15;BYSECOND=0", "FREQ=MONTHLY;BYDAY=MO;BYHOUR=9;BYMINUTE=30;BYSETPOS=1",
        "FREQ=MONTHLY;BYDAY=-1FR", "FREQ=YEARLY;UNTIL=20300101T000000Z", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29",
        "FREQ=MONTHLY;BYMONTH=4,5;BYMONTHDAY=31"}) {
    SCOPED_TRACE(rule);
    EXPECT_TRUE(recurrence::validate_rrule(rule, ny).has_value());
  }
  EXPECT_EQ(message(RecurrenceError::InvalidRule), "rrule is not a valid RFC 5545 recurrence rule");
  EXPECT_EQ(message(RecurrenceError::UnknownZone), "due has an unknown IANA timezone");
  EXPECT_EQ(message(RecurrenceError::DateOutOfRange), "date is outside the supported range");
}

// The expander stops reading at an empty part and keeps INTERVAL, COUNT and BYDAY ordinals in
// narrow integers; a rule it would read as another rule must be refused, not expanded.
TEST(Recurrence, RuleSetRefusesRulesTheExpanderWouldReadAsAnotherRule) {
  Due due = timed("2026-03-02T09:00:00", "Europe/Berlin");
  for (std::string_view rule : {
           "FREQ=DAILY;;COUNT=2",               // would recur for ever
           "FREQ=WEEKLY;INTERVAL=2;;BYDAY=TU",  // would recur every other Monday
           "FREQ=SECONDLY;INTERVAL=86400",      // would read as 20864
           "FREQ=DAILY;INTERVAL=65537",         // would read as 1
           "freq=daily;interval=-65535",        // would read as 1
           "FREQ=DAILY;COUNT=4294967298",       // would read as 2
           "FREQ=DAILY;COUNT=-4294967295",      // would read as 1
           "FREQ=MONTHLY;BYDAY=65537MO",        // would read as 1MO
           "FREQ=MONTHLY;BYDAY=TU,-65537FR",    // would read as TU,-1FR
       }) {
    SCOPED_TRACE(rule);
    EXPECT_EQ(recurrence::validate_rrule(rule, due), std::unexpected(RecurrenceError::InvalidRule));
  }
  // Written forms the expander reads as they say stay valid.
  for (std::string_view rule :
       {"FREQ=DAILY;", "FREQ=DAILY;COUNT=2;", "FREQ=DAILY;INTERVAL=32767", "FREQ=DAILY;COUNT=2147483647",
        "FREQ=MONTHLY;BYDAY=+2MO,-1FR,SU", "FREQ=MONTHLY;INTERVAL=5;BYDAY=4MO,2FR,4TU", "FREQ=YEARLY;BYDAY=53MO",
        "Freq=Weekly;Interval=2;ByDay=MO,TH"}) {
    SCOPED_TRACE(rule);
    EXPECT_TRUE(recurrence::validate_rrule(rule, due).has_value());
  }
}

TEST(Recurrence, LocalToUtcFollowsTheSkippedAndRepeatedHourRules) {
  const zones::Zone &ny = *zones::find("America/New_York");
  EXPECT_EQ(recurrence::local_to_utc(local("2026-03-08T02:30:00"), ny).value(), instant("2026-03-08T07:30:00"));
  EXPECT_EQ(recurrence::local_to_utc(local("2026-11-01T01:30:00"), ny).value(), instant("2026-11-01T05:30:00"));
  EXPECT_EQ(recurrence::local_to_utc(local("2011-12-30T12:00:00"), *zones::find("Pacific/Apia")),
            std::unexpected(RecurrenceError::DateOutOfRange));
}

TEST(Recurrence, SingleOccurrenceOfEachKindOfDue) {
  EXPECT_EQ(recurrence::single_occurrence(all_day("2026-05-06")).value(), Occurrence{*parse_date("2026-05-06")});
  // A skipped wall-clock time keeps its own reading and gets the instant of the rule.
  auto skipped = recurrence::single_occurrence(timed("2026-03-08T02:30:00", "America/New_York"));
  ASSERT_TRUE(skipped.has_value());
  Occurrence want = TimedOccurrence{local("2026-03-08T02:30:00"), instant("2026-03-08T07:30:00")};
  EXPECT_EQ(*skipped, want);
  EXPECT_EQ(occurrence_date(*skipped), *parse_date("2026-03-08"));
  EXPECT_EQ(recurrence::single_occurrence(timed("2026-03-08T02:30:00", "Nowhere/City")),
            std::unexpected(RecurrenceError::UnknownZone));
  EXPECT_EQ(recurrence::single_occurrence(timed("2011-12-30T12:00:00", "Pacific/Apia")),
            std::unexpected(RecurrenceError::DateOutOfRange));
}

TEST(Recurrence, ExpansionIsBoundedInWorkAndOutput) {
  Due old = timed("2016-01-01T00:00:00", "Europe/Berlin");
  // Every second for ten years before the range: moved forward, not walked.
  auto every_second = recurrence::rule_set("FREQ=SECONDLY", old);
  ASSERT_TRUE(every_second.has_value());
  auto got = every_second->expand(instant("2026-06-01T12:00:00"), instant("2026-06-01T12:00:10"));
  EXPECT_EQ(got.occurrences.size(), 10u);
  EXPECT_LT(got.steps, 200u);
  ASSERT_FALSE(got.occurrences.empty());
  EXPECT_EQ(instant_of(got.occurrences.front()), instant("2026-06-01T12:00:00"));

  // With COUNT and no BY parts the skipped intervals are counted off: exactly 10 remain.
  // 3653 days of minutes from 2016-01-01 00:00 Berlin time, and 10 more.
  auto counted = recurrence::rule_set("FREQ=MINUTELY;COUNT=5260330", old);
  ASSERT_TRUE(counted.has_value());
  got = counted->expand(instant("2025-12-31T23:00:00"), instant("2027-01-01T00:00:00"));
  ASSERT_EQ(got.occurrences.size(), 10u);
  EXPECT_EQ(utc_text(instant_of(got.occurrences.back())), "2025-12-31T23:09:00");
  EXPECT_LT(got.steps, 200u);

  // COUNT with BY parts must be walked from the start; the walk stops at the step bound.
  auto walked = recurrence::rule_set("FREQ=HOURLY;BYMINUTE=0,30;COUNT=1000000", old);
  ASSERT_TRUE(walked.has_value());
  got = walked->expand(instant("2026-01-01T00:00:00"), instant("2026-01-02T00:00:00"));
  EXPECT_TRUE(got.occurrences.empty());
  EXPECT_EQ(got.steps, RuleSet::max_steps);

  // At most the first 1000 occurrences, in time order.
  auto minutely = recurrence::rule_set("FREQ=MINUTELY", timed("2026-01-01T00:00:00", "Asia/Ho_Chi_Minh"));
  ASSERT_TRUE(minutely.has_value());
  got = minutely->expand(instant("2026-02-01T00:00:00"), instant("2026-02-03T00:00:00"));
  ASSERT_EQ(got.occurrences.size(), RuleSet::max_occurrences);
  EXPECT_EQ(utc_text(instant_of(got.occurrences.front())), "2026-02-01T00:00:00");
  EXPECT_EQ(utc_text(instant_of(got.occurrences.back())), "2026-02-01T16:39:00");
}

TEST(Recurrence, ExpansionEdges) {
  auto daily = recurrence::rule_set("FREQ=DAILY", timed("2026-01-01T09:00:00.250", "Europe/Berlin"));
  ASSERT_TRUE(daily.has_value());
  EXPECT_TRUE(daily->expand(instant("2026-02-01T00:00:00"), instant("2026-02-01T00:00:00")).occurrences.empty());
  EXPECT_TRUE(daily->expand(instant("2026-02-02T00:00:00"), instant("2026-02-01T00:00:00")).occurrences.empty());
  EXPECT_TRUE(daily->expand(instant("2025-01-01T00:00:00"), instant("2025-12-31T00:00:00")).occurrences.empty());
  // The due's fraction of a second is carried by every occurrence; the range is half-open.
  auto got = daily->expand(instant("2026-02-01T08:00:00.250"), instant("2026-02-02T08:00:00.250"));
  ASSERT_EQ(got.occurrences.size(), 1u);
  EXPECT_EQ(std::get<TimedOccurrence>(got.occurrences[0]).local, local("2026-02-01T09:00:00.250"));
  EXPECT_FALSE(daily->all_day());

  // An UNTIL date keeps the whole of that day in the due's zone.
  auto until_day = recurrence::rule_set("FREQ=DAILY;UNTIL=20260205", timed("2026-02-01T21:00:00", "America/New_York"));
  ASSERT_TRUE(until_day.has_value());
  got = until_day->expand(instant("2026-01-01T00:00:00"), instant("2026-03-01T00:00:00"));
  ASSERT_EQ(got.occurrences.size(), 5u);
  EXPECT_EQ(std::get<TimedOccurrence>(got.occurrences.back()).local, local("2026-02-05T21:00:00"));

  // An UNTIL beyond the instants' range keeps every occurrence, one before it the due alone.
  auto far = recurrence::rule_set("FREQ=DAILY;UNTIL=86210602T120000Z", timed("2026-02-01T21:00:00", "Europe/Berlin"));
  ASSERT_TRUE(far.has_value());
  EXPECT_EQ(far->expand(instant("2026-02-01T00:00:00"), instant("2026-02-11T00:00:00")).occurrences.size(), 10u);
  auto before = recurrence::rule_set("FREQ=DAILY;UNTIL=12000101T000000Z", timed("2026-02-01T21:00:00", "Europe/Berlin"));
  ASSERT_TRUE(before.has_value());
  got = before->expand(instant("2026-02-01T00:00:00"), instant("2026-02-11T00:00:00"));
  ASSERT_EQ(got.occurrences.size(), 1u);
  EXPECT_EQ(std::get<TimedOccurrence>(got.occurrences[0]).local, local("2026-02-01T21:00:00"));

  // An all-day due recurs at 00:00 UTC and yields dates.
  auto weekly = recurrence::rule_set("FREQ=WEEKLY", all_day("2026-01-05"));
  ASSERT_TRUE(weekly.has_value());
  EXPECT_TRUE(weekly->all_day());
  got = weekly->expand(instant("2026-01-12T00:00:00"), instant("2026-01-19T00:00:01"));
  ASSERT_EQ(got.occurrences.size(), 2u);
  EXPECT_EQ(got.occurrences[1], Occurrence{*parse_date("2026-01-19")});
}

TEST(Recurrence, ExpandsTheSameOnManyThreads) {
  auto expand_once = [] {
    auto set = recurrence::rule_set("FREQ=WEEKLY;BYDAY=MO,TH", timed("2026-01-01T07:45:00", "Australia/Sydney"));
    std::vector<Instant> out;
    if (!set) return out;
    for (const Occurrence &o :
         set->expand(instant("2026-03-01T00:00:00"), instant("2026-06-01T00:00:00")).occurrences) {
      out.push_back(instant_of(o));
    }
    return out;
  };
  std::vector<Instant> serial = expand_once();
  ASSERT_EQ(serial.size(), 27u);
  std::vector<std::vector<Instant>> results(6);
  std::vector<std::thread> threads;
  for (auto &r : results) threads.emplace_back([&r, &expand_once] { r = expand_once(); });
  for (auto &t : threads) t.join();
  for (const auto &r : results) EXPECT_EQ(r, serial);
}

}  // namespace
}  // namespace gornbrim
