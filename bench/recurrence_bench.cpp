// Occurrence lists and reminders expand rules for every recurring task on each read, and
// every projection write converts a wall-clock time.
#include <benchmark/benchmark.h>

#include "core/domain/occurrences.h"
#include "core/domain/recurrence.h"

using namespace gornbrim;
using namespace std::chrono;

namespace {

Instant at(year_month_day d) { return Instant{sys_days{d}.time_since_epoch()}; }

Due berlin_due() { return DueDateTime{{year{2020} / January / 6, hours{9}}, "Europe/Berlin"}; }

void BM_ExpandYear(benchmark::State &state, const char *rule) {
  auto set = recurrence::rule_set(rule, berlin_due());
  for (auto _ : state) {
    auto got = set->expand(at(year{2026} / January / 1), at(year{2027} / January / 1));
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK_CAPTURE(BM_ExpandYear, weekly, "FREQ=WEEKLY;BYDAY=MO,WE,FR");
BENCHMARK_CAPTURE(BM_ExpandYear, monthly_last_weekday, "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1");
// Rules that rarely match: a daily one stops at the range's end, but libical searches a
// monthly one month by month past it (here up to 28 years, for a Sunday 29 February).
BENCHMARK_CAPTURE(BM_ExpandYear, rare_daily, "FREQ=DAILY;BYMONTH=2;BYMONTHDAY=29;BYDAY=SU");
BENCHMARK_CAPTURE(BM_ExpandYear, rare_monthly, "FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=29;BYDAY=SU");

void BM_RuleSet(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(recurrence::rule_set("FREQ=WEEKLY;BYDAY=MO,WE,FR", berlin_due()));
}
BENCHMARK(BM_RuleSet);

void BM_ExpandTwoWeeksOfMinutes(benchmark::State &state) {
  auto set = recurrence::rule_set("FREQ=MINUTELY;INTERVAL=15", berlin_due());
  for (auto _ : state) {
    auto got = set->expand(at(year{2026} / March / 20), at(year{2026} / April / 3));
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_ExpandTwoWeeksOfMinutes);

Task task_of(Due due, const char *rule, Offsets offsets) {
  Task t;
  t.title = "Stretch";
  t.due = std::move(due);
  t.rrule = rule;
  t.reminders = std::move(offsets);
  return t;
}

// What the reminder scheduler asks of each task with reminders, for the next 14 days.
void BM_Reminders(benchmark::State &state, Due due, const char *rule) {
  Task t = task_of(std::move(due), rule, {0, -15, -1440});
  const zones::Zone &device = *zones::find("Europe/Berlin");
  for (auto _ : state) {
    auto got = recurrence::reminders(t, at(year{2026} / March / 20), 540, device);
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK_CAPTURE(BM_Reminders, daily_timed, berlin_due(), "FREQ=DAILY");
BENCHMARK_CAPTURE(BM_Reminders, weekly_all_day, Due{year{2020} / January / 6}, "FREQ=WEEKLY;BYDAY=MO,WE,FR");

// Ticking a recurring task looks up to 1464 days ahead; a dense rule fills the 1000 cap.
void BM_OccurrencesOfFourYears(benchmark::State &state, const char *rule) {
  Task t = task_of(berlin_due(), rule, {});
  t.completed_until = year{2026} / March / 20;
  const zones::Zone &device = *zones::find("Europe/Berlin");
  for (auto _ : state) {
    auto got = recurrence::occurrences(t, at(year{2026} / March / 19), at(year{2030} / March / 23), device);
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK_CAPTURE(BM_OccurrencesOfFourYears, daily, "FREQ=DAILY");
BENCHMARK_CAPTURE(BM_OccurrencesOfFourYears, yearly, "FREQ=YEARLY");

void BM_LocalToUtc(benchmark::State &state) {
  const zones::Zone &zone = *zones::find("America/New_York");
  LocalDateTime local{year{2026} / March / 8, hours{2} + minutes{30}};
  for (auto _ : state) {
    auto got = recurrence::local_to_utc(local, zone);
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_LocalToUtc);

void BM_FindZone(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(zones::find("Asia/Ho_Chi_Minh"));
}
BENCHMARK(BM_FindZone);

}  // namespace
