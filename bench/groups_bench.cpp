// The group engine's snapshot, taken after every operation, and its restore, once a run: an
// engine holding one group of 64 or 256 members in its steady state (five past epochs kept, ten
// KeyPackages held). Counters: the snapshot's size in bytes, and the raw bytes of the storage.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "core/groups/engine.h"
#include "core/groups/engine_testing.h"

using namespace gornbrim;
using namespace gornbrim::groups;

namespace {

const Bytes group_id{'b', 'e', 'n', 'c', 'h'};

struct Setup {
  std::unique_ptr<Engine> engine;
  std::size_t raw = 0;

  explicit Setup(std::uint32_t members) {
    engine = std::make_unique<Engine>(std::move(*Engine::create("device-0")));
    (void)engine->create_group(group_id);
    (void)engine->key_packages(10);
    auto add = [&](std::uint32_t from, std::uint32_t to) {
      std::vector<Bytes> kps;
      std::vector<Member> expected;
      for (std::uint32_t i = from; i < to; ++i) {
        Engine other = std::move(*Engine::create("device-" + std::to_string(i)));
        kps.push_back((*other.key_packages(1))[0]);
        expected.push_back(Member{other.device(), other.identity_key()});
      }
      if (!engine->add_members(group_id, kps, expected) || !engine->merge_pending(group_id)) std::abort();
    };
    // The last five one at a time, so five past epochs are kept.
    add(1, members - 5);
    for (std::uint32_t i = members - 5; i < members; ++i) add(i, i + 1);
    if (engine->members(group_id)->size() != members) std::abort();
    auto entries = storage_values(EngineTesting::storage(*engine));
    if (!entries) std::abort();
    for (const StorageEntry &e : *entries) raw += e.key.size() + e.value.size();
  }
};

Setup &setup(std::uint32_t n) {
  static std::map<std::uint32_t, std::unique_ptr<Setup>> made;
  auto &s = made[n];
  if (!s) s = std::make_unique<Setup>(n);
  return *s;
}

void BM_Snapshot(benchmark::State &state) {
  Setup &s = setup(static_cast<std::uint32_t>(state.range(0)));
  std::size_t size = 0;
  for (auto _ : state) {
    auto snap = s.engine->snapshot();
    if (!snap) std::abort();
    size = snap->size();
    benchmark::DoNotOptimize(snap->data());
  }
  state.counters["bytes"] = static_cast<double>(size);
  state.counters["raw_bytes"] = static_cast<double>(s.raw);
}

void BM_Restore(benchmark::State &state) {
  Setup &s = setup(static_cast<std::uint32_t>(state.range(0)));
  auto snap = s.engine->snapshot();
  if (!snap) std::abort();
  for (auto _ : state) {
    auto restored = Engine::restore(snap->span());
    if (!restored) std::abort();
    benchmark::DoNotOptimize(restored->identity_key());
  }
  state.counters["bytes"] = static_cast<double>(snap->size());
}

}  // namespace

BENCHMARK(BM_Snapshot)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Restore)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
