// The seeded random functions every derived feature of the world draws from (find placement,
// trees, visitors, keepsakes, the fox), and the constants they are seeded with. Each device
// computes the same world from the same record only while these stay bit for bit the same: no
// value here may change once a world exists. Pure constexpr functions; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace gornbrim::seeded {

// 64-bit FNV-1a of the bytes.
constexpr std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t h = 0xCBF29CE484222325;
  for (char c : bytes) h = (h ^ static_cast<std::uint8_t>(c)) * 0x100000001B3;
  return h;
}

// A tile (x, y) as x × 65536 + y: the input of every per-tile score.
constexpr std::uint64_t tile_word(std::uint16_t x, std::uint16_t y) { return std::uint64_t{x} * 65536 + y; }

// SplitMix64's increment.
inline constexpr std::uint64_t GAMMA = 0x9E3779B97F4A7C15;

// SplitMix64's output function (the three mixing steps), F in the rules that write F(v + γ).
constexpr std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return z ^ (z >> 31);
}

// One output of SplitMix64 from state x.
constexpr std::uint64_t splitmix64(std::uint64_t x) { return mix(x + GAMMA); }

// The draw stream seeded with s: draw k (from 1) is splitmix64(s + (k - 1) × GAMMA).
class Draws {
 public:
  constexpr explicit Draws(std::uint64_t seed) : _state(seed) {}
  constexpr std::uint64_t next() {
    _state += GAMMA;
    return mix(_state);
  }

 private:
  std::uint64_t _state;
};

// Combines a small counter c with a seed s as c × SPREAD XOR s, so that consecutive attempts
// and tries draw unrelated streams. Any odd value keeps c ↦ c × SPREAD one to one; this one has
// its set bits spread over the whole word, so small counters already differ in the high bits.
inline constexpr std::uint64_t SPREAD = 0xD1B54A32D192ED03;

// The salts are the FNV-1a 64 of a name ("one_scatter", "trees" …): any distinct non-zero
// values would do, and these are now fixed.

// Region "one"'s two further find lists: the one scattered over the first block, and the one
// that covers the outer area.
inline constexpr std::uint64_t SALT_ONE_SCATTER = 0x89177BA9B9841E7E;
inline constexpr std::uint64_t SALT_ONE_COVER = 0x362E81462DE372BB;
// Day life: which spots grow trees, the day each tree turns to the new season, the visitor.
inline constexpr std::uint64_t SALT_TREES = 0xFFCD24A6D72BAFD2;
inline constexpr std::uint64_t SALT_LOOK = 0xCDECEDAD70D58D36;
inline constexpr std::uint64_t SALT_VISIT = 0x4544F751F0E763BC;
// The companion fox's gift.
inline constexpr std::uint64_t SALT_FOX = 0xDCB28218FED9EB8E;

// The most attempts a find placement makes before it takes the best one seen, so that tables
// whose coverage cannot succeed still end. The six regions need about 3 on average and at most
// 43 over 10,000 seeds each, far below it: the cap moves no find of any world.
inline constexpr std::uint32_t ATTEMPT_CAP = 1000;

}  // namespace gornbrim::seeded
