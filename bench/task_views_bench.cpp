// Ticking or renaming one task in a long list: the by-date view reads its page of 10,000 open
// tasks again, in which one title changed (it alternates between one line and two), builds its
// rows and lays out the list. The page comes from an in-memory reader; no core, no change stream.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QVBoxLayout>

#include <memory>

#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/tasks/views/task_views.h"
#include "bench/bench_qt_app.h"

namespace {

using namespace brimgorn;
using bridge::TaskDto;

QApplication &application() { return bench::qtApplication("task_views_bench"); }

// One list's page as the reader answers it now; the other reads find nothing.
class PageReader : public providers::GornbrimApi {
 public:
  state::Future<QList<bridge::ListDto>> getLists() override { return state::Future<QList<bridge::ListDto>>::ready({}); }
  state::Future<bridge::SettingsDto> getSettings() override { return state::Future<bridge::SettingsDto>::ready({}); }
  state::Future<QList<TaskDto>> getTasks(const QString &) override {
    return state::Future<QList<TaskDto>>::ready(page);
  }
  state::Future<TaskDto> getTask(const QString &) override { return state::Future<TaskDto>::ready({}); }
  state::Future<QList<TaskDto>> getSubtasks(const QString &) override {
    return state::Future<QList<TaskDto>>::ready({});
  }
  state::Future<QList<TaskDto>> searchTasks(const QString &) override {
    return state::Future<QList<TaskDto>>::ready({});
  }
  state::Future<QList<TaskDto>> getStarredTasks() override { return state::Future<QList<TaskDto>>::ready({}); }
  state::Future<QList<bridge::UpcomingSectionDto>> getUpcoming(const QString &) override {
    return state::Future<QList<bridge::UpcomingSectionDto>>::ready({});
  }
  state::Future<QList<bridge::OccurrenceDto>> getOccurrences(const QString &, const QString &) override {
    return state::Future<QList<bridge::OccurrenceDto>>::ready({});
  }
  // The limit is ignored and the whole page comes back, so the view ends up with as many tasks as
  // the reader holds, which is the size the benchmark waits for.
  state::Future<QList<TaskDto>> getTasksPage(const QString &, std::uint32_t) override {
    return state::Future<QList<TaskDto>>::ready(page);
  }
  state::Future<std::uint32_t> doneCount(const QString &) override { return state::Future<std::uint32_t>::ready(0); }

  // Read at each call, so an edit made between two reads shows up in the next one.
  QList<TaskDto> page;
};

// Every fourth task starred, every other one due on a day around 6 May 2024.
QList<TaskDto> openTasks(int count) {
  QList<TaskDto> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) {
    TaskDto t;
    // Padded to twelve digits, so task 5000 ends in 000000005000 and no two ids are alike; the
    // wait below finds its task by id.
    t.id = QStringLiteral("0190b8a4-6c1e-7000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
    t.listId = QStringLiteral("list");
    t.title = QStringLiteral("Task number %1 of the long list").arg(i);
    t.starred = i % 4 == 0;
    if (i % 2 == 0) {
      // Only even i gets here, so the days are the 14 odd ones from 01 to 27: i = 26 gives 27, i =
      // 28 gives 01 again, and task 5000 falls on 17.
      t.nextDate = QStringLiteral("2024-05-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
      t.due = bridge::DueDto{*t.nextDate, {}, {}};
    }
    out.append(t);
  }
  return out;
}

void BM_RereadTenThousandRowsWithOneChanged(benchmark::State &state) {
  application();
  auto reader = std::make_shared<PageReader>();
  reader->page = openTasks(10'000);
  state::Container container({providers::apiProvider.overrideWith(
                                  [reader](state::Ref) -> std::shared_ptr<providers::GornbrimApi> { return reader; }),
                              providers::changeStreamProvider.overrideWith([](state::Ref ref) {
                                // The stream opens with a null handle and an already finished
                                // future, so the only thing that asks for a new read in the loop
                                // is the explicit invalidate.
                                return std::make_shared<providers::ChangeStream>(
                                    [](auto, auto) {
                                      return providers::ChangeStream::Opening{nullptr, state::Future<void>::ready()};
                                    },
                                    ref.watch(storeStateProvider));
                              })});
  // Declared after the container so that it is destroyed first, taking the view with it while the
  // container still exists.
  QWidget window;
  window.resize(800, 600);
  container.attach(&window);
  auto *view = new tasks::ByDateView(QStringLiteral("list"), {}, false);
  (new QVBoxLayout(&window))->addWidget(view);
  window.show();
  // Runs the event loop until the view's own page holds task 5000 under this title. The page is
  // checked before events are processed, so a title already there returns at once; after 100,000
  // rounds it gives up with false.
  auto showing = [&](const QString &title) {
    for (int spins = 0; spins < 100'000; ++spins) {
      if (view->page() && view->page()->tasks.size() == reader->page.size()) {
        for (const TaskDto &t : view->page()->tasks) {
          if (t.id == reader->page[5000].id) {
            // Ids are unique, so another title here means the old page is still in place, and
            // searching further is pointless.
            if (t.title == title) return true;
            break;
          }
        }
      }
      QCoreApplication::processEvents();
    }
    return false;
  };
  // The first load stays outside the timed loop.
  if (!showing(reader->page[5000].title)) {
    state.SkipWithError("the view never showed its page");
    return;
  }
  const QString shortTitle = reader->page[5000].title;
  const QString longTitle = shortTitle + QStringLiteral(", renamed to something long enough to need a second line");
  bool longNow = false;
  const int measuredBefore = view->rowList()->measureCount();
  for (auto _ : state) {
    // Every round must change the title: with the same one, the wait would be satisfied by the old
    // page before any new read.
    longNow = !longNow;
    // Set before the invalidate, since the reader answers with whatever the page holds when it is
    // asked.
    reader->page[5000].title = longNow ? longTitle : shortTitle;
    container.invalidate(providers::taskPageProvider);
    if (!showing(reader->page[5000].title)) {
      state.SkipWithError("the view never showed the renamed task");
      return;
    }
  }
  state.counters["rows"] = static_cast<double>(view->rowList()->rows().size());
  // Measurements since the first load, divided by the iterations: 20 more over 10 rounds is
  // reported as 2.
  state.counters["measured"] =
      benchmark::Counter(view->rowList()->measureCount() - measuredBefore, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RereadTenThousandRowsWithOneChanged)->Unit(benchmark::kMillisecond);

}  // namespace
