// A finished task to the world's new state, as the interface sees it: through the real core
// library (loaded from beside this program) on a store of 1,000 and of 10,000 tasks in the
// shape of years of use (task_store_shape.h), with the world's state holder loaded.
//
//   BM_TickToWorldState  from asking the core to complete an open task to the world state that
//                        counts it: the write, its change notice through the change stream, the
//                        counters, the single-flight refresh (get_world) and the new WorldState.
//                        The untick after each round is not timed. Target: under 80 ms at
//                        10,000 tasks.
//   BM_Share             the two core calls of that path on their own, the write (complete_task)
//                        and one get_world, so the interface's own share is the difference.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>

#include <chrono>
#include <map>
#include <memory>

#include "app/src/bridge/core_bridge.h"
#include "app/src/bridge/operations.h"
#include "app/src/state/container.h"
#include "app/src/world/state.h"
#include "bench/bench_event_loop.h"
#include "bench/task_store_shape.h"

namespace {

using namespace brimgorn;
using bench::await;
using bench::runUntil;

QCoreApplication &application() {
  static int argc = 1;
  static char name[] = "world_state_bench";
  static char *argv[] = {name, nullptr};
  static auto *app = new QCoreApplication(argc, argv);
  return *app;
}

// The store of that size, open in the core, with a container whose world state has loaded.
struct Opened {
  std::vector<gornbrim::RecordId> open;
  std::unique_ptr<state::Container> container;
};

Opened &open(std::int64_t tasks) {
  static bool started = false;
  if (!started) {
    application();
    await(bridge::CoreBridge::shared().init());
    started = true;
  }
  static std::map<std::int64_t, Opened> opened;
  static std::int64_t openSize = 0;
  Opened &slot = opened[tasks];
  if (openSize != tasks) {
    for (auto &[size, other] : opened) other.container.reset();
    gornbrim::bench::Built &built = gornbrim::bench::built(tasks);
    built.store.reset();  // the last connection checkpoints the file
    const QByteArray key(32, static_cast<char>(gornbrim::bench::key_fill));
    await(bridge::app::openStore(QString::fromStdString(built.path.string()), bridge::SecretBytes(key), "UTC"));
    openSize = tasks;
    slot.open = built.open_top;
    slot.container = std::make_unique<state::Container>();
    slot.container->read(worldProvider);
    runUntil([&] { return slot.container->read(worldProvider).loaded; }, "the world to load");
  }
  return slot;
}

std::uint32_t tasksDone(state::Container &container) {
  const WorldState world = container.read(worldProvider);
  return world.light ? world.light->tasksDone : 0;
}

void BM_TickToWorldState(benchmark::State &state) {
  Opened &store = open(state.range(0));
  state::Container &container = *store.container;
  std::size_t next = 0;
  for (auto _ : state) {
    const QString id = QString::fromStdString(store.open[next++ % store.open.size()].fmt());
    const std::uint32_t before = tasksDone(container);
    await(bridge::app::setTaskCompleted(id, true));
    runUntil([&] { return tasksDone(container) > before; }, "the world to count the task");
    state.PauseTiming();
    await(bridge::app::setTaskCompleted(id, false));
    runUntil([&] { return tasksDone(container) == before; }, "the world to forget the task");
    state.ResumeTiming();
  }
}

// The two calls of the path on their own: the write, and one get_world.
void BM_Share(benchmark::State &state) {
  Opened &store = open(state.range(0));
  const QString id = QString::fromStdString(store.open.front().fmt());
  for (auto _ : state) {
    if (state.range(1) == 0) {
      await(bridge::app::setTaskCompleted(id, true));
      state.PauseTiming();
      await(bridge::app::setTaskCompleted(id, false));
      state.ResumeTiming();
    } else {
      await(bridge::world::getWorld({}, std::nullopt));
    }
  }
  state.SetLabel(state.range(1) == 0 ? "complete_task" : "get_world");
}

}  // namespace

BENCHMARK(BM_Share)->ArgsProduct({{1'000, 10'000}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TickToWorldState)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(20);
