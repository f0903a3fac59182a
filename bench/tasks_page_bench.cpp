// What a user waits for on the tasks page of one long list, in a 1280 × 800 window (wide, with
// the detail column) on the offscreen platform, through the real core library (loaded from beside
// this program) on a temp store built once per size: one list of 10,000 top-level tasks (8,000
// open: a third dated from last month to next year, a quarter of those timed and a tenth weekly,
// estimates, evening, stars and priorities mixed; 2,000 done), and of 1,000 for comparison; in
// the by-date and the manual view.
//
//   BM_FirstRows  from selecting the list to the end of the first frame that paints task rows,
//                 split into the page read through the bridge (from the call to the core's reply
//                 arriving, undecoded) and the interface's own share (decoding the reply,
//                 buckets, rows, layout, paint), the decoding also apart; resident memory after
//   BM_Scroll     from the top to the end by wheel notches, then by Page Down: each step's time
//                 to the end of its frame (mean, 99th percentile, worst) and the reads it asked
//   BM_Tick       a tick on a row in view: the time to the end of the frame in which the row has
//                 left the open rows (Done collapsed), and whether the scroll position was kept
//
// A frame ends when the window's update request (paint and flush) has been handled.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/src/bridge/core_bridge.h"
#include "app/src/bridge/operations.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/tasks/page/tasks_page.h"
#include "app/src/ui/tasks/row/task_tile.h"
#include "bench/bench_event_loop.h"
#include "bench/bench_frames.h"
#include "bench/bench_qt_app.h"
#include "bench/task_store_shape.h"
#include "core/domain/civil_time.h"

namespace {

using namespace brimgorn;
using bench::await;
using bench::runUntil;
using bridge::TaskDto;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start, Clock::time_point end = Clock::now()) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// ---- the store ----

struct LongList {
  std::filesystem::path path;
  QString listId;
};

gornbrim::Date today() {
  const auto now = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return gornbrim::Date(now);
}

// One list of `tasks` top-level tasks in stored order, a fifth of them done.
LongList build(std::int64_t tasks) {
  using namespace gornbrim;
  LongList s;
  s.path = gornbrim::bench::folder() / ("tasks-page-" + std::to_string(tasks) + ".db");
  auto store = std::make_unique<gornbrim::Store>(gornbrim::bench::open_store(s.path));
  std::mt19937_64 random(static_cast<std::uint64_t>(tasks));
  auto below = [&](std::uint64_t n) { return static_cast<std::uint64_t>(random() % n); };
  const std::int64_t first = day_number(today()) - 30;
  const List list{
      .id = gornbrim::bench::random_id(random), .name = "Long list", .sort_key = SortKey::evenly_spaced(1)[0]};
  s.listId = QString::fromStdString(list.id.fmt());
  const auto keys = SortKey::evenly_spaced(static_cast<std::uint64_t>(tasks));
  const std::int64_t nowMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  std::vector<Task> batch;
  batch.reserve(static_cast<std::size_t>(tasks));
  for (std::int64_t i = 0; i < tasks; ++i) {
    Task task{.id = gornbrim::bench::random_id(random), .list_id = list.id};
    for (int w = 0; w < 4; ++w) {
      if (w) task.title += ' ';
      task.title += gornbrim::bench::word(static_cast<int>(below(gornbrim::bench::vocabulary)));
    }
    task.sort_key = keys[static_cast<std::size_t>(i)];
    const bool done = i % 5 == 4;
    if (done) {
      task.completed_at = nowMs - static_cast<std::int64_t>(below(90ull * 24 * 3600 * 1000));
    } else if (below(3) == 0) {
      const Date day = date_from_day_number(first + static_cast<std::int64_t>(below(30 + 366)));
      if (below(4) == 0) {
        task.due = DueDateTime{LocalDateTime{day, std::chrono::hours(8 + below(12))}, "UTC"};
      } else {
        task.due = day;
      }
      if (below(10) == 0) task.rrule = "FREQ=WEEKLY";
    }
    if (below(4) == 0) task.estimate_min = static_cast<std::uint16_t>(15 * (1 + below(8)));
    task.evening = below(10) == 0;
    task.starred = below(7) == 0;
    task.priority = static_cast<std::uint8_t>(below(4));
    batch.push_back(std::move(task));
  }
  gornbrim::bench::must(store->write([&](Writer &w) -> std::expected<void, StoreError> {
    if (auto put = w.put(list.to_record(w.stamp())); !put) return put;
    for (const Task &task : batch) {
      if (auto put = w.put(task.to_record(w.stamp())); !put) return put;
    }
    return {};
  }),
                        "build");
  store.reset();  // the last connection checkpoints the file
  return s;
}

