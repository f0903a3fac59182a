// Opening the settings page: from openSettings to the end of the first frame that paints the
// whole page (every block, the record already read, as after a language or theme change, which
// rebuilds it), in a 1280 × 800 window on the offscreen platform, in English and Vietnamese.
// The settings record and the lists come ready from memory: this measures the page, not the
// core. Target: under 100 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/settings/settings_page.h"
#include "bench/bench_event_loop.h"
#include "bench/bench_frames.h"
#include "bench/bench_qt_app.h"

namespace {

using namespace brimgorn;

void BM_OpenSettings(benchmark::State &state, const char *locale) {
  bench::qtApplication("settings_page_bench");
  state::Container container(
      {providers::settingsProvider.overrideWith([](state::Ref) {
         return state::Future<bridge::SettingsDto>::ready(bridge::SettingsDto{bridge::ThemeDto::system, 1, 540});
       }),
       providers::listsProvider.overrideWith(
           [](state::Ref) { return state::Future<QList<bridge::ListDto>>::ready({}); })});
  bench::FrameWindow window;
  window.resize(1280, 800);
  window.setLocale(QLocale(QString::fromLatin1(locale)));
  container.attach(&window);
  auto *home = new QWidget;
  auto *navigator = new kit::Navigator(home);
  auto *layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(navigator);
  window.show();
  bench::runUntil([&] { return window.frames > 0; }, "the first frame");
  for (auto _ : state) {
    settings::openSettings(home);
    // The first frame painted once the page shows its blocks.
    bench::runUntil(
        [&] {
          const QWidget *blocks = window.findChild<QWidget *>("settings-scroll");
          return blocks && blocks->isVisible();
        },
        "the page's blocks");
    const int shown = window.frames;
    bench::runUntil([&] { return window.frames > shown; }, "the page's frame");
    state.PauseTiming();
    navigator->pop();
    bench::runUntil([&] { return window.frames > shown + 1; }, "the home's frame");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK_CAPTURE(BM_OpenSettings, en, "en")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenSettings, vi, "vi")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
