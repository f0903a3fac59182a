// A keystroke in the quick-add sheet, from the key to the redrawn chips: the line parsed by the
// real core (a synchronous call), the hints and part chips rebuilt where they changed, the
// layout settled and the sheet painted. Lines of 60 characters in English and Vietnamese are
// typed one character at a time against 20 lists. Target: 2 ms per keystroke.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include <memory>

#include "app/src/bridge/core_bridge.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/ui/tasks/views/quick_add_sheet.h"
#include "bench/bench_qt_app.h"

namespace {

using namespace brimgorn;

// Creates the application and starts the core on the first call; later calls return the same
// object. The event loop runs until the start has settled, sleeping between events.
QApplication &application() {
  static QApplication &app = []() -> QApplication & {
    QApplication &made = bench::qtApplication("quick_add_sheet_bench");
    state::Future<void> started = bridge::CoreBridge::shared().init();
    while (!started.isSettled()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // A failed start leaves the static uninitialised, so the exception reaches the caller and a
    // later call would try again.
    if (started.hasError()) std::rethrow_exception(started.error());
    return made;
  }();
  return app;
}

QList<bridge::ListDto> twentyLists() {
  // Holds exactly as many names as the loop below reads; the two must change together.
  const char *names[] = {"Work",     "Home",      "Personal", "Shopping", "Gia đình", "Công việc", "Học tập",
                         "Sức khỏe", "Việc nhà",  "Errands",  "Reading",  "Garden",   "Travel",    "Finance",
                         "Du lịch",  "Tài chính", "Bạn bè",   "Projects", "Ideas",    "Later"};
  QList<bridge::ListDto> lists;
  for (int i = 0; i < 20; ++i) {
    bridge::ListDto list;
    list.id = QStringLiteral("list-%1").arg(i);
    list.name = QString::fromUtf8(names[i]);
    list.color = QStringLiteral("#4F7CFF");
    lists.append(list);
  }
  return lists;
}

// Each iteration types the whole line, so the benchmark's own time is per line and the counter
// gives the time per key. The application comes first because no widget can be made without it.
void typeLines(benchmark::State &state, const char *locale, const QString &line) {
  application();
  QWidget window;
  window.resize(720, 400);
  window.setLocale(QLocale(QString::fromLatin1(locale)));
  // The lists come from an already settled future instead of the core, so no store has to be
  // opened.
  state::Container container({providers::listsProvider.overrideWith(
      [](state::Ref) { return state::Future<QList<bridge::ListDto>>::ready(twentyLists()); })});
  container.attach(&window);
  // The window is the parent and deletes the sheet.
  auto *sheet = new quick_add_sheet::QuickAddSheet({}, &window);
  sheet->setGeometry(0, 0, 720, 400);
  window.show();
  // Handles the events of the first showing before the clock starts.
  QCoreApplication::processEvents();
  // One canvas serves every paint, which keeps its allocation out of the timing.
  QImage canvas(720, 400, QImage::Format_ARGB32_Premultiplied);
  QLineEdit *field = sheet->field();
  std::int64_t keys = 0;
  for (auto _ : state) {
    // Emptying the field is timed with the line but not counted as a key.
    field->clear();
    for (const QChar c : line) {
      field->insert(QString(c));
      // Qt posts layout requests rather than acting at once; delivering them here settles the
      // layout before the paint. Other posted events stay queued.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      // The painter ends with each pass of the loop, as an image takes only one active painter at
      // a time.
      QPainter painter(&canvas);
      sheet->render(&painter);
      ++keys;
    }
  }
  if (line.size() != 60) state.SkipWithError("the line is not 60 characters long");
  // The rate is keys per second, and inverting it gives seconds per key: 600 keys in 1.2 s are 500
  // per second, shown as 0.002 s, or 2 ms.
  state.counters["per_keystroke"] =
      benchmark::Counter(static_cast<double>(keys), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TypeEnglishLine(benchmark::State &state) {
  typeLines(state, "en", QStringLiteral("Team sync friday at 3pm every week #Work !! with the designs"));
}
void BM_TypeVietnameseLine(benchmark::State &state) {
  typeLines(state, "vi", QString::fromUtf8("Họp nhóm dự án thứ 6 lúc 3 giờ chiều hàng tuần #Công việc !!"));
}

BENCHMARK(BM_TypeEnglishLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeVietnameseLine)->Unit(benchmark::kMillisecond);

}  // namespace
