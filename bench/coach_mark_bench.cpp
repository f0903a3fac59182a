// One frame of a coach mark over a 2560 × 1440 window: the fog with its rounded hole, the ring's
// glow and line, and the Lamplighter's card, painted into the window's picture. Target: under
// 8 ms, so that the fade-in keeps the display's pace.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>

#include "app/src/ui/onboarding/coach_marks.h"
#include "bench/bench_qt_app.h"

namespace {

using namespace brimgorn;

void BM_CoachMarkFrame(benchmark::State &state) {
  bench::qtApplication("coach_mark_bench");
  QWidget window;
  window.resize(2560, 1440);
  auto *target = new QPushButton(QStringLiteral("New task"), &window);
  target->setGeometry(2200, 120, 220, 48);
  window.show();
  QCoreApplication::processEvents();
  auto *mark = new CoachMark(&window, std::nullopt, Tip::addTask, target->geometry(), [] {});
  QCoreApplication::processEvents();
  // The window's picture under it; each frame blends over the last, at the same cost.
  QImage canvas(window.size(), QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::white);
  for (auto _ : state) {
    QPainter painter(&canvas);
    mark->render(&painter);
    benchmark::DoNotOptimize(canvas.bits());
  }
}

BENCHMARK(BM_CoachMarkFrame)->Unit(benchmark::kMillisecond);

}  // namespace
