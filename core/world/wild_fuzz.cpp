// Wild-board placements as other devices and backups store them: the input's first 8 bytes are
// the world seed and its next byte picks the board; then every 9 bytes are one stored entry, a
// patch index (1 byte, so indices past the board's 35 come up often) and the stored Int (8 bytes,
// little-endian). They go through replay, next_index and efforts, which must hold their
// promises whatever the values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include "core/domain/world.h"
#include "core/world/seeded.h"
#include "core/world/wild.h"

using namespace gornbrim;

namespace {

std::uint64_t read_u64(const std::uint8_t *bytes) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | bytes[i];
  return v;
}

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 9) return 0;
  const std::uint64_t seed = read_u64(data);
  const wild::WildDef &def = wild::WILDS[data[8] % wild::WILDS.size()];
  world::WildPlacements stored;
  for (std::size_t at = 9; at + 9 <= size; at += 9) {
    stored[data[at]] = static_cast<std::int64_t>(read_u64(data + at + 1));
  }

  const wild::Layout layout = wild::layout(seed, def.board);
  check(layout.patches.size() == 35);
  const wild::Board board = wild::replay(layout, stored);
  check(board.centre == layout.centre);

  std::set<std::uint16_t> indices;
  for (const auto &[cell, p] : board.cells) {
    check(p.cell == cell);
    check(cell.x < wild::SIDE && cell.y < wild::SIDE && cell != wild::CENTRE);
    check(indices.insert(p.index).second);
    check(p.index < layout.patches.size());
    check(p.marked == layout.is_marked(cell));
    // The stored value it came from: its cell and day, and a turn that gives its edges.
    const auto value = stored.find(p.index);
    check(value != stored.end());
    bool turned = false;
    for (std::uint8_t t = 0; t < 4; ++t) {
      turned = turned || (wild::encode(cell.x, cell.y, t, p.date) == value->second &&
                          wild::turned(layout.patches[p.index], t) == p.edges);
    }
    check(turned);
  }

  const auto next = wild::next_index(layout, board);
  if (next) {
    check(*next < layout.patches.size() && !indices.contains(*next));
    for (std::uint16_t i = 0; i < *next; ++i) check(indices.contains(i));
  } else {
    check(indices.size() == layout.patches.size());
  }

  std::size_t earning = 0;
  for (const auto &[cell, p] : board.cells) earning += p.fits || p.marked ? 1 : 0;
  const auto efforts = wild::efforts(def.board, board);
  check(efforts.size() == earning);
  for (const effort::Effort &e : efforts) {
    check(e.units >= 1 && e.units <= 3 && e.source == effort::Source::WildBoard);
    check(e.id >> 16 == Uint128{seeded::fnv1a64(def.board)} && indices.contains(static_cast<std::uint16_t>(e.id)));
  }
  return 0;
}
