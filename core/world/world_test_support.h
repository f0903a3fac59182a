// What the world rules' tests share: small ids, completions written as text, and readable
// failure messages for 128-bit numbers.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "core/domain/ids.h"
#include "core/world/ledger.h"
#include "tests/support/time_text.h"

namespace gornbrim {

inline std::string hex128(Uint128 n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(32, '0');
  for (int i = 31; i >= 0; --i, n >>= 4) out[static_cast<std::size_t>(i)] = digits[static_cast<unsigned>(n & 0xF)];
  return out;
}

// Found by argument-dependent lookup, so they live in the records' own namespace.
inline void PrintTo(const Completion &c, std::ostream *out) {
  *out << "{" << hex128(c.task) << " " << format_date(c.date) << " " << static_cast<int>(c.kind) << "}";
}

namespace world_testing {

using gornbrim::testing::date;

// An id whose first and last bytes are `n`, so ids sort as their numbers.
inline RecordId small_id(std::uint8_t n) {
  RecordId::Bytes bytes{};
  bytes[0] = n;
  bytes[15] = n;
  return RecordId(bytes);
}

inline Completion done(Uint128 task, std::string_view day) { return {task, date(day), CompletionKind::Done}; }
inline Completion lit(Uint128 task, std::string_view day) { return {task, date(day), CompletionKind::LanternLit}; }
inline Completion step(Uint128 task, std::string_view day) { return {task, date(day), CompletionKind::Step}; }

}  // namespace world_testing
}  // namespace gornbrim
