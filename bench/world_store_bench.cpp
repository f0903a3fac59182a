// The world record of a player who has seen the whole map, read and written as the world screen
// does: about 2,150 tiles over six regions, 265 finds, 19 buildings, landmark names, kept items,
// 12 decorations, three full wild boards and ten years of expedition choices. Every write loads,
// decodes, edits, encodes and stores the whole record, so its size sets the cost.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/task_store_shape.h"
#include "core/domain/codec.h"
#include "core/domain/world.h"
#include "core/storage/world_store.h"

namespace {

using namespace gornbrim;
using namespace gornbrim::bench;

constexpr const char *regions[] = {"one", "two", "three", "four_a", "four_b", "five"};
constexpr int tiles_per_region[] = {400, 380, 360, 350, 340, 320};
constexpr int finds_per_region[] = {50, 45, 45, 45, 40, 40};

Date on(int year, unsigned month, unsigned day) {
  return Date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
}

template <typename T>
T must_write(store::WorldWrite<T> result, const char *what) {
  if (!result) {
    const auto *error = std::get_if<StoreError>(&result.error());
    std::fprintf(stderr, "%s: %s\n", what, error ? message(*error).c_str() : "refused");
    std::abort();
  }
  return std::move(*result);
}

Record full_world(Hlc stamp) {
  World view{.id = world::record_id, .seed = 0x7261'6e64'6f6d'2121};
  for (int r = 0; r < 6; ++r) {
    RegionState &state = view.region_mut(regions[r]);
    for (int i = 0; i < tiles_per_region[r]; ++i) {
      state.revealed.insert(Tile{static_cast<std::uint16_t>(i % 48), static_cast<std::uint16_t>(i / 48)});
    }
    for (int i = 0; i < finds_per_region[r]; ++i) state.found.insert("find_" + std::to_string(i));
    for (int i = 0; i < (r == 5 ? 4 : 3); ++i) state.built["building_" + std::to_string(i)] = on(2025, 3, 1 + i);
    state.names = {{"gate", "Cổng làng"}, {"well", "Giếng cũ"}};
    for (int i = 0; i < 4; ++i) {
      std::string item = "keepsake_" + std::to_string(i);
      state.kept[item] = 40 + i;
      state.kept_on[item] = on(2026, 2, 20 + i);
    }
  }
  Record record = view.to_record(stamp);
  for (int r = 0; r < 6; ++r) {
    for (int slot = 0; slot < 2; ++slot) {
      DecoItem item{DecoKind::Found, regions[r], "find_" + std::to_string(slot)};
      (void)world::place(record, regions[r], "slot_" + std::to_string(slot), item, stamp);
    }
    (void)world::set_lantern(record, regions[r], "paper", stamp);
    (void)world::open_gate(record, regions[r], "Cổng làng", on(2025, 6, 1), stamp);
  }
  for (const char *board : {"wild_a", "wild_b", "wild_c"}) {
    for (std::uint16_t i = 0; i < 35; ++i) {
      (void)world::wild_place(record, board, i, (std::int64_t{20000 + i} << 24) | (i % 6) << 8 | i / 6, stamp);
    }
  }
  for (int year = 2016; year < 2026; ++year) {
    for (int week = 1; week <= 52; ++week) {
      (void)world::expedition_choose(record, std::to_string(year) + "_" + std::to_string(week),
                                     "challenge_" + std::to_string(week % 7), stamp);
    }
  }
  return record;
}

struct FullWorld {
  std::unique_ptr<Store> store;
  std::size_t encoded_bytes = 0;
};

FullWorld &full() {
  static std::unique_ptr<FullWorld> made;
  if (made) return *made;
  made = std::make_unique<FullWorld>();
  made->store = std::make_unique<Store>(open_store(folder() / "world.db"));
  must(made->store->write([&](Writer &w) -> std::expected<void, StoreError> {
    Record record = full_world(w.stamp());
    auto encoded = codec::encode_record(record);
    if (!encoded) return std::unexpected(StoreError::bad_encoding(encoded.error()));
    made->encoded_bytes = encoded->size();
    return w.put(record);
  }),
       "full world");
  return *made;
}

void report_size(benchmark::State &state) {
  state.counters["record_bytes"] = static_cast<double>(full().encoded_bytes);
}

void BM_WorldView(benchmark::State &state) {
  Store &store = *full().store;
  for (auto _ : state) benchmark::DoNotOptimize(must(store::world_view(store), "view"));
  report_size(state);
}
BENCHMARK(BM_WorldView)->Unit(benchmark::kMillisecond);

// One tile and the find on it, as a reveal on the map writes them; the tiles come round again
// after 256, so the record keeps its size.
void BM_WorldRevealFinding(benchmark::State &state) {
  Store &store = *full().store;
  int i = 0;
  for (auto _ : state) {
    auto x = static_cast<std::uint16_t>(100 + i % 256);
    ++i;
    must_write(store::world_reveal_finding(store, "five", x, 900, "find_1"), "reveal");
  }
  report_size(state);
}
BENCHMARK(BM_WorldRevealFinding)->Unit(benchmark::kMillisecond);

// A cluster of 30 tiles in one write.
void BM_WorldReveal30Tiles(benchmark::State &state) {
  Store &store = *full().store;
  std::vector<Tile> tiles;
  for (std::uint16_t i = 0; i < 30; ++i) tiles.push_back(Tile{static_cast<std::uint16_t>(200 + i), 950});
  for (auto _ : state) must_write(store::world_reveal(store, "five", tiles), "reveal");
  report_size(state);
}
BENCHMARK(BM_WorldReveal30Tiles)->Unit(benchmark::kMillisecond);

}  // namespace
