// The store's splits: a bill saved together with the tasks that remind of its debts, deleted
// with them, listed with each debt's state, and carried whole through a backup; and the user's
// own bank account in the settings record, as the payment code shows it. Thread-safe as the
// store is.
//
// A debt's link to its task is the debt's task id alone; tasks point nowhere back. A debt's
// state is read from its task: completed is settled, deleted is cancelled (also when
// completed), anything else (no task, a task not stored) is open.
//
// Every write is one `Store::write`: one stamp, one transaction, nothing written and nothing
// published on any failure. An id that a record of another kind holds is "not found" for a
// split, as for `Writer::put`: a save or an import under a task's id writes nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/domain/ids.h"
#include "core/domain/split.h"
#include "core/storage/store_error.h"

namespace gornbrim {
class Connection;
class Store;
}  // namespace gornbrim

namespace gornbrim::store {

// In the order the bridge numbers them.
enum class DebtState { Open, Settled, Cancelled };

// A split with one state per debt of its body, in the debts' order.
struct SplitView {
  Split split;
  std::vector<DebtState> debt_states;
  bool operator==(const SplitView &) const = default;
};

// What the caller wants the task of a debtor's debt to look like. `due` is the due day of a
// task made new (with one reminder at the due); a task that exists keeps its own.
struct DebtTask {
  std::uint8_t person = 0;
  std::string title;
  std::string notes;
  std::optional<Date> due;
  bool operator==(const DebtTask &) const = default;
};

// Saves the split (merged into the stored record of its id, so a deleted one comes back) and
// makes its debts' tasks follow it, in one write:
//  - a stored debt's task that no debt of `split` names any more is deleted with its live
//    subtasks;
//  - each debt takes the first debt task of its person ("invalid input: debt.task has an
//    invalid format" when there is none, also for a debt whose task exists); the task it
//    names is retitled (title and notes only), unless an earlier debt of this save named it
//    or it is not stored: then a new task is made at the end of the list for bill tasks, the
//    debt's task id becoming the new one.
// The list for bill tasks is that of the first task of the latest split (deleted ones too;
// of one day, the one read last) having a debt with a task, unless that task is not stored
// or its list is deleted or not stored: then a new list named `list_name` after every live
// list, made once per save. The states are read inside the write, so a saved bill always
// comes back with its ids.
std::expected<SplitView, StoreError> save_split(Store &store, Split split, std::string_view list_name,
                                                std::span<const DebtTask> debt_tasks);

// Marks the split deleted, and each of its debts' tasks that is stored and not deleted (open
// or completed) with its live subtasks; the split's id, then the ids marked, in that order.
// "not found" when no split has the id.
std::expected<std::vector<RecordId>, StoreError> delete_split(Store &store, const RecordId &id);

// Every live split with its debts' states, the later day first, then by id. A record that does
// not read as a split is left out; one that does not decode, or a debt's state that cannot be
// read, fails the whole listing. Reads only.
std::expected<std::vector<SplitView>, StoreError> splits(const Store &store);

// The state of a debt with this task id, read on `conn` (a pooled connection or a write's).
std::expected<DebtState, StoreError> debt_state(Connection &conn, const std::optional<RecordId> &task_id);

// The splits of `splits`, for a backup: their task ids travel unchanged.
std::expected<std::vector<Split>, StoreError> export_splits(const Store &store);

// Validates every split first (the first failure is "invalid input: …", nothing written), then
// merges each, live whatever its mark, into the stored record of its id, in one write. Makes,
// retitles and deletes no task. The number of splits given.
std::expected<std::uint64_t, StoreError> import_splits(Store &store, std::span<const Split> splits);

// The receiving bank's BIN and the account number, as stored (not checked again on reading).
struct BankAccount {
  std::string bin;
  std::string account;
  bool operator==(const BankAccount &) const = default;
};

// The settings record's "bank_bin" and "bank_account" when both are non-empty texts; none when
// either is missing, empty or of another value, or there is no settings record. Reads only.
std::expected<std::optional<BankAccount>, StoreError> bank_account(const Store &store);

// Writes both fields with one stamp, creating the settings record with its defaults when there
// is none; none clears them to two empty texts. An account vietqr::validate_account refuses is
// "invalid input: …" and writes nothing. Every call writes, also without a change.
std::expected<void, StoreError> set_bank_account(Store &store, const std::optional<BankAccount> &account);

}  // namespace gornbrim::store
