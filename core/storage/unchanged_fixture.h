// What a write that fails must leave as it was, for the tests of the store's feature writes:
// every record row, the outbox, the device-local group tables and the clock, in the file and
// in memory; and no change published.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/storage/store.h"
#include "tests/support/temp_store.h"

namespace gornbrim::testing {

struct StoredRows {
  std::string records;
  std::string outbox;
  std::string groups;
  std::string last_hlc;
  bool operator==(const StoredRows &) const = default;
};

inline StoredRows stored_rows(const TempStore &ts) {
  return {ts.value("SELECT group_concat(hex(record_id) || ':' || kind || ':' || hex(data), ',') FROM "
                   "(SELECT * FROM records ORDER BY record_id)"),
          ts.value("SELECT group_concat(hex(record_id) || ':' || enqueued_at, ',') FROM "
                   "(SELECT * FROM outbox ORDER BY record_id)"),
          ts.value(
              "SELECT (SELECT group_concat(hex(data) || ':' || cursor) FROM mls_state) || '/' || "
              "(SELECT group_concat(group_id || ':' || ifnull(left_at, '-'), ',') FROM "
              "(SELECT * FROM group_local ORDER BY group_id)) || '/' || "
              "(SELECT group_concat(group_id || ':' || seq || ':' || sender || ':' || body, ',') FROM "
              "(SELECT * FROM group_log ORDER BY group_id, seq)) || '/' || "
              "(SELECT group_concat(bill || ':' || hex(task_id), ',') FROM (SELECT * FROM group_tasks ORDER BY bill))"),
          ts.value("SELECT hex(last_hlc) FROM sync_state")};
}

// The text of a store operation's error, or "ok".
template <typename T>
std::string outcome(const std::expected<T, StoreError> &result) {
  return result ? std::string("ok") : message(result.error());
}

// One write expected to fail.
struct FailingWrite {
  std::string_view what;
  bool fault;                                 // the store's fault switch is on for it
  std::function<std::string(Store &)> write;  // its outcome()
  std::string_view error;
  bool refused_before_the_lock = false;  // a poisoned clock lock does not change its answer
};

// Runs each write, which must fail as expected leaving `stored_rows`, the clock and the change
// listeners as they were; then once more with the clock lock poisoned (as a writer that threw
// leaves it), where every write that takes the lock fails with "clock error". `ts` stays poisoned.
inline void expect_nothing_written(TempStore &ts, std::span<const FailingWrite> writes) {
  const StoredRows before = stored_rows(ts);
  const Hlc clock = ts->last_hlc().value();
  auto changes = ts->subscribe();
  ts.set_now(ts.now() + 60'000);
  for (const FailingWrite &w : writes) {
    SCOPED_TRACE(w.what);
    ts->inject_fault_before_outbox(w.fault);
    EXPECT_EQ(w.write(ts.store()), w.error);
    ts->inject_fault_before_outbox(false);
    EXPECT_EQ(stored_rows(ts), before);
    EXPECT_EQ(ts->last_hlc().value(), clock);
    EXPECT_EQ(changes.try_recv(), std::nullopt);
  }

  try {
    (void)ts->write([](Writer &) -> std::expected<void, StoreError> { throw std::runtime_error("poisoned"); });
  } catch (const std::runtime_error &) {
  }
  for (const FailingWrite &w : writes) {
    SCOPED_TRACE(std::string(w.what) + ", on a poisoned clock");
    EXPECT_EQ(w.write(ts.store()), w.refused_before_the_lock ? w.error : "clock error");
  }
  EXPECT_EQ(stored_rows(ts), before);
  EXPECT_EQ(changes.try_recv(), std::nullopt);
}

}  // namespace gornbrim::testing
