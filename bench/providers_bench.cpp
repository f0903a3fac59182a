// What a user waits for after ticking a task on the page of every list: from the tick sent to
// the core, through its commit and the change stream, to the new value of taskPageProvider (the
// lists, then 20 pages of up to 50 done tasks each, then 20 done counts, joined), on stores of
// 1,000 and 10,000 tasks in 20 lists (task_store_shape.h). The real core library is loaded from
// beside this program, as the interface layer loads it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "app/src/bridge/operations.h"
#include "app/src/core/providers.h"
#include "bench/bench_event_loop.h"
#include "bench/task_store_shape.h"

namespace {

using namespace brimgorn;
using bench::await;
using bench::runUntil;
using gornbrim::bench::built;
using gornbrim::bench::Built;

QCoreApplication &application() {
  static int argc = 1;
  static char name[] = "providers_bench";
  static char *argv[] = {name, nullptr};
  static auto *app = new QCoreApplication(argc, argv);
  return *app;
}

// The bridge's store is a copy of the built store of that size, opened once and kept open, so
// that its caches are as warm as in a running app.
void openInBridge(std::int64_t tasks) {
  static bool started = false;
  if (!started) {
    await(bridge::CoreBridge::shared().init());
    started = true;
  }
  static std::int64_t openSize = 0;
  static std::map<std::int64_t, std::filesystem::path> copies;
  if (openSize == tasks) return;
  std::filesystem::path &copy = copies[tasks];
  if (copy.empty()) {
    Built &b = built(tasks);
    b.store.reset();  // the last connection checkpoints the file
    copy = b.path.parent_path() / ("providers-" + b.path.filename().string());
    std::filesystem::copy_file(b.path, copy);
  }
  const QByteArray key(32, static_cast<char>(gornbrim::bench::key_fill));
  await(bridge::app::openStore(QString::fromStdString(copy.string()), bridge::SecretBytes(key), "UTC"));
  openSize = tasks;
}

// A container watching the page of every list, its first value loaded.
struct Watched {
  state::Container container;
  std::uint64_t values = 0;
  std::optional<providers::TaskPage> page;
  state::Subscription watching;

  explicit Watched(const providers::TaskPageKey &key) {
    watching =
        container.listen(providers::taskPageProvider(key), [this](const state::AsyncValue<providers::TaskPage> &value) {
          if (value.isLoading() || !value.hasValue()) return;
          page = value.value();
          ++values;
        });
    runUntil([&] { return page.has_value(); });
  }
};

const providers::TaskPageKey kEveryList{50, std::nullopt};  // the tasks screen's first done limit

void BM_TickToTaskPageOfEveryList(benchmark::State &state) {
  application();
  openInBridge(state.range(0));
  Watched watched(kEveryList);
  const QString ticked = watched.page->tasks.front().id;
  bool done = false;
  for (auto _ : state) {
    const std::uint64_t before = watched.values;
    done = !done;
    const auto start = std::chrono::steady_clock::now();
    bridge::app::setTaskCompleted(ticked, done);
    // The first value after the counter moved is the one with every read done.
    runUntil([&] { return watched.values > before; });
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    const auto &tasks = watched.page->tasks;
    if (!std::any_of(tasks.begin(), tasks.end(), [&](const auto &t) { return t.id == ticked && t.done == done; })) {
      state.SkipWithError("the page does not show the tick");
      break;
    }
  }
  if (done) await(bridge::app::setTaskCompleted(ticked, false));
  state.counters["shown"] = static_cast<double>(watched.page->tasks.size());
  state.counters["doneCount"] = static_cast<double>(watched.page->doneCount);
}
BENCHMARK(BM_TickToTaskPageOfEveryList)->Arg(1'000)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The reads alone, as after a change that touched only tasks: the lists, 20 pages, 20 counts.
void BM_TaskPageOfEveryListReload(benchmark::State &state) {
  application();
  openInBridge(state.range(0));
  Watched watched(kEveryList);
  for (auto _ : state) {
    const std::uint64_t before = watched.values;
    watched.container.invalidate(providers::listsProvider);
    runUntil([&] { return watched.values > before; });
  }
}
BENCHMARK(BM_TaskPageOfEveryListReload)->Arg(1'000)->Arg(10'000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
