// The world record of a player who has seen the whole map, read and written as the world screen
// does: about 2,150 tiles over six regions, 265 finds, 19 buildings, landmark names, kept items,
// 12 decorations, three full wild boards and ten years of expedition choices. Every write loads,
// decodes, edits, encodes and stores the whole record, so its size sets the cost.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/world_store_shape.h"
#include "core/storage/world_store.h"

namespace {

using namespace gornbrim;
using namespace gornbrim::bench;

FullWorld &full() { return full_world_store(); }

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
