// What a user waits for on the day plan, in a 1280 × 800 window on the offscreen platform,
// through the real core library (loaded from beside this program) on the shaped store of
// task_store_shape.h with 10,000 tasks (dues spread over 2024 to mid-2026), with the app clock
// on 15 June 2025 so that the plan holds overdue, today's and upcoming tasks.
//
//   BM_OpenDayPlan     from making the page to the end of the first frame that paints the plan
//                      (its reads through the bridge, the items, the rows, layout and paint)
//   BM_PlanReads       the plan's three core reads alone (overdue, today's occurrences, upcoming),
//                      each one's share apart
//   BM_DropToBlock     a task dropped on the day's axis: from the drop to the end of the frame
//                      that paints its block at the new time (the write, the re-read, the blocks)
//
// A frame ends when the window's update request (paint and flush) has been handled.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <chrono>
#include <functional>
#include <memory>

#include "app/src/bridge/core_bridge.h"
#include "app/src/bridge/operations.h"
#include "app/src/core/dates.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/plan/day_blocks_page.h"
#include "app/src/ui/plan/day_plan_page.h"
#include "app/src/ui/plan/occurrence_drag.h"
#include "bench/bench_event_loop.h"
#include "bench/bench_frames.h"
#include "bench/bench_qt_app.h"
#include "bench/task_store_shape.h"

namespace {

using namespace brimgorn;
using bench::await;
using bench::runUntil;
using Clock = std::chrono::steady_clock;

const QDateTime kNow(QDate(2025, 6, 15), QTime(9, 0));

// The offscreen platform says on every window that it cannot pass size hints on.
QtMessageHandler standardHandler = nullptr;
void quietPlatform(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (message.contains(QStringLiteral("propagateSizeHints"))) return;
  if (standardHandler) standardHandler(type, context, message);
}

// The shaped store, opened in the core once.
void open() {
  static const bool opened = [] {
    standardHandler = qInstallMessageHandler(quietPlatform);
    bench::qtApplication("day_plan_bench");
    gornbrim::bench::Built &built = gornbrim::bench::built(10'000);
    built.store.reset();  // the core opens the file itself
    await(bridge::CoreBridge::shared().init());
    const QByteArray key(32, static_cast<char>(gornbrim::bench::key_fill));
    await(bridge::app::openStore(QString::fromStdString(built.path.string()), bridge::SecretBytes(key), "UTC"));
    return true;
  }();
  (void)opened;
}

struct Screen {
  std::unique_ptr<state::Container> container;
  std::unique_ptr<bench::FrameWindow> window;
  QVBoxLayout *layout = nullptr;

  Screen() {
    container = std::make_unique<state::Container>(
        std::vector<state::Override>{dates::clockProvider.overrideWithValue(dates::Now([] { return kNow; }))});
    window = std::make_unique<bench::FrameWindow>();
    window->resize(1280, 800);
    container->attach(window.get());
    layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    window->show();
  }
  ~Screen() {
    window.reset();
    container.reset();
  }
  Clock::time_point frameWhen(const std::function<bool()> &ready, const char *what) {
    return bench::frameWhen(*window, ready, what);
  }
};

double msSince(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

void BM_OpenDayPlan(benchmark::State &state) {
  open();
  Screen screen;
  int items = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto *page = new plan::DayPlanPage;
    auto *navigator = new kit::Navigator(page);
    screen.layout->addWidget(navigator);
    const auto shown = screen.frameWhen(
        [&] {
          auto *body = page->findChild<QStackedWidget *>();
          return body && body->currentWidget() && body->currentWidget()->objectName() != "plan-loading";
        },
        "the plan's first frame");
    state.SetIterationTime(msSince(start, shown) / 1000);
    items = int(page->findChild<kit::RowList *>("plan-rows")->rows().size());
    delete navigator;
    screen.container->invalidate(plan::dayPlanItemsProvider);
  }
  state.counters["rows"] = items;  // the list's rows: headings, the meter, the plan's items
}
BENCHMARK(BM_OpenDayPlan)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlanReads(benchmark::State &state) {
  open();
  for (auto _ : state) {
    const auto start = Clock::now();
    await(bridge::app::getOverdue("2025-06-15"));
    const auto a = Clock::now();
    await(bridge::app::getOccurrences("2025-06-15", "2025-06-15"));
    const auto b = Clock::now();
    await(bridge::app::getUpcoming("2025-06-15"));
    const auto c = Clock::now();
    state.counters["overdue"] = msSince(start, a);
    state.counters["occ"] = msSince(a, b);
    state.counters["upcoming"] = msSince(b, c);
    state.SetIterationTime(msSince(start, c) / 1000);
  }
}
BENCHMARK(BM_PlanReads)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DropToBlock(benchmark::State &state) {
  open();
  Screen screen;
  const QList<bridge::ListDto> lists = await(bridge::app::getLists());
  const bridge::TaskDto task = await(bridge::app::createTask(lists.front().id, "Plan the week"));
  await(bridge::app::updateTask(task.id, bridge::TaskEditDto{.due = bridge::DueDto{"2025-06-15", {}, {}}}));
  auto *page = new plan::DayBlocksPage;
  screen.layout->addWidget(new kit::Navigator(page));
  screen.frameWhen([&] { return page->findChild<QWidget *>("block-chip-" + task.id) != nullptr; }, "the chip");
  const QList<bridge::OccurrenceDto> today = await(bridge::app::getOccurrences("2025-06-15", "2025-06-15"));
  bridge::OccurrenceDto dropped;
  for (const bridge::OccurrenceDto &o : today) {
    if (o.taskId == task.id) dropped = o;
  }
  QWidget *axis = page->findChild<QWidget *>("blocks-axis");
  int y = 192;
  for (auto _ : state) {
    y = y == 192 ? 256 : 192;  // 09:00 and 10:00 by turns
    std::unique_ptr<QMimeData> mime(plan::OccurrenceDrag{dropped, QPoint()}.toMime());
    const auto start = Clock::now();
    QDragEnterEvent enter(QPoint(200, y), Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(axis, &enter);
    QDropEvent drop(QPointF(200, y), Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(axis, &drop);
    const auto drawn = screen.frameWhen(
        [&] {
          QWidget *block = page->findChild<QWidget *>("block-" + task.id);
          return block && block->isVisible() && block->y() == y;
        },
        "the redrawn block");
    state.SetIterationTime(msSince(start, drawn) / 1000);
    // The block was untimed only the first time; later drops move a timed block.
    dropped.dueAt = QDateTime(QDate(2025, 6, 15), QTime(y == 192 ? 9 : 10, 0)).toMSecsSinceEpoch();
  }
}
BENCHMARK(BM_DropToBlock)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