// ---- the application ----

// The offscreen platform says on every window that it cannot pass size hints on.
QtMessageHandler standardHandler = nullptr;
void quietPlatform(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (message.contains(QStringLiteral("propagateSizeHints"))) return;
  if (standardHandler) standardHandler(type, context, message);
}

QApplication &application() {
  static const bool quiet = [] {
    standardHandler = qInstallMessageHandler(quietPlatform);
    return true;
  }();
  (void)quiet;
  return bench::qtApplication("tasks_page_bench");
}

// A reply's bytes as they arrive, kept undecoded, and the moment they arrived.
struct RawReply {
  std::vector<std::uint8_t> bytes;
  Clock::time_point arrived;
};

}  // namespace

namespace brimgorn::bridge {
template <>
struct Codec<RawReply> {
  static RawReply decode(Reader &r) {
    RawReply raw{.bytes = {}, .arrived = Clock::now()};
    const auto rest = r.take(r.remaining());
    raw.bytes.assign(rest.begin(), rest.end());
    return raw;
  }
};
}  // namespace brimgorn::bridge

namespace {

// The real reads, timed: every call is counted. The page reads (the list's page and its done
// count) go to the core as the generated client sends them, but take the reply undecoded: they
// add up the time from the call to the reply's arrival, and apart the time of decoding it,
// which is the interface's.
class TimedApi : public providers::GornbrimApi {
 public:
  template <class T>
  state::Future<T> counted(state::Future<T> call) {
    ++calls;
    return call;
  }
  // The call `id` with the arguments `write` puts, its reply decoded here as a T.
  template <class T>
  state::Future<T> page(std::int32_t id, const std::function<void(bridge::Writer &)> &write) {
    ++calls;
    const auto start = Clock::now();
    return raw.async<RawReply>(id, true, write).then([this, start](const RawReply &reply) {
      pageMs += msSince(start, reply.arrived);
      const auto decoding = Clock::now();
      bridge::Reader r(reply.bytes);
      T value = bridge::Codec<T>::decode(r);
      decodeMs += msSince(decoding);
      return value;
    });
  }
  state::Future<QList<bridge::ListDto>> getLists() override { return counted(core.getLists()); }
  state::Future<bridge::SettingsDto> getSettings() override { return counted(core.getSettings()); }
  state::Future<QList<TaskDto>> getTasks(const QString &id) override { return counted(core.getTasks(id)); }
  state::Future<TaskDto> getTask(const QString &id) override { return counted(core.getTask(id)); }
  state::Future<QList<TaskDto>> getSubtasks(const QString &id) override { return counted(core.getSubtasks(id)); }
  state::Future<QList<TaskDto>> searchTasks(const QString &q) override { return counted(core.searchTasks(q)); }
  state::Future<QList<TaskDto>> getStarredTasks() override { return counted(core.getStarredTasks()); }
  state::Future<QList<bridge::UpcomingSectionDto>> getUpcoming(const QString &day) override {
    return counted(core.getUpcoming(day));
  }
  state::Future<QList<bridge::OccurrenceDto>> getOccurrences(const QString &from, const QString &to) override {
    return counted(core.getOccurrences(from, to));
  }
  state::Future<QList<TaskDto>> getTasksPage(const QString &id, std::uint32_t limit) override {
    return page<QList<TaskDto>>(bridge::fn::get_tasks_page, [&](bridge::Writer &w) {
      bridge::encode(w, id);
      bridge::encode(w, limit);
    });
  }
  state::Future<std::uint32_t> doneCount(const QString &id) override {
    return page<std::uint32_t>(bridge::fn::get_done_count, [&](bridge::Writer &w) { bridge::encode(w, id); });
  }

  providers::CoreApi core;
  bridge::CallHandler raw{bridge::CoreBridge::shared().library()};
  int calls = 0;
  double pageMs = 0;
  double decodeMs = 0;
};

struct Screen {
  std::shared_ptr<TimedApi> api = std::make_shared<TimedApi>();
  std::unique_ptr<state::Container> container;
  std::unique_ptr<bench::FrameWindow> window;
  tasks::TasksPage *page = nullptr;
  QString listId;

