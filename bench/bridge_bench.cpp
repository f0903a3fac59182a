// Calls through the core library as the interface layer makes them: loaded with dlopen, the
// arguments in a core buffer, the reply posted to a port (asynchronous) or returned (synchronous).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "bridge_core/functions.h"
#include "tests/support/bridge_harness.h"

using namespace gornbrim::testing;
namespace fn = gornbrim::bridge::fn;

static CoreLibrary &core() {
  static CoreLibrary &library = [] -> CoreLibrary & {
    CoreLibrary &loaded = CoreLibrary::shipped();
    loaded.call<fn::init_app>();  // as the interface layer does first; later calls do nothing
    return loaded;
  }();
  return library;
}

// init_app after its first run is the cheapest asynchronous call: what is measured is
// dispatch, the pool's queue and the post.
static void BM_AsyncNoOpRoundTrip(benchmark::State &state) {
  Port port = core().open_port();
  for (auto _ : state) {
    core().dispatch_async(fn::init_app, port.id(), {});
    benchmark::DoNotOptimize(port.next());
  }
}
BENCHMARK(BM_AsyncNoOpRoundTrip)->UseRealTime();

static void BM_SyncPingRoundTrip(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(core().dispatch_sync(fn::ping, {}));
}
BENCHMARK(BM_SyncPingRoundTrip);

// Calls per second with every worker busy: four calls in flight per worker, all answered before
// the next round is sent.
static void BM_AsyncCallsAllWorkersBusy(benchmark::State &state) {
  std::size_t in_flight = 4 * static_cast<std::size_t>(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L));
  std::vector<Port> ports;
  for (std::size_t i = 0; i < in_flight; ++i) ports.push_back(core().open_port());
  for (auto _ : state) {
    for (const Port &port : ports) core().dispatch_async(fn::init_app, port.id(), {});
    for (Port &port : ports) benchmark::DoNotOptimize(port.next());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * in_flight));
}
BENCHMARK(BM_AsyncCallsAllWorkersBusy)->UseRealTime();
