// Stand-ins for the entropy source behind crypto::random::fill, for tests of generators and
// sealers: a failing source, and a repeatable one whose bytes count up from a start value, so
// nonces and keys are fixed. One at a time, restored at scope end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/crypto/random.h"

namespace gornbrim::testing {

class FailingRandom {
 public:
  FailingRandom() { crypto::random::set_source_for_testing([](void *, std::size_t) { return -1; }); }
  ~FailingRandom() { crypto::random::set_source_for_testing(nullptr); }
  FailingRandom(const FailingRandom &) = delete;
  FailingRandom &operator=(const FailingRandom &) = delete;
};

// Byte k of everything drawn since construction (or restart) is start + k, modulo 256.
class CountingRandom {
 public:
  explicit CountingRandom(std::uint8_t start) {
    restart(start);
    crypto::random::set_source_for_testing(&draw);
  }
  ~CountingRandom() { crypto::random::set_source_for_testing(nullptr); }
  CountingRandom(const CountingRandom &) = delete;
  CountingRandom &operator=(const CountingRandom &) = delete;

  void restart(std::uint8_t start) { next() = start; }

 private:
  static std::uint8_t &next() {
    static std::uint8_t value = 0;
    return value;
  }
  static int draw(void *buffer, std::size_t length) {
    auto *bytes = static_cast<std::uint8_t *>(buffer);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = next()++;
    return 0;
  }
};

}  // namespace gornbrim::testing