  Screen(const QString &list, tasks::SortMode mode) : listId(list) {
    auto timed = api;
    container = std::make_unique<state::Container>(std::vector<state::Override>{
        providers::apiProvider.overrideWith(
            [timed](state::Ref) -> std::shared_ptr<providers::GornbrimApi> { return timed; }),
        providers::selectedListProvider.overrideWith(
            [] { return std::make_shared<providers::SelectedListNotifier>(QStringLiteral("*starred")); })});
    window = std::make_unique<bench::FrameWindow>();
    window->resize(1280, 800);
    container->attach(window.get());
    container->notifier(tasks::sortModeProvider)->set(mode);
    page = new tasks::TasksPage;
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new kit::Navigator(page));
    window->show();
    runUntil([&] { return page->body() && window->frames > 0; }, "the first frame");
  }
  ~Screen() {
    window.reset();
    container.reset();
  }

  // The list's task rows, when the body shows them.
  kit::RowList *rows() const {
    kit::RowList *list = page->rowList();
    if (!list) return nullptr;
    for (const kit::Row &row : list->rows()) {
      if (row.key.startsWith(QStringLiteral("task:"))) return list;
    }
    return nullptr;
  }
  void select(const std::optional<QString> &id) { container->notifier(providers::selectedListProvider)->set(id); }
  Clock::time_point frameWhen(const std::function<bool()> &ready, const char *what) {
    return bench::frameWhen(*window, ready, what);
  }
  // Lets everything queued run, and the frame it asks for.
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
};

// ---- the stores, built once and opened in the bridge one at a time ----

const LongList &storeOf(std::int64_t tasks) {
  static std::map<std::int64_t, LongList> stores;
  auto &slot = stores[tasks];
  if (slot.path.empty()) slot = build(tasks);
  return slot;
}

const LongList &open(std::int64_t tasks) {
  static bool started = false;
  if (!started) {
    application();
    await(bridge::CoreBridge::shared().init());
    started = true;
  }
  static std::int64_t openSize = 0;
  const LongList &store = storeOf(tasks);
  if (openSize != tasks) {
    const QByteArray key(32, static_cast<char>(gornbrim::bench::key_fill));
    await(bridge::app::openStore(QString::fromStdString(store.path.string()), bridge::SecretBytes(key), "UTC"));
    openSize = tasks;
  }
  return store;
}

tasks::SortMode modeOf(const benchmark::State &state) {
  return state.range(1) ? tasks::SortMode::manual : tasks::SortMode::byDate;
}

double residentMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
  return values[std::min(at, values.size() - 1)];
}

// ---- the benchmarks ----

