// A first sync of 10,000 tasks through the sync service, the network client and the protocol
// test server on loopback, with the real core library (copied beside the program): one store
// pushes them all, then a second store of the same account pulls them all. Each direction is one
// timed run; the fixture's account set-up and the tasks' creation are not timed.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/src/bridge/operations.h"
#include "app/src/services/sync_service.h"
#include "app/src/services/testing/sync_test_support.h"
#include "bench/bench_event_loop.h"

namespace {

using namespace brimgorn;

constexpr int kTasks = 10000;
constexpr int kPerList = 100;

// The tests' two-device fixture, driven outside GoogleTest.
class SyncBenchDevices final : public brimgorn::testing::SyncServiceTest {
 public:
  using SyncServiceTest::registerAccount;
  using SyncServiceTest::service;
  using SyncServiceTest::SetUpTestSuite;
  using SyncServiceTest::signIn;
  using SyncServiceTest::useDevice;
  void TestBody() override {}
};

SyncBenchDevices &devices() {
  static SyncBenchDevices *made = [] {
    static int argc = 1;
    static char name[] = "sync_service_bench";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    SyncBenchDevices::SetUpTestSuite();
    auto *d = new SyncBenchDevices;
    d->registerAccount();
    // A hundred lists of a hundred: appending far more to one list would outgrow its sort keys.
    // Issued together, taken by the core's writer one after another.
    std::vector<state::Future<bridge::TaskDto>> tasks;
    tasks.reserve(kTasks);
    for (int l = 0; l < kTasks / kPerList; ++l) {
      const bridge::ListDto list = bench::await(bridge::app::createList(QStringLiteral("Bench %1").arg(l)));
      for (int i = 0; i < kPerList; ++i) {
        tasks.push_back(bridge::app::createTask(list.id, QStringLiteral("Task %1.%2").arg(l).arg(i)));
      }
    }
    for (const auto &task : tasks) bench::await(task);
    return d;
  }();
  return *made;
}

// The count `field` of the last report; -1 without one.
std::int64_t reportCount(SyncService &service, qint64 SyncReport::*field) {
  const std::optional<SyncReport> &report = service.run().lastReport();
  return report ? (*report).*field : -1;
}

void BM_FirstSyncPushesTenThousandTasks(benchmark::State &state) {
  SyncBenchDevices &d = devices();
  d.useDevice(0);
  for (auto _ : state) bench::await(d.service(0).run().syncNow());
  state.counters["pushed"] = static_cast<double>(reportCount(d.service(0), &SyncReport::pushed));
  if (reportCount(d.service(0), &SyncReport::pushed) < kTasks) {
    std::fprintf(stderr, "sync_service_bench: the first store pushed fewer than %d records\n", kTasks);
    std::abort();
  }
}
BENCHMARK(BM_FirstSyncPushesTenThousandTasks)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FirstSyncPullsTenThousandTasks(benchmark::State &state) {
  SyncBenchDevices &d = devices();
  d.useDevice(1);
  d.signIn();
  for (auto _ : state) bench::await(d.service(1).run().syncNow());
  state.counters["pulled"] = static_cast<double>(reportCount(d.service(1), &SyncReport::pulled));
  if (reportCount(d.service(1), &SyncReport::pulled) < kTasks) {
    std::fprintf(stderr, "sync_service_bench: the second store pulled fewer than %d records\n", kTasks);
    std::abort();
  }
}
BENCHMARK(BM_FirstSyncPullsTenThousandTasks)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
