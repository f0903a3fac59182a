// Splits with their debt tasks, and the bank account. Every write is one write of the store;
// every read inside it goes to the write's connection.
#include "core/storage/split_store.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core/domain/list.h"
#include "core/domain/task.h"
#include "core/domain/vietqr.h"
#include "core/storage/internal/rows.h"
#include "core/storage/store.h"

namespace gornbrim::store {
namespace {

using Code = StoreError::Code;

// Every split record, deleted ones too; no order. The partial index records_split serves it.
constexpr std::string_view split_records = "SELECT data FROM records WHERE kind = 5";

// A new id can only fail with the system's random source.
StoreError random_source_failed() { return StoreError::storage(StorageError{StorageError::Code::Random}); }

// Hands every stored record that reads as a split to `on_split(Split &&)`, which returns
// std::expected<void, StoreError>, in the order the query returns them. A record that does
// not decode fails the run; one that decodes but is no readable split is passed over.
template <typename OnSplit>
std::expected<void, StoreError> each_split(Connection &conn, OnSplit on_split) {
  return each_row(conn, split_records, {}, [&](const sql::Statement &row) -> std::expected<void, StoreError> {
    auto record = read_record(row, 0);
    if (!record) return std::unexpected(record.error());
    auto split = Split::from_record(*record);
    if (!split) return {};
    return on_split(std::move(*split));
  });
}

std::expected<std::vector<DebtState>, StoreError> debt_states(Connection &conn, const Split &split) {
  std::vector<DebtState> out;
  out.reserve(split.body.debts.size());
  for (const Debt &debt : split.body.debts) {
    auto state = debt_state(conn, debt.task_id);
    if (!state) return std::unexpected(state.error());
    out.push_back(*state);
  }
  return out;
}

// The task of the first debt that has one, in the latest split having such a debt; of one
// day, the split read last. Deleted splits count, and so does the stored version of the split
// being saved.
std::expected<std::optional<RecordId>, StoreError> latest_bill_task(Connection &conn) {
  std::optional<Date> latest;
  std::optional<RecordId> task;
  auto done = each_split(conn, [&](Split &&split) -> std::expected<void, StoreError> {
    auto debt = std::ranges::find_if(split.body.debts, [](const Debt &d) { return d.task_id.has_value(); });
    if (debt == split.body.debts.end()) return {};
    if (!latest || split.occurred_on >= *latest) {
      latest = split.occurred_on;
      task = debt->task_id;
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return task;
}

// The list holding `task_id` when new debt tasks may go there: none when the task is not
// stored (however its load fails), or its list is deleted or not stored (a list not pulled
// yet must not block every later bill).
std::expected<std::optional<RecordId>, StoreError> list_of(Connection &conn, const RecordId &task_id) {
  auto task_record = load(conn, task_id, RecordKind::Task);
  if (!task_record) return std::nullopt;
  auto task = read_view<Task>(*task_record);
  if (!task) return std::unexpected(task.error());
  auto list_record = load(conn, task->list_id, RecordKind::List);
  if (!list_record && list_record.error().code == Code::Missing) return std::nullopt;
  if (!list_record) return std::unexpected(list_record.error());
  auto list = read_view<List>(*list_record);
  if (!list) return std::unexpected(list.error());
  if (list->deleted) return std::nullopt;
  return list->id;
}

// The list new debt tasks go into: the latest bill's, or a new one named `name` after every
// live list. The store never looks for a list by name.
std::expected<RecordId, StoreError> list_for_bill_tasks(Writer &w, std::string_view name) {
  auto candidate = latest_bill_task(w.connection());
  if (!candidate) return std::unexpected(candidate.error());
  if (*candidate) {
    auto found = list_of(w.connection(), **candidate);
    if (!found) return std::unexpected(found.error());
    if (*found) return **found;
  }
  auto key = list_sort_key(w, Position::end(), std::nullopt);
  if (!key) return std::unexpected(key.error());
  auto list = List::create(std::string(name), std::move(*key));
  if (!list) return std::unexpected(random_source_failed());
  if (auto valid = list->validate(); !valid) return std::unexpected(StoreError::invalid(valid.error()));
  if (auto put = w.put(list->to_record(w.stamp())); !put) return std::unexpected(put.error());
  return list->id;
}

// A debt task made new at the end of the list's top level; its id.
std::expected<RecordId, StoreError> make_debt_task(Writer &w, const RecordId &list_id, const DebtTask &wanted) {
  auto key = task_sort_key(w, list_id, std::nullopt, Position::end(), std::nullopt);
  if (!key) return std::unexpected(key.error());
  auto task = Task::create(list_id, wanted.title, std::move(*key));
  if (!task) return std::unexpected(random_source_failed());
  task->notes = wanted.notes;
  if (wanted.due) {
    task->due = Due{*wanted.due};
    task->reminders = {0};
  }
  if (auto valid = task->validate(); !valid) return std::unexpected(StoreError::invalid(valid.error()));
  if (auto put = w.put(task->to_record(w.stamp())); !put) return std::unexpected(put.error());
  return task->id;
}

// Gives a stored task the debt task's title and notes, and nothing else; false when no task
// is stored under the id.
std::expected<bool, StoreError> retitle(Writer &w, const RecordId &task_id, const DebtTask &wanted) {
  auto record = load(w.connection(), task_id, RecordKind::Task);
  if (!record && record.error().code == Code::Missing) return false;
  if (!record) return std::unexpected(record.error());
  record->set("title", wanted.title, w.stamp());
  record->set("notes", wanted.notes, w.stamp());
  auto task = read_view<Task>(*record);
  if (!task) return std::unexpected(task.error());
  if (auto valid = task->validate(); !valid) return std::unexpected(StoreError::invalid(valid.error()));
  if (auto put = w.put(*record); !put) return std::unexpected(put.error());
  return true;
}

// Deletes the tasks of the stored debts that no debt of the new split names. The task id
// alone decides: a debt moved to another index or person keeps its task. A task that does not
// load (for whatever reason) is passed over.
std::expected<void, StoreError> retire_dropped_tasks(Writer &w, const Split &before, const Split &after) {
  for (const Debt &old : before.body.debts) {
    if (!old.task_id) continue;
    if (std::ranges::any_of(after.body.debts, [&](const Debt &d) { return d.task_id == old.task_id; })) continue;
    if (!load(w.connection(), *old.task_id, RecordKind::Task)) continue;
    if (auto done = tombstone_task(w, *old.task_id); !done) return std::unexpected(done.error());
  }
  return {};
}

// A field that counts: a text of at least one byte.
std::optional<std::string> filled_text(const Record &record, std::string_view name) {
  auto field = record.fields.find(name);
  if (field == record.fields.end()) return std::nullopt;
  const auto *text = std::get_if<std::string>(&field->second.value);
  if (text == nullptr || text->empty()) return std::nullopt;
  return *text;
}

}  // namespace

std::expected<SplitView, StoreError> save_split(Store &store, Split split, std::string_view list_name,
                                                std::span<const DebtTask> debt_tasks) {
  if (auto valid = split.validate(); !valid) return std::unexpected(StoreError::invalid(valid.error()));
  return store.write([&](Writer &w) -> std::expected<SplitView, StoreError> {
    auto stored = load(w.connection(), split.id, RecordKind::Split);
    if (!stored && stored.error().code != Code::Missing) return std::unexpected(stored.error());
    if (stored) {
      // A stored record that is no readable split has no tasks to retire.
      if (auto before = Split::from_record(*stored)) {
        if (auto retired = retire_dropped_tasks(w, *before, split); !retired) return std::unexpected(retired.error());
      }
    }

    std::optional<RecordId> bill_list;  // chosen when the first task is made
    std::unordered_set<RecordId> claimed;
    for (Debt &debt : split.body.debts) {
      auto wanted = std::ranges::find_if(debt_tasks, [&](const DebtTask &t) { return t.person == debt.person; });
      if (wanted == debt_tasks.end()) {
        return std::unexpected(StoreError::invalid(ValidationError{ValidationError::Code::InvalidFormat, "debt.task"}));
      }
      // A task serves one debt: a later debt naming it again gets a task of its own.
      if (debt.task_id && claimed.insert(*debt.task_id).second) {
        auto retitled = retitle(w, *debt.task_id, *wanted);
        if (!retitled) return std::unexpected(retitled.error());
        if (*retitled) continue;
      }
      if (!bill_list) {
        auto chosen = list_for_bill_tasks(w, list_name);
        if (!chosen) return std::unexpected(chosen.error());
        bill_list = *chosen;
      }
      auto made = make_debt_task(w, *bill_list, *wanted);
      if (!made) return std::unexpected(made.error());
      debt.task_id = *made;
    }

    if (auto put = put_merged(w, split.to_record(w.stamp())); !put) return std::unexpected(put.error());
    // Before the commit: a state that could not be read after it would report a stored bill
    // as failed, and a retry would store it twice.
    auto states = debt_states(w.connection(), split);
    if (!states) return std::unexpected(states.error());
    return SplitView{.split = std::move(split), .debt_states = std::move(*states)};
  });
}

std::expected<std::vector<RecordId>, StoreError> delete_split(Store &store, const RecordId &id) {
  return store.write([&](Writer &w) -> std::expected<std::vector<RecordId>, StoreError> {
    auto record = load(w.connection(), id, RecordKind::Split);
    if (!record) return std::unexpected(record.error());
    auto split = read_view<Split>(*record);
    if (!split) return std::unexpected(split.error());
    std::vector<RecordId> out{id};
    for (const Debt &debt : split->body.debts) {
      if (!debt.task_id) continue;
      auto task_record = load(w.connection(), *debt.task_id, RecordKind::Task);
      if (!task_record && task_record.error().code == Code::Missing) continue;
      if (!task_record) return std::unexpected(task_record.error());
      auto task = read_view<Task>(*task_record);
      if (!task) return std::unexpected(task.error());
      if (task->deleted) continue;
      auto marked = tombstone_task(w, task->id);
      if (!marked) return std::unexpected(marked.error());
      out.insert(out.end(), marked->begin(), marked->end());
    }
    record->set("deleted", true, w.stamp());
    if (auto put = w.put(*record); !put) return std::unexpected(put.error());
    return out;
  });
}

std::expected<std::vector<SplitView>, StoreError> splits(const Store &store) {
  return store.read([](Connection &conn) -> std::expected<std::vector<SplitView>, StoreError> {
    std::vector<SplitView> out;
    auto done = each_split(conn, [&](Split &&split) -> std::expected<void, StoreError> {
      if (split.deleted) return {};
      auto states = debt_states(conn, split);
      if (!states) return std::unexpected(states.error());
      out.push_back({.split = std::move(split), .debt_states = std::move(*states)});
      return {};
    });
    if (!done) return std::unexpected(done.error());
    std::ranges::stable_sort(out, [](const SplitView &a, const SplitView &b) {
      if (a.split.occurred_on != b.split.occurred_on) return a.split.occurred_on > b.split.occurred_on;
      return a.split.id < b.split.id;
    });
    return out;
  });
}

std::expected<DebtState, StoreError> debt_state(Connection &conn, const std::optional<RecordId> &task_id) {
  if (!task_id) return DebtState::Open;
  auto record = load(conn, *task_id, RecordKind::Task);
  if (!record && record.error().code == Code::Missing) return DebtState::Open;
  if (!record) return std::unexpected(record.error());
  auto task = read_view<Task>(*record);
  if (!task) return std::unexpected(task.error());
  if (task->deleted) return DebtState::Cancelled;
  if (task->completed_at) return DebtState::Settled;
  return DebtState::Open;
}

std::expected<std::vector<Split>, StoreError> export_splits(const Store &store) {
  auto views = splits(store);
  if (!views) return std::unexpected(views.error());
  std::vector<Split> out;
  out.reserve(views->size());
  for (SplitView &view : *views) out.push_back(std::move(view.split));
  return out;
}

std::expected<std::uint64_t, StoreError> import_splits(Store &store, std::span<const Split> splits) {
  for (const Split &split : splits) {
    if (auto valid = split.validate(); !valid) return std::unexpected(StoreError::invalid(valid.error()));
  }
  return store.write([&](Writer &w) -> std::expected<std::uint64_t, StoreError> {
    for (const Split &split : splits) {
      Record record = split.to_record(w.stamp());
      record.set("deleted", false, w.stamp());
      if (auto put = put_merged(w, record); !put) return std::unexpected(put.error());
    }
    return splits.size();
  });
}

std::expected<std::optional<BankAccount>, StoreError> bank_account(const Store &store) {
  return store.read([](Connection &conn) -> std::expected<std::optional<BankAccount>, StoreError> {
    auto settings = stored_settings(conn);
    if (!settings) return std::unexpected(settings.error());
    if (!*settings) return std::nullopt;
    auto bin = filled_text(**settings, "bank_bin");
    auto account = filled_text(**settings, "bank_account");
    if (!bin || !account) return std::nullopt;
    return BankAccount{std::move(*bin), std::move(*account)};
  });
}

std::expected<void, StoreError> set_bank_account(Store &store, const std::optional<BankAccount> &account) {
  if (account) {
    if (auto valid = vietqr::validate_account(account->bin, account->account); !valid) {
      return std::unexpected(StoreError::invalid(valid.error()));
    }
  }
  return store.write([&](Writer &w) -> std::expected<void, StoreError> {
    auto record = settings_to_edit(w);
    if (!record) return std::unexpected(record.error());
    record->set("bank_bin", account ? account->bin : std::string(), w.stamp());
    record->set("bank_account", account ? account->account : std::string(), w.stamp());
    return w.put(*record);
  });
}

}  // namespace gornbrim::store
