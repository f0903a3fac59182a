#include "core/domain/split_sums.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

#include "core/domain/split_body.h"

namespace gornbrim {
namespace {

using u128 = unsigned __int128;
using boost::multiprecision::uint256_t;

constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
constexpr u128 u128_max = ~u128{0};
constexpr u128 u64_max = std::numeric_limits<std::uint64_t>::max();
// An item is divided in millionths of a đồng.
constexpr u128 item_scale = 1'000'000;

std::int64_t capped(u128 portion) { return portion > u128(i64_max) ? i64_max : static_cast<std::int64_t>(portion); }

uint256_t wide(u128 x) {
  return (uint256_t(static_cast<std::uint64_t>(x >> 64)) << 64) | uint256_t(static_cast<std::uint64_t>(x));
}
u128 narrow(const uint256_t &x) {
  const uint256_t low_bits = (uint256_t(1) << 64) - 1;
  return (u128(static_cast<std::uint64_t>((x >> 64) & low_bits)) << 64) | static_cast<std::uint64_t>(x & low_bits);
}

// ⌊w·r / total⌋ and (w·r) mod total, exactly. Within the limits of a valid body the product fits
// 64 bits in the item stage and 128 in the final one; an unvalidated body may pass 2^128 (a shared
// item above about 1.8·10^16 đồng), and the product is then formed in 256 bits rather than wrap.
std::pair<u128, u128> scaled_part(u128 w, u128 r, u128 total) {
  if (w == 0 || r <= u128_max / w) {
    const u128 product = w * r;
    if (product <= u64_max && total <= u64_max) {
      const auto p = static_cast<std::uint64_t>(product), t = static_cast<std::uint64_t>(total);
      return {p / t, p % t};
    }
    const u128 quotient = product / total;
    return {quotient, product - quotient * total};
  }
  const uint256_t product = wide(w) * wide(r);
  const uint256_t divisor = wide(total);
  return {narrow(product / divisor), narrow(product % divisor)};
}

// largest_remainder into `portions` (one per weight), with `order` as scratch.
void distribute(u128 amount, std::span<const u128> weights, std::span<u128> portions,
                std::vector<std::pair<u128, std::size_t>> &order) {
  std::ranges::fill(portions, u128{0});
  const u128 total = std::accumulate(weights.begin(), weights.end(), u128{0});
  if (total == 0) return;
  const u128 q = amount / total;
  const u128 r = amount % total;
  order.clear();
  u128 given = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    auto [part, fraction] = scaled_part(weights[i], r, total);
    portions[i] = weights[i] * q + part;
    given += portions[i];
    order.emplace_back(fraction, i);
  }
  // Fewer than one unit per weight is left; the largest fractions take it, the lower index first
  // among equals. Only which pairs lead matters, so a selection serves.
  const auto leftover = static_cast<std::size_t>(amount - given);
  if (leftover == 0) return;
  auto before = [](const std::pair<u128, std::size_t> &a, const std::pair<u128, std::size_t> &b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  };
  std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(leftover - 1), order.end(), before);
  for (std::size_t k = 0; k < leftover; ++k) portions[order[k].second] += 1;
}

}  // namespace

namespace split {

std::int64_t add_saturating(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? i64_max : i64_min;
  return sum;
}

std::int64_t subtract_saturating(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? i64_max : i64_min;
  return difference;
}

std::vector<u128> largest_remainder(u128 amount, std::span<const u128> weights) {
  std::vector<u128> portions(weights.size());
  std::vector<std::pair<u128, std::size_t>> order;
  order.reserve(weights.size());
  distribute(amount, weights, portions, order);
  return portions;
}

std::vector<std::int64_t> share_out(std::int64_t amount, std::span<const std::uint64_t> weights) {
  const std::vector<u128> wide_weights(weights.begin(), weights.end());
  // The magnitude of the smallest i64 is 2^63, one more than the largest.
  const u128 magnitude = amount < 0 ? u128(-(amount + 1)) + 1 : u128(amount);
  std::vector<std::int64_t> portions;
  portions.reserve(weights.size());
  for (u128 portion : largest_remainder(magnitude, wide_weights)) {
    portions.push_back(amount < 0 ? -capped(portion) : capped(portion));
  }
  return portions;
}

}  // namespace split

ShareTotals SplitBody::shares() const {
  const std::size_t n = people.size();
  std::vector<u128> weights(n, 0);
  std::vector<u128> units(n), portions(n);
  std::vector<std::pair<u128, std::size_t>> order;
  order.reserve(n);
  std::int64_t all_items = 0, assigned = 0, unassigned = 0;
  for (const Item &item : items) {
    all_items = split::add_saturating(all_items, item.amount);
    std::ranges::fill(units, u128{0});
    bool shared = false;
    for (const Share &share : item.shares) {
      if (share.person >= n) continue;  // a person who does not exist takes no part
      units[share.person] += share.units;
      shared = shared || share.units != 0;
    }
    if (!shared) {
      unassigned = split::add_saturating(unassigned, item.amount);
      continue;
    }
    assigned = split::add_saturating(assigned, item.amount);
    // A negative amount (only in a body that is not valid) counts in the sums but carries no weight.
    const u128 millionths = item.amount < 0 ? 0 : u128(item.amount) * item_scale;
    distribute(millionths, units, portions, order);
    for (std::size_t i = 0; i < n; ++i) weights[i] += portions[i];
  }
  // (vat + service) − discount, each step saturating.
  const std::int64_t net =
      split::subtract_saturating(split::add_saturating(charges.vat, charges.service), charges.discount);
  const std::int64_t to_divide = std::max<std::int64_t>(split::add_saturating(assigned, net), 0);
  distribute(u128(to_divide), weights, portions, order);

  ShareTotals totals{.shares = {}, .unassigned = unassigned, .total = split::add_saturating(all_items, net)};
  totals.shares.reserve(n);
  for (u128 portion : portions) totals.shares.push_back(capped(portion));
  return totals;
}

std::int64_t SplitBody::bill_difference() const {
  if (!bill_total) return 0;
  return split::subtract_saturating(*bill_total, shares().total);
}

void SplitBody::recompute_debts() {
  const ShareTotals totals = shares();
  const std::optional<std::uint8_t> mine = me();
  const bool paid = i_paid();
  const std::vector<Debt> old = std::exchange(debts, {});
  const std::size_t persons = std::min<std::size_t>(people.size(), 256);  // a debt names a u8 index
  for (std::size_t j = 0; j < persons; ++j) {
    const bool owes = paid ? j != payer : mine && j == *mine;
    if (!owes) continue;
    auto before = std::ranges::find(old, static_cast<std::uint8_t>(j), &Debt::person);
    Debt debt{.person = static_cast<std::uint8_t>(j), .amount = totals.shares[j], .adjusted = false, .task_id = {}};
    if (before != old.end()) {
      debt.adjusted = before->adjusted;
      debt.task_id = before->task_id;
      if (before->adjusted) debt.amount = before->amount;
    }
    if (debt.amount > 0) debts.push_back(std::move(debt));
  }
}

}  // namespace gornbrim
