// The lunisolar calendar as the world asks it, with nothing cached: per date what the day life
// and the festival view ask of today (lunar_date, festival, moon_age), over the days of ten
// years so that leap years weigh as they come; and a whole year of festival, season and
// moon_phase, as a year view asks them, which must stay under 10 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <vector>

#include "core/world/festival.h"
#include "core/world/season.h"

using namespace gornbrim;

namespace {

std::vector<Date> days(int first_year, int years) {
  std::vector<Date> out;
  const auto start =
      std::chrono::sys_days{Date{std::chrono::year{first_year}, std::chrono::January, std::chrono::day{1}}};
  const auto end =
      std::chrono::sys_days{Date{std::chrono::year{first_year + years}, std::chrono::January, std::chrono::day{1}}};
  for (auto d = start; d < end; d += std::chrono::days{1}) out.emplace_back(d);
  return out;
}

const std::vector<Date> &decade() {
  static const std::vector<Date> d = days(2020, 10);
  return d;
}

template <typename Ask>
void per_date(benchmark::State &state, Ask ask) {
  const auto &dates = decade();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ask(dates[i]));
    i = (i + 1) % dates.size();
  }
}

void BM_LunarDate(benchmark::State &state) { per_date(state, season::lunar_date); }
BENCHMARK(BM_LunarDate)->Unit(benchmark::kMicrosecond);

void BM_Festival(benchmark::State &state) { per_date(state, season::festival); }
BENCHMARK(BM_Festival)->Unit(benchmark::kMicrosecond);

void BM_FestivalKind(benchmark::State &state) { per_date(state, festival::kind); }
BENCHMARK(BM_FestivalKind)->Unit(benchmark::kMicrosecond);

void BM_MoonAge(benchmark::State &state) { per_date(state, season::moon_age); }
BENCHMARK(BM_MoonAge)->Unit(benchmark::kMicrosecond);

// 2025 has a leap month, so its lunar dates cost the most.
void BM_YearView(benchmark::State &state) {
  const std::vector<Date> year = days(2025, 1);
  for (auto _ : state) {
    for (const Date &d : year) {
      benchmark::DoNotOptimize(season::festival(d));
      benchmark::DoNotOptimize(season::season(d));
      benchmark::DoNotOptimize(season::moon_phase(d));
    }
  }
  state.counters["days"] = static_cast<double>(year.size());
}
BENCHMARK(BM_YearView)->Unit(benchmark::kMillisecond);

}  // namespace
