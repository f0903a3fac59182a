// wild::layout from any draw stream, with where each patch lies in the solved picture and the
// turn it comes with, for the tests that turn every patch back onto its cell and count the
// draws. Internal to core/world.
#pragma once

#include <array>
#include <cstdint>

#include "core/world/seeded.h"
#include "core/world/wild.h"

namespace gornbrim::wild::internal {

inline constexpr std::size_t PATCHES = 35;
// Edges, marks, shuffle, turns.
inline constexpr std::uint64_t DRAWS = 84 + 4 + 34 + 35;

struct Drawn {
  Layout layout;
  std::array<Cell, PATCHES> solved{};        // patch index → its cell in the solved picture
  std::array<std::uint8_t, PATCHES> turn{};  // patch index → the quarter turns it comes with
};

// Takes exactly DRAWS draws.
Drawn layout(seeded::Draws &draws);

}  // namespace gornbrim::wild::internal
