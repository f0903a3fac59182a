// A splits store after years of use: the 10,000 tasks of task_store_shape.h, and 1,000 bills of
// five people over three years, each with three debts whose tasks stand at the end of one list
// for bill tasks (most of them done, a tenth deleted), and 500 contacts. Built once per program
// in the benchmark's temp folder (built(background_tasks).path).
#pragma once

#include <random>
#include <string>
#include <vector>

#include "bench/task_store_shape.h"
#include "core/domain/contact.h"
#include "core/domain/split.h"

namespace gornbrim::bench {

// Adds one list, the bills with their tasks, and the contacts to the store that built() gives for
// background_tasks, all in a single write. split_store() does this on its first call and returns
// the same object afterwards; bill_body() makes the content of each bill, and can make more of the
// same shape. The random choices share one generator with a fixed seed, so adding or moving a draw
// changes the data made after it.
inline constexpr int bill_count = 1'000;
inline constexpr int contact_count = 500;
inline constexpr std::int64_t background_tasks = 10'000;

inline const char *const friends[] = {"Lan", "Minh", "Hoa", "Tuấn", "Ngọc", "Bảo", "Thảo", "Khoa", "Vy", "Đức"};

inline SplitBody bill_body(std::mt19937_64 &random) {
  SplitBody body;
  body.people.push_back({.name = "Tôi", .me = true});
  // Names can repeat within a bill; shares and debts refer to people by index, not by name.
  for (int p = 0; p < 4; ++p) body.people.push_back({.name = friends[random() % 10], .me = false});
  for (int i = 0; i < 6; ++i) {
    Item item{.name = word(static_cast<int>(random() % vocabulary)),
              .qty = 1,
              .amount = 20'000 + static_cast<std::int64_t>(random() % 200) * 1'000,
              .shares = {}};
    for (std::uint8_t p = 0; p < 5; ++p) item.shares.push_back({p, 1});
    body.items.push_back(std::move(item));
  }
  body.charges.vat = 40'000;
  // The debts are set figures, not worked out from the shares. Person 0 is the user and person 4
  // owes nothing.
  for (std::uint8_t p = 1; p <= 3; ++p)
    body.debts.push_back({.person = p, .amount = 150'000, .adjusted = false, .task_id = {}});
  return body;
}

// The store is borrowed from Built, so the pointer lasts only as long as that store does. The
// bills are copies from build time, which later saves do not update.
struct SplitStore {
  Store *store = nullptr;
  std::vector<Split> bills;
};

inline SplitStore &split_store() {
  static SplitStore s = [] {
    SplitStore out;
    Built &b = built(background_tasks);
    out.store = b.store.get();
    std::mt19937_64 random(bill_count);
    const List bills_list{.id = random_id(random), .name = "Hóa đơn", .sort_key = SortKey::evenly_spaced(1)[0]};
    auto keys = SortKey::evenly_spaced(3 * bill_count);
    const std::int32_t first_day =
        day_number(Date{std::chrono::year{2023}, std::chrono::month{1}, std::chrono::day{1}});
    must(out.store->write([&](Writer &w) -> std::expected<void, StoreError> {
      if (auto put = w.put(bills_list.to_record(w.stamp())); !put) return put;
      for (int i = 0; i < bill_count; ++i) {
        Split bill{.id = random_id(random),
                   .title = "Bữa " + std::to_string(i),
                   .occurred_on = date_from_day_number(first_day + static_cast<std::int64_t>(random() % 1'100)),
                   .body = bill_body(random)};
        for (Debt &debt : bill.body.debts) {
          Task task{.id = random_id(random),
                    .list_id = bills_list.id,
                    .title = "Thu tiền " + bill.title,
                    .notes = "150.000 đ",
                    .sort_key = keys[out.bills.size() * 3 + debt.person - 1]};
          if (random() % 3 != 0)
            task.completed_at = 1'700'000'000'000 + static_cast<std::int64_t>(random() % 60'000'000'000);
          task.deleted = random() % 10 == 0;
          // The debt must have its task's id before the bill is turned into a record below, or the
          // stored bill would lack the link.
          debt.task_id = task.id;
          if (auto put = w.put(task.to_record(w.stamp())); !put) return put;
        }
        if (auto put = w.put(bill.to_record(w.stamp())); !put) return put;
        out.bills.push_back(std::move(bill));
      }
      for (int i = 0; i < contact_count; ++i) {
        Contact contact{.id = random_id(random),
                        .name = std::string(friends[i % 10]) + " " + word(static_cast<int>(random() % vocabulary))};
        if (auto put = w.put(contact.to_record(w.stamp())); !put) return put;
      }
      return {};
    }),
         "build the bills");
    return out;
  }();
  return s;
}

}  // namespace gornbrim::bench
