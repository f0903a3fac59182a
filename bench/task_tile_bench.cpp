// A long list's rows while scrolling: one recycled task row re-bound to each of 10,000 tasks and
// drawn, against a new row built for each. The tasks are made in memory (a row reads only its
// task and shared values); the row sits under a state container on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>
#include <vector>

#include "app/src/state/container.h"
#include "app/src/ui/tasks/row/task_tile.h"
#include "bench/bench_qt_app.h"

namespace {

using namespace brimgorn;

QApplication &application() { return bench::qtApplication("task_tile_bench"); }

// Every fourth task starred, every third with a priority, every other one due on a day around
// 6 May 2024, some done.
std::vector<bridge::TaskDto> tasks(int count) {
  std::vector<bridge::TaskDto> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) {
    bridge::TaskDto t;
    t.id = QStringLiteral("0190b8a4-6c1e-7000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
    t.listId = QStringLiteral("list");
    t.title = QStringLiteral("Task number %1 of the long list, with a title that may wrap").arg(i);
    t.starred = i % 4 == 0;
    t.priority = static_cast<std::uint8_t>(i % 3 == 0 ? 1 + i % 3 : 0);
    t.done = i % 7 == 0;
    if (i % 2 == 0) {
      t.nextDate = QStringLiteral("2024-05-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
      t.due = bridge::DueDto{*t.nextDate, QStringLiteral("09:30"), QStringLiteral("Asia/Ho_Chi_Minh")};
    }
    out.push_back(t);
  }
  return out;
}

struct Page {
  Page() {
    application();
    window = std::make_unique<QWidget>();
    window->resize(640, 72);
    container.attach(window.get());
  }
  void draw(QWidget *row) {
    row->setGeometry(0, 0, 640, 64);
    QPainter painter(&canvas);
    row->render(&painter);
  }
  state::Container container;
  std::unique_ptr<QWidget> window;
  QImage canvas{640, 64, QImage::Format_ARGB32_Premultiplied};
};

void BM_RebindOneRow(benchmark::State &state) {
  Page page;
  const std::vector<bridge::TaskDto> all = tasks(10'000);
  auto *row = new tasks::TaskTile(all[0], QColor(0x4F, 0x7C, 0xFF), std::nullopt, nullptr, false, page.window.get());
  page.window->show();
  std::size_t i = 0;
  for (auto _ : state) {
    row->setTask(all[i++ % all.size()]);
    page.draw(row);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RebindOneRow);

void BM_BuildARowEach(benchmark::State &state) {
  Page page;
  const std::vector<bridge::TaskDto> all = tasks(10'000);
  page.window->show();
  std::size_t i = 0;
  for (auto _ : state) {
    auto *row = new tasks::TaskTile(all[i++ % all.size()], QColor(0x4F, 0x7C, 0xFF), std::nullopt, nullptr, false,
                                    page.window.get());
    row->show();
    page.draw(row);
    delete row;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildARowEach);

}  // namespace
