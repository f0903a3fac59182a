// The heaviest bill to divide, for the benchmarks of the bill editor's sums: as many people and
// items as a bill may have, every item shared by everyone. Its text passes the size limit of a
// valid body, which the sums never check.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/domain/split_body.h"

namespace gornbrim::bench {

// 30 people and 100 items, each item shared by everyone with units 1 to 3.
inline SplitBody heaviest_bill() {
  SplitBody body;
  for (int p = 0; p < 30; ++p) body.people.push_back({.name = "Người " + std::to_string(p), .me = p == 0});
  for (int i = 0; i < 100; ++i) {
    Item item{.name = "Món " + std::to_string(i), .qty = 1, .amount = 37'000 + 1'013 * i, .shares = {}};
    for (std::uint8_t p = 0; p < 30; ++p) item.shares.push_back({p, static_cast<std::uint32_t>(1 + (p + i) % 3)});
    body.items.push_back(std::move(item));
  }
  body.charges = {.vat = 295'000, .service = 147'500, .discount = 50'000};
  body.bill_total = 3'000'000;
  for (std::uint8_t p = 1; p < 30; p += 3)
    body.debts.push_back({.person = p, .amount = 1, .adjusted = p % 2 == 0, .task_id = {}});
  return body;
}

}  // namespace gornbrim::bench
