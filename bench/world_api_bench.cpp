// The world calls a refresh or a tap on the map waits on, run in this process on the API's own
// store handle: get_world, world_reveal, get_region, get_regions and the effort replay, on stores
// of 1,000 and 10,000 tasks (task_store_shape.h, completed over about two years) that also hold
// 2,000 focus sessions (a third of them on tasks), 20 habits checked in four days a week for a
// year, and a world of 300 revealed tiles of region "one" with its bridge. Each call reads the
// whole history again, as the world API does: nothing is cached. Target: get_world and
// world_reveal under 50 ms at 10,000 tasks; so too the calls of the camp, the wild boards, the
// keepsakes, the festival, the expeditions and the books (the section at the end).
//
// Also today's figures, the gate candidates, the world story (its lamp counting), day life and
// the light-gain previews, with these targets at 10,000 tasks: world_light_gain under 100 ms
// (the tick's celebration waits at most 300 ms), world_focus_finish_gain under 250 ms (four
// ledgers; the focus page waits up to 2 s), world_reveal_many lighting all of region "one" under
// 200 ms, the others under 50 ms.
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
#include "core/storage/tasks.h"
#include "core/storage/world_store.h"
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

// --- Today's figures, the previews, the stories, gates, day life and the world story ---

template <typename T>
void must_write(const store::WorldWrite<T> &written, const char *what) {
  if (!written) {
    std::fprintf(stderr, "%s failed\n", what);
    std::abort();
  }
}

// An open task without a repeat, whose completion the previews play.
std::string open_task(std::int64_t tasks) {
  for (const RecordId &id : built(tasks).open_top) {
    auto task = store::task(held(), id);
    if (task && !task->rrule) return id.fmt();
  }
  std::fprintf(stderr, "no open task without a repeat\n");
  std::abort();
}

void BM_WorldToday(benchmark::State &state) {
  use_store(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must_call(api::today::world_today({}), "world_today"));
}
BENCHMARK(BM_WorldToday)->Apply(sizes_of_world);

void BM_WorldGateCandidates(benchmark::State &state) {
  use_store(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(must_call(api::gate::world_gate_candidates(std::nullopt), "candidates"));
  }
}
BENCHMARK(BM_WorldGateCandidates)->Apply(sizes_of_world);

// With the gate of "four_a" open and the tower revealed, the lamp counts the done days.
void BM_WorldStory(benchmark::State &state) {
  use_store(state.range(0));
  const std::vector<Tile> tower = {{12, 4}};
  must_write(store::world_reveal(held(), "five", tower), "tower");
  must_write(store::world_open_gate(held(), "four_a", "Gate", add_days(today, -400).value()), "gate");
  for (auto _ : state) benchmark::DoNotOptimize(must_call(api::places::world_story({}), "world_story"));
}
BENCHMARK(BM_WorldStory)->Apply(sizes_of_world);

void BM_WorldDayLife(benchmark::State &state) {
  use_store(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must_call(api::daylife::world_day_life(std::nullopt), "day_life"));
}
BENCHMARK(BM_WorldDayLife)->Apply(sizes_of_world);

void BM_WorldLightGain(benchmark::State &state) {
  use_store(state.range(0));
  const std::string task = open_task(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must_call(api::world::world_light_gain(task, {}), "light_gain"));
}
BENCHMARK(BM_WorldLightGain)->Apply(sizes_of_world);

void BM_WorldFocusFinishGain(benchmark::State &state) {
  use_store(state.range(0));
  const std::string task = open_task(state.range(0));
  const std::string day = format_date(today);
  for (auto _ : state) {
    benchmark::DoNotOptimize(must_call(api::world::world_focus_finish_gain(task, day, 25, {}), "focus_gain"));
  }
}
BENCHMARK(BM_WorldFocusFinishGain)->Apply(sizes_of_world);

// Light enough for every dark tile of region "one" (three tasks a day on 100 days), lit and
// (untimed) fogged again with its finds by Null keys.
void BM_WorldRevealMany(benchmark::State &state) {
  use_store(state.range(0));
  std::vector<std::string> light;
  for (int d = 1; d <= 100; ++d) light.insert(light.end(), 3, format_date(add_days(today, -800 - d).value()));
  std::size_t lit = 0;
  for (auto _ : state) {
    const bridge::LitDto got = must_call(api::evening::world_reveal_many(std::nullopt, light), "reveal_many");
    lit = got.tiles.size();
    state.PauseTiming();
    must(held().write([&](Writer &w) -> std::expected<void, StoreError> {
      auto record = store::load(w.connection(), gornbrim::world::record_id, RecordKind::World);
      if (!record) return std::unexpected(record.error());
      for (const bridge::TileDto &t : got.tiles) {
        record->set("tile/" + std::to_string(t.x) + "," + std::to_string(t.y), Null{}, w.stamp());
      }
      for (const std::string &find : got.finds) record->set("found/" + find, Null{}, w.stamp());
      return w.put(*record);
    }),
         "fog");
    state.ResumeTiming();
  }
  state.counters["tiles"] = static_cast<double>(lit);
}
BENCHMARK(BM_WorldRevealMany)->Apply(sizes_of_world);


// --- keepsakes, camp, wild boards, festival, expeditions, books ---

const std::string today_text = format_date(today);

void BM_WorldWilds(benchmark::State &state) {
  use_store(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must_call(api::wild::world_wilds(today_text), "world_wilds"));
}
BENCHMARK(BM_WorldWilds)->Apply(sizes_of_world);

// The first patch of board "wild_a" beside its centre, laid and (untimed) taken up again by a
// Null value; region "one"'s gate stands open so that the board is.
void BM_WorldWildPlace(benchmark::State &state) {
  use_store(state.range(0));
  const std::vector<Tile> gate = {{6, 2}};
  if (!store::world_reveal(held(), "one", gate) || !store::world_open_gate(held(), "one", "North", today)) {
    state.SkipWithError("no gate");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(must_call(api::wild::world_wild_place("wild_a", 3, 2, 0, today_text), "place"));
    state.PauseTiming();
    must(held().write([&](Writer &w) -> std::expected<void, StoreError> {
      auto record = store::load(w.connection(), gornbrim::world::record_id, RecordKind::World);
      if (!record) return std::unexpected(record.error());
      record->set("wild/wild_a/0", Null{}, w.stamp());
      return w.put(*record);
    }),
         "take up");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WorldWildPlace)->Apply(sizes_of_world);

void BM_WorldKeepsakes(benchmark::State &state) {
  use_store(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must_call(api::keepsake::world_keepsakes(std::nullopt), "keepsakes"));
}
BENCHMARK(BM_WorldKeepsakes)->Apply(sizes_of_world);

void BM_WorldDeco(benchmark::State &state) {
  use_store(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must_call(api::deco::world_deco(std::nullopt), "deco"));
}
BENCHMARK(BM_WorldDeco)->Apply(sizes_of_world);

void BM_WorldFestival(benchmark::State &state) {
  use_store(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must_call(api::festival::world_festival({}), "festival"));
}
BENCHMARK(BM_WorldFestival)->Apply(sizes_of_world);

void BM_WeekExpeditions(benchmark::State &state) {
  use_store(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(must_call(api::memories::week_expeditions(today_text), "week_expeditions"));
  }
}
BENCHMARK(BM_WeekExpeditions)->Apply(sizes_of_world);

void BM_WorldBooks(benchmark::State &state) {
  use_store(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must_call(api::memories::world_books(), "books"));
}
BENCHMARK(BM_WorldBooks)->Apply(sizes_of_world);

}  // namespace