void BM_FirstRows(benchmark::State &state) {
  const LongList &store = open(state.range(0));
  Screen screen(store.listId, modeOf(state));
  double pageMs = 0, decodeMs = 0, totalMs = 0;
  for (auto _ : state) {
    // From a light selection, with the list's page read afresh.
    screen.select(QStringLiteral("*starred"));
    screen.settle();
    screen.container->invalidate(providers::taskPageProvider);
    screen.settle();
    screen.api->pageMs = 0;
    screen.api->decodeMs = 0;
    const auto start = Clock::now();
    screen.select(store.listId);
    const auto painted = screen.frameWhen([&] { return screen.rows() != nullptr; }, "the list's rows");
    const double ms = msSince(start, painted);
    state.SetIterationTime(ms / 1000.0);
    totalMs += ms;
    pageMs += screen.api->pageMs;
    decodeMs += screen.api->decodeMs;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["first_ms"] = totalMs / n;
  state.counters["read_ms"] = pageMs / n;
  state.counters["ui_ms"] = (totalMs - pageMs) / n;
  state.counters["decode_ms"] = decodeMs / n;
  state.counters["rows"] = static_cast<double>(screen.rows() ? screen.rows()->rows().size() : 0);
  // Rows measured by binding a hidden row widget, in the last round.
  state.counters["measured"] = static_cast<double>(screen.rows() ? screen.rows()->measureCount() : 0);
  state.counters["rss_mb"] = residentMb();
}

void BM_Scroll(benchmark::State &state) {
  const LongList &store = open(state.range(0));
  Screen screen(store.listId, modeOf(state));
  screen.select(store.listId);
  screen.frameWhen([&] { return screen.rows() != nullptr; }, "the list's rows");
  screen.settle();
  kit::RowList *list = screen.rows();
  QScrollBar *bar = list->verticalScrollBar();
  std::vector<double> wheel, pages;
  int callsWhileScrolling = 0;
  for (auto _ : state) {
    const int callsBefore = screen.api->calls;
    double total = 0;
    for (int pass = 0; pass < 2; ++pass) {
      bar->setValue(0);
      screen.settle();
      list->setFocus();
      std::vector<double> &steps = pass == 0 ? wheel : pages;
      while (bar->value() < bar->maximum()) {
        const int frames = screen.window->frames;
        const int before = bar->value();
        const auto start = Clock::now();
        if (pass == 0) {
          const QPoint at = list->viewport()->rect().center();
          QWheelEvent turn(QPointF(at), QPointF(list->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, -120),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
          QApplication::sendEvent(list->viewport(), &turn);
        } else {
          QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
          QApplication::sendEvent(list, &down);
        }
        if (bar->value() == before) {
          std::fprintf(stderr, "tasks_page_bench: %s at %d of %d did not move the list\n",
                       pass == 0 ? "a wheel notch" : "Page Down", before, bar->maximum());
          std::abort();
        }
        const auto end = screen.frameWhen([&] { return screen.window->frames > frames; }, "a scrolled frame");
        steps.push_back(msSince(start, end));
        total += steps.back();
      }
    }
    callsWhileScrolling += screen.api->calls - callsBefore;
    state.SetIterationTime(total / 1000.0);
  }
  auto mean = [](const std::vector<double> &v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
  };
  std::vector<double> all = wheel;
  all.insert(all.end(), pages.begin(), pages.end());
  state.counters["wheel_avg_ms"] = mean(wheel);
  state.counters["wheel_p99_ms"] = percentile(wheel, 0.99);
  state.counters["page_avg_ms"] = mean(pages);
  state.counters["page_p99_ms"] = percentile(pages, 0.99);
  state.counters["worst_ms"] = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
  state.counters["steps"] = static_cast<double>(all.size()) / static_cast<double>(state.iterations());
  state.counters["reads"] = callsWhileScrolling;
}

void BM_Tick(benchmark::State &state) {
  const LongList &store = open(state.range(0));
  Screen screen(store.listId, modeOf(state));
  screen.select(store.listId);
  screen.frameWhen([&] { return screen.rows() != nullptr; }, "the list's rows");
  screen.settle();
  kit::RowList *list = screen.rows();
  QScrollBar *bar = list->verticalScrollBar();
  // Somewhere in the middle of the open rows.
  bar->setValue(bar->maximum() / 3);
  screen.settle();
  double moved = 0;
  for (auto _ : state) {
    // The first task row whose tile is fully in view.
    tasks::TaskTile *tile = nullptr;
    for (int i = 0; i < static_cast<int>(list->rows().size()) && !tile; ++i) {
      if (!list->rows()[static_cast<std::size_t>(i)].key.startsWith(QStringLiteral("task:"))) continue;
      QWidget *w = list->widgetAt(i);
      if (!w || w->y() < 0) continue;
      tile = qobject_cast<tasks::TaskTile *>(w);
      if (!tile) tile = w->findChild<tasks::TaskTile *>();
      if (tile && tile->task().done) tile = nullptr;
    }
    if (!tile) {
      state.SkipWithError("no open row in view");
      return;
    }
    const QString key = QStringLiteral("task:") + tile->task().id;
    const QString id = tile->task().id;
    auto *tick = tile->findChild<QAbstractButton *>(QStringLiteral("task-tick"));
    const int before = bar->value();
    const auto start = Clock::now();
    tick->click();
    const auto end = screen.frameWhen(
        [&] {
          for (const kit::Row &row : list->rows()) {
            if (row.key == key) return false;
          }
          return true;
        },
        "the ticked row gone");
    state.SetIterationTime(msSince(start, end) / 1000.0);
    moved = std::max(moved, std::abs(static_cast<double>(bar->value() - before)));
    // Open again, outside the time, so every round ticks an open task among as many.
    await(bridge::app::setTaskCompleted(id, false));
    screen.frameWhen(
        [&] {
          for (const kit::Row &row : list->rows()) {
            if (row.key == key) return true;
          }
          return false;
        },
        "the row back");
    bar->setValue(before);
    screen.settle();
  }
  state.counters["scroll_moved_px"] = moved;
}

void shapes(benchmark::internal::Benchmark *bench) {
  bench->ArgNames({"tasks", "manual"});
  for (std::int64_t tasks : {1'000, 10'000}) {
    for (std::int64_t manual : {0, 1}) bench->Args({tasks, manual});
  }
  bench->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FirstRows)->Apply(shapes)->Iterations(10);
BENCHMARK(BM_Scroll)->Apply(shapes)->Iterations(1);
BENCHMARK(BM_Tick)->Apply(shapes)->Iterations(10);

}  // namespace
