// The long run of the sync engine, disabled in sync_engine_test's own runs and run by the test
// "sync_engine_long_test" (ctest label "long", left out of scripts/test): four devices,
// thousands of seeded edits and runs with faults at random points, settling and checked against
// the model every thousand steps. Bounded in steps and in time. GB_SYNC_SEED repeats a run; the
// seed is printed first and with every failure.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>

#include "core/sync/run/engine_test_support.h"

namespace gornbrim {
namespace {

using namespace gornbrim::testing;
using namespace gornbrim::testing::engine_support;

std::uint64_t long_run_seed() {
  if (const char *given = std::getenv("GB_SYNC_SEED")) return std::strtoull(given, nullptr, 10);
  return std::random_device()();
}

TEST(SyncLongRun, DISABLED_FourDevicesConvergeThroughThousandsOfEditsAndFaults) {
  constexpr int steps = 4'000;
  constexpr int check_every = 1'000;
  constexpr auto time_bound = std::chrono::minutes(8);
  const std::uint64_t chosen = long_run_seed();
  std::cout << "sync long run, seed " << chosen << " (GB_SYNC_SEED repeats it)" << std::endl;
  SCOPED_TRACE("GB_SYNC_SEED=" + std::to_string(chosen));

  Fleet fleet(4, chosen);
  const auto start = std::chrono::steady_clock::now();
  int done = 0;
  while (done < steps && std::chrono::steady_clock::now() - start < time_bound) {
    fleet.step(0.3);
    if (++done % check_every == 0) {
      fleet.settle();
      expect_converged(fleet.all(), fleet.model());
      if (HasFailure()) return;
    }
  }
  fleet.settle();
  expect_converged(fleet.all(), fleet.model());
  std::cout << done << " steps, " << fleet.model().records().size() << " records, " << fleet.failures()
            << " runs failed by faults, " << fleet.conflicts() << " conflicts" << std::endl;
  EXPECT_GT(fleet.failures(), 0u);
}

}  // namespace
}  // namespace gornbrim
