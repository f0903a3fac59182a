// Test support: sample<T>(seed) gives a value of a wire type that changes with the seed, with
// negative and wide numbers, multi-byte texts, and optionals and lists that come and go. The
// generated bridge_core/dto_samples.h adds every record and enumeration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/wire.h"

namespace gornbrim::bridge::samples {

// Declared without a body, so asking for a type that has no specialisation fails to compile. It is
// a struct because the list and optional versions need partial specialisation, which functions do
// not have.
template <class T>
struct Sample;
template <class T>
T sample(int seed) {
  return Sample<T>::make(seed);
}

template <>
struct Sample<bool> {
  static bool make(int seed) { return seed % 2 == 1; }
};
template <>
struct Sample<std::uint8_t> {
  // The sum wraps modulo 256: seed 2 gives 274, stored as 18.
  static std::uint8_t make(int seed) { return static_cast<std::uint8_t>(seed * 37 + 200); }
};
template <>
struct Sample<std::uint16_t> {
  static std::uint16_t make(int seed) { return static_cast<std::uint16_t>(seed * 4099 + 60000); }
};
template <>
struct Sample<std::int32_t> {
  // Computed in int, so seeds must stay small: from seed 17394 on the product leaves the 32-bit
  // range.
  static std::int32_t make(int seed) { return -123457 * (seed + 1) + seed; }
};
template <>
struct Sample<std::uint32_t> {
  static std::uint32_t make(int seed) { return 0xFFFFFFF0u - static_cast<std::uint32_t>(seed); }
};
template <>
struct Sample<std::int64_t> {
  static std::int64_t make(int seed) { return -1'000'000'007'000LL * (seed + 1) - seed; }
};
template <>
struct Sample<std::uint64_t> {
  // Seed 255 reaches the largest value and seed 256 wraps to 0.
  static std::uint64_t make(int seed) { return 0xFFFFFFFFFFFFFF00ull + static_cast<std::uint64_t>(seed); }
};
template <>
struct Sample<float> {
  static float make(int seed) { return -1.25f * static_cast<float>(seed) + 0.5f; }
};
template <>
struct Sample<double> {
  static double make(int seed) { return 1e300 / (seed + 1) - 0.125; }
};
template <>
struct Sample<std::string> {
  static std::string make(int seed) {
    // Seed 2 gives "t2"; seed 1 gives "t1" and then one sequence each of two, three and four
    // bytes, 11 bytes in all.
    if (seed % 4 == 0) return "";
    return "t" + std::to_string(seed) + (seed % 2 ? "\xC3\xB1\xE2\x82\xAC\xF0\x9F\x98\x80" : "");
  }
};
template <>
struct Sample<Bytes> {
  static Bytes make(int seed) {
    Bytes bytes;
    // Seed 3 gives F0 F3 F6, which is not valid UTF-8.
    for (int i = 0; i < seed % 5; ++i) bytes.push_back(static_cast<std::uint8_t>(0xF0 + i * seed));
    return bytes;
  }
};
template <>
struct Sample<SecretText> {
  static SecretText make(int seed) { return SecretText(sample<std::string>(seed)); }
};
template <>
struct Sample<SecretBytes> {
  static SecretBytes make(int seed) { return SecretBytes(sample<Bytes>(seed)); }
};
template <class T>
struct Sample<std::vector<T>> {
  static std::vector<T> make(int seed) {
    std::vector<T> items;
    // Seed 2 gives two items, made from seeds 3 and 4.
    for (int i = 0; i < seed % 3; ++i) items.push_back(sample<T>(seed + i + 1));
    return items;
  }
};
template <class T>
struct Sample<std::optional<T>> {
  static std::optional<T> make(int seed) {
    // Seed 3 holds the text of seed 4, which is empty, so present but empty is covered as well as
    // absent.
    if (seed % 2 == 0) return std::nullopt;
    return sample<T>(seed + 1);
  }
};

}  // namespace gornbrim::bridge::samples
