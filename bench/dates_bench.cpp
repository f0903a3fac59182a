// What a list redraw spends on the date texts of its rows: describeDate and bucketOf for 1,000
// task rows, with the formatter cache warm (the first row of a process builds it), today read
// once per redraw as the lists do. Goal: under 5 ms per thousand rows.
#include <QDate>
#include <QLocale>

#include <benchmark/benchmark.h>

#include <vector>

#include "app/src/core/dates.h"

namespace {

using namespace brimgorn;

// Rows over a year around today, some with times, some undated or done, as a list holds them.
std::vector<bridge::TaskDto> rows(const QDate &today) {
  std::vector<bridge::TaskDto> out;
  for (int i = 0; i < 1000; ++i) {
    bridge::TaskDto task;
    task.title = QStringLiteral("Task %1").arg(i);
    if (i % 10 != 9) {
      const QString day = dates::isoDate(today.addDays((i * 37) % 400 - 200));
      task.due = bridge::DueDto{.date = day};
      if (i % 3 == 0) task.due->time = dates::hhmm(i % 24, (i * 7) % 60);
      task.nextDate = day;
    }
    task.done = i % 17 == 0;
    out.push_back(std::move(task));
  }
  return out;
}

void describeAndBucketThousandRows(benchmark::State &state, const char *locale) {
  const QDate today = dates::today();
  const l10n::AppLocalizations &l = l10n::lookupAppLocalizations(QLocale(QString::fromLatin1(locale)));
  const std::vector<bridge::TaskDto> tasks = rows(today);
  for (const auto &task : tasks) {
    if (task.due) benchmark::DoNotOptimize(dates::describeDate(l, task.due->date, today, task.due->time));
  }
  for (auto _ : state) {
    for (const auto &task : tasks) {
      benchmark::DoNotOptimize(dates::bucketOf(task, today));
      if (task.due) benchmark::DoNotOptimize(dates::describeDate(l, task.due->date, today, task.due->time));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tasks.size()));
}

BENCHMARK_CAPTURE(describeAndBucketThousandRows, en, "en")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(describeAndBucketThousandRows, vi, "vi")->Unit(benchmark::kMillisecond);

}  // namespace
