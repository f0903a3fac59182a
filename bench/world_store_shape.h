// The world record of a player who has seen the whole map, shared by the world benchmarks: about
// 2,150 tiles over six regions, 265 finds, 19 buildings, landmark names, kept items, 12
// decorations, three full wild boards and ten years of expedition choices; and a store holding
// it, made once per program in its temp folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>

#include "bench/task_store_shape.h"
#include "core/domain/codec.h"
#include "core/domain/record.h"
#include "core/domain/world.h"
#include "core/storage/store.h"
#include "core/storage/world_store.h"

namespace gornbrim::bench {

inline constexpr const char *world_regions[] = {"one", "two", "three", "four_a", "four_b", "five"};

// The whole-map world record, every key with `stamp`.
inline Record full_world(Hlc stamp) {
  constexpr int tiles_per_region[] = {400, 380, 360, 350, 340, 320};
  constexpr int finds_per_region[] = {50, 45, 45, 45, 40, 40};
  const auto on = [](int year, unsigned month, unsigned day) {
    return Date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  };
  World view{.id = world::record_id, .seed = 0x7261'6e64'6f6d'2121};
  for (int r = 0; r < 6; ++r) {
    RegionState &state = view.region_mut(world_regions[r]);
    for (int i = 0; i < tiles_per_region[r]; ++i) {
      state.revealed.insert(Tile{static_cast<std::uint16_t>(i % 48), static_cast<std::uint16_t>(i / 48)});
    }
    for (int i = 0; i < finds_per_region[r]; ++i) state.found.insert("find_" + std::to_string(i));
    for (int i = 0; i < (r == 5 ? 4 : 3); ++i) {
      state.built["building_" + std::to_string(i)] = on(2025, 3, 1 + static_cast<unsigned>(i));
    }
    state.names = {{"gate", "Cổng làng"}, {"well", "Giếng cũ"}};
    for (int i = 0; i < 4; ++i) {
      std::string item = "keepsake_" + std::to_string(i);
      state.kept[item] = 40 + i;
      state.kept_on[item] = on(2026, 2, 20 + static_cast<unsigned>(i));
    }
  }
  Record record = view.to_record(stamp);
  for (int r = 0; r < 6; ++r) {
    for (int slot = 0; slot < 2; ++slot) {
      DecoItem item{DecoKind::Found, world_regions[r], "find_" + std::to_string(slot)};
      (void)world::place(record, world_regions[r], "slot_" + std::to_string(slot), item, stamp);
    }
    (void)world::set_lantern(record, world_regions[r], "paper", stamp);
    (void)world::open_gate(record, world_regions[r], "Cổng làng", on(2025, 6, 1), stamp);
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

// The value of a world write, or the program ends with what failed.
template <typename T>
T must_write(store::WorldWrite<T> result, const char *what) {
  if (!result) {
    const auto *error = std::get_if<StoreError>(&result.error());
    std::fprintf(stderr, "%s: %s\n", what, error ? message(*error).c_str() : "refused");
    std::abort();
  }
  return std::move(*result);
}

struct FullWorld {
  std::unique_ptr<Store> store;
  std::size_t encoded_bytes = 0;
};

// The store with the whole-map world.
inline FullWorld &full_world_store() {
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

}  // namespace gornbrim::bench
