// The world calls a refresh or a tap on the map waits on, run in this process on the API's own
// store handle: get_world, world_reveal, get_region, get_regions and the effort replay, on stores
// of 1,000 and 10,000 tasks (task_store_shape.h, completed over about two years) that also hold
// 2,000 focus sessions (a third of them on tasks), 20 habits checked in four days a week for a
// year, and a world of 300 revealed tiles of region "one" with its bridge. Each call reads the
// whole history again, as the world API does: nothing is cached. Target: get_world and
// world_reveal under 50 ms at 10,000 tasks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/task_store_shape.h"
#include "bridge_core/api.h"
#include "core/bridge/api/clock.h"
#include "core/bridge/api/focus.h"
#include "core/bridge/api/store_handle.h"
#include "core/domain/focus.h"
#include "core/domain/habit.h"
#include "core/domain/world.h"
#include "core/world/region.h"

namespace {

using namespace gornbrim;
using namespace gornbrim::bench;

// The shape's completions end here; the benchmarks' today is the day after.
constexpr std::int64_t last_done_ms = 1'700'000'000'000 + 60'000'000'000;
constexpr std::int64_t day_ms = 86'400'000;
const Date today = date_from_day_number(last_done_ms / day_ms + 1);

constexpr int session_count = 2'000;
constexpr int habit_count = 20;
constexpr std::size_t revealed_count = 300;

template <typename T>
T must_call(std::expected<T, bridge::FfiError> result, const char *what) {
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", what, result.error().message.c_str());
    std::abort();
  }
  return std::move(*result);
}

void must_call(std::expected<void, bridge::FfiError> result, const char *what) {
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", what, result.error().message.c_str());
    std::abort();
  }
}

// Region "one" from the south bank up: every land tile that is not free, until there are 300,
// so the river's north bank is reached too (the bridge stands).
World played_world() {
  const RegionDef &one = *region::by_id("one");
  World world{.id = gornbrim::world::record_id, .seed = 0x7761'726c'6421};
  RegionState &state = world.region_mut("one");
  for (std::uint16_t y = one.height; y-- > 0 && state.revealed.size() < revealed_count;) {
    for (std::uint16_t x = 0; x < one.width && state.revealed.size() < revealed_count; ++x) {
      if (!one.is_water(x, y) && !one.in_free_block({x, y})) state.revealed.insert({x, y});
    }
  }
  state.found = {"bridge_plan", "lighthouse_plan", "glowcap", "moonpetal"};
  state.built = {{"bridge", add_days(today, -200).value()}};
  return world;
}

void add_history(Store &store, const Built &b) {
  std::mt19937_64 random(11);
  must(store.write([&](Writer &w) -> std::expected<void, StoreError> {
    const std::int64_t first_day = last_done_ms / day_ms - 364;
    for (int i = 0; i < session_count; ++i) {
      FocusSession session{.id = random_id(random),
                           .on = date_from_day_number(first_day + i % 365),
                           .minutes = i % 2 == 0 ? 25u : 50u,
                           .finished = true};
      if (i % 3 == 0) session.task = b.any[random() % b.any.size()];
      if (auto put = w.put(session.to_record(w.stamp())); !put) return put;
    }
    for (int h = 0; h < habit_count; ++h) {
      Habit habit{.id = random_id(random), .name = "Habit " + std::to_string(h), .weekly_goal = 4};
      for (std::int64_t day = first_day; day <= first_day + 364; ++day) {
        if ((day + h) % 7 < 4) habit.done_days.insert(date_from_day_number(day));
      }
      if (auto put = w.put(habit.to_record(w.stamp())); !put) return put;
    }
    return w.put(played_world().to_record(w.stamp()));
  }),
       "history");
}

// The built store of that size, with the game history, in the API's handle.
void use_store(std::int64_t tasks) {
  static std::map<std::int64_t, bool> filled;
  static std::int64_t in_handle = 0;
  if (in_handle == tasks) return;
  Built &b = built(tasks);
  if (!filled[tasks]) {
    add_history(*b.store, b);
    filled[tasks] = true;
  }
  b.store.reset();  // the API's store takes the file over
  api::fix_clock(static_cast<std::uint64_t>(last_done_ms + day_ms + 10 * 3'600'000));
  must_call(api::replace_store(b.path,
                               [&]() -> std::expected<Store, bridge::FfiError> {
                                 auto db = Database::open(b.path, key());
                                 if (!db) return std::unexpected(api::ffi_error(StoreError::storage(db.error())));
                                 auto opened = Store::open_with_clock(std::move(*db), api::now_ms);
                                 if (!opened) return std::unexpected(api::ffi_error(opened.error()));
                                 return std::move(*opened);
                               }),
            "open in the handle");
  in_handle = tasks;
}

Store &held() { return *must_call(api::store(), "store"); }

void sizes_of_world(benchmark::internal::Benchmark *bench) {
  bench->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_GetWorld(benchmark::State &state) {
  use_store(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must_call(api::world::get_world({}, std::nullopt), "get_world"));
}
BENCHMARK(BM_GetWorld)->Apply(sizes_of_world);

// One tile beside the revealed ground, revealed and (untimed) fogged again by a Null key.
void BM_WorldReveal(benchmark::State &state) {
  use_store(state.range(0));
  const RegionDef &one = *region::by_id("one");
  std::optional<Tile> next;
  for (Tile tile : one.all_tiles()) {
    auto refused = must_call(api::world::world_check(tile.x, tile.y, {}, {}, std::nullopt), "check");
    if (!refused) {
      next = tile;
      break;
    }
  }
  if (!next) {
    state.SkipWithError("no tile to reveal");
    return;
  }
  const std::string key = "tile/" + std::to_string(next->x) + "," + std::to_string(next->y);
  for (auto _ : state) {
    benchmark::DoNotOptimize(must_call(api::world::world_reveal(next->x, next->y, {}, std::nullopt), "reveal"));
    state.PauseTiming();
    must(held().write([&](Writer &w) -> std::expected<void, StoreError> {
      auto record = store::load(w.connection(), gornbrim::world::record_id, RecordKind::World);
      if (!record) return std::unexpected(record.error());
      record->set(key, Null{}, w.stamp());
      return w.put(*record);
    }),
         "fog");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WorldReveal)->Apply(sizes_of_world);

void BM_GetRegion(benchmark::State &state) {
  use_store(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must_call(api::world::get_region("two"), "get_region"));
}
BENCHMARK(BM_GetRegion)->Apply(sizes_of_world);

void BM_GetRegions(benchmark::State &state) {
  use_store(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must_call(api::world::get_regions(), "get_regions"));
}
BENCHMARK(BM_GetRegions)->Apply(sizes_of_world);

void BM_Efforts(benchmark::State &state) {
  use_store(state.range(0));
  std::size_t n = 0;
  for (auto _ : state) {
    auto efforts = must_call(api::focus::efforts(held()), "efforts");
    n = efforts.size();
    benchmark::DoNotOptimize(efforts);
  }
  state.counters["efforts"] = static_cast<double>(n);
}
BENCHMARK(BM_Efforts)->Apply(sizes_of_world);

}  // namespace
