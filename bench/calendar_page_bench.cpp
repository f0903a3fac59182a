// What a user waits for on the calendar page in a 1280 × 800 window (wide: grid and agenda) on the
// offscreen platform, through the real core library (loaded from beside this program) on a copy
// of the 10,000-task store of task_store_shape.h, 200 of whose tasks repeat daily or weekly from
// this month:
//
//   BM_OpenMonth  from making the page to the end of the first frame that paints the month with
//                 its occurrences, the read through the bridge included (a fresh container, so
//                 nothing is cached)
//   BM_NextMonth  Next in month mode, then Previous: each to the end of the frame that paints the
//                 new month with its occurrences (the neighbours are read ahead)
//   BM_SwitchTheme the desktop switching between light and dark over the open month: the theme
//                 applied as the app frame applies it, to the end of the frame that paints it
//
// A frame ends when the window's update request (paint and flush) has been handled.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QVBoxLayout>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/src/bridge/core_bridge.h"
#include "app/src/bridge/operations.h"
#include "app/src/core/dates.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/ui/calendar/page/calendar_page.h"
#include "app/src/ui/calendar/page/calendar_probe_test_support.h"
#include "app/src/ui/theme/lantern.h"
#include "bench/bench_event_loop.h"
#include "bench/bench_qt_app.h"
#include "bench/task_store_shape.h"

namespace {

using namespace brimgorn;
using bench::await;
using bench::runUntil;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kTasks = 10'000;
constexpr int kRepeating = 200;

double msSince(Clock::time_point start, Clock::time_point end = Clock::now()) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// The bridge's store: a copy of the built one, with 200 tasks of the first list made repeating
// (daily and weekly by turns) from the first of this month.
void openStore() {
  static bool opened = false;
  if (opened) return;
  opened = true;
  bench::qtApplication("calendar_page_bench");
  await(bridge::CoreBridge::shared().init());
  gornbrim::bench::Built &b = gornbrim::bench::built(kTasks);
  const std::filesystem::path copy = b.path.parent_path() / ("calendar-" + b.path.filename().string());
  std::filesystem::remove(copy);
  std::filesystem::copy_file(b.path, copy);
  const QByteArray key(32, static_cast<char>(gornbrim::bench::key_fill));
  await(bridge::app::openStore(QString::fromStdString(copy.string()), bridge::SecretBytes(key), "UTC"));
  const QDate today = QDate::currentDate();
  const QString first = dates::isoDate(QDate(today.year(), today.month(), 1));
  const QList<bridge::TaskDto> tasks = await(bridge::app::getTasks(QString::fromStdString(b.lists[0].fmt())));
  for (int i = 0; i < kRepeating && i < tasks.size(); ++i) {
    bridge::TaskEditDto edit;
    edit.due = bridge::DueDto{first, std::nullopt, std::nullopt};
    edit.rrule = i % 2 ? QStringLiteral("FREQ=WEEKLY") : QStringLiteral("FREQ=DAILY");
    await(bridge::app::updateTask(tasks[i].id, edit));
  }
}

// The top-level window; a frame ends when its update request has been handled.
class Window : public QWidget {
 public:
  bool event(QEvent *event) override {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::UpdateRequest && onFrame) onFrame();
    return handled;
  }
  std::function<void()> onFrame;
};

struct Screen {
  std::unique_ptr<state::Container> container = std::make_unique<state::Container>();
  std::unique_ptr<Window> window = std::make_unique<Window>();
  calendar::CalendarPage *page = nullptr;

  Screen() {
    window->resize(1280, 800);
    container->attach(window.get());
    new QVBoxLayout(window.get());
    window->layout()->setContentsMargins(0, 0, 0, 0);
    window->show();
  }
  ~Screen() {
    window.reset();
    container.reset();
  }
  void open() {
    page = new calendar::CalendarPage;
    window->layout()->addWidget(page);
  }
  // Whether the page's range is loaded and bound to its grid.
  bool shown() const {
    if (!page) return false;
    calendar::CalendarPageProbe probe(page);
    const calendar::VisibleRange r = probe.range();
    const providers::OccurrencesKey key{dates::isoDate(r.start), dates::isoDate(r.end())};
    return container->exists(providers::occurrencesProvider(key)) &&
           container->read(providers::occurrencesProvider(key)).hasValue() && probe.grid()->data().first == r.start;
  }
  // Runs until the end of a frame for which `ready` holds; gives that moment.
  Clock::time_point frameWhen(const std::function<bool()> &ready, const char *what) {
    Clock::time_point at{};
    bool seen = false;
    window->onFrame = [&] {
      if (!seen && ready()) {
        seen = true;
        at = Clock::now();
      }
    };
    runUntil([&] { return seen; }, what);
    window->onFrame = nullptr;
    return at;
  }
};

void BM_OpenMonth(benchmark::State &state) {
  openStore();
  double total = 0;
  for (auto _ : state) {
    Screen screen;
    const auto start = Clock::now();
    screen.open();
    const auto end = screen.frameWhen([&] { return screen.shown(); }, "the month");
    const double ms = msSince(start, end);
    total += ms;
    state.SetIterationTime(ms / 1000);
  }
  state.counters["ms"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OpenMonth)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_NextMonth(benchmark::State &state) {
  openStore();
  Screen screen;
  screen.open();
  screen.frameWhen([&] { return screen.shown(); }, "the month");
  int step = 1;
  double total = 0;
  for (auto _ : state) {
    // Let the neighbours' reads ahead land, as they do while the user looks at the month.
    runUntil([&] {
      QCoreApplication::processEvents();
      return true;
    });
    const auto start = Clock::now();
    calendar::CalendarPageProbe(screen.page).shift(step);
    const auto end = screen.frameWhen([&] { return screen.shown(); }, "the next month");
    step = -step;
    const double ms = msSince(start, end);
    total += ms;
    state.SetIterationTime(ms / 1000);
  }
  state.counters["ms"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_NextMonth)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SwitchTheme(benchmark::State &state) {
  openStore();
  Screen screen;
  screen.open();
  screen.frameWhen([&] { return screen.shown(); }, "the month");
  theme::Brightness next = theme::Brightness::dark;
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const theme::Theme &theme = theme::lantern::lanternTheme(next);
    theme::lantern::applyTheme(theme);
    theme::lantern::applyTheme(screen.window.get(), theme);
    screen.window->update();
    const auto end = screen.frameWhen([] { return true; }, "the new theme");
    next = next == theme::Brightness::dark ? theme::Brightness::light : theme::Brightness::dark;
    const double ms = msSince(start, end);
    total += ms;
    state.SetIterationTime(ms / 1000);
  }
  state.counters["ms"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SwitchTheme)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
