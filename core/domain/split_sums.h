// Exact division of money by the largest-remainder (Hamilton) method: each portion is the floor
// of its exact share, and what is left over goes one unit each to the largest remainders, equal
// remainders to the lower index. Unsigned 128-bit working values; a product that could pass
// 2^128 (only in bodies far beyond the limits) is formed in 256 bits, so no result ever wraps.
// The sums of a bill are SplitBody::shares, bill_difference and recompute_debts (split_body.h).
// Pure functions, any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace gornbrim::split {

// One portion per weight; they add up to `amount` unless every weight is 0 (then all are 0).
std::vector<unsigned __int128> largest_remainder(unsigned __int128 amount, std::span<const unsigned __int128> weights);

// a + b and a − b, held at the i64 bounds instead of wrapping.
std::int64_t add_saturating(std::int64_t a, std::int64_t b);
std::int64_t subtract_saturating(std::int64_t a, std::int64_t b);

// The same for a signed amount: the magnitude is divided and each portion takes the amount's
// sign (−10 over 1, 1, 1 gives −4, −3, −3); a portion beyond the i64 range is capped.
std::vector<std::int64_t> share_out(std::int64_t amount, std::span<const std::uint64_t> weights);

}  // namespace gornbrim::split
