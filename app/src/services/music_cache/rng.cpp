#include "app/src/services/music_cache/rng.h"

namespace brimgorn {

double Rng::next() {
  // Unsigned 32-bit arithmetic throughout: every sum and product wraps modulo 2³².
  _state += 0x6D2B79F5u;
  std::uint32_t t = (_state ^ (_state >> 15)) * (_state | 1u);
  t ^= t + (t ^ (t >> 7)) * (t | 61u);
  return static_cast<double>(t ^ (t >> 14)) / 4294967296.0;
}

}  // namespace brimgorn
