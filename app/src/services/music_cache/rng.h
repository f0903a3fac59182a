// The seeded pseudo-random generator of the music renderers (the published mulberry32): the same
// seed gives the same sequence on every machine, so a rendered loop never depends on where it
// was made. Not for anything that must be unpredictable. Not thread-safe; each render owns its own.
#pragma once

#include <cstdint>

namespace brimgorn {

class Rng {
 public:
  // The state is the seed modulo 2³²: 2³² acts as 0, −1 as 2³² − 1.
  explicit Rng(std::int64_t seed) : _state(static_cast<std::uint32_t>(seed)) {}

  // The next value, in [0, 1).
  double next();

 private:
  std::uint32_t _state;
};

}  // namespace brimgorn
