/*
 * Decides what becomes of the records a device holds on its own when it joins an account, and
 * carries those records across a change of account. The state lives in the sync_state row:
 * settle_join reads its pending flag and then merges, drops or asks, and resolve_join carries out
 * the answer. Both clear the flag through end_join as their last step, so a failure on the way
 * leaves the join pending and a later call starts again. Version 0 marks a local record and a
 * higher version one the account has. move_kept_records parks the settings and world in
 * kept_singletons, from where restore_singletons brings them back.
 */
#include "core/storage/join.h"

#include <algorithm>
#include <array>
#include <ranges>
#include <set>
#include <unordered_map>

#include "core/domain/split.h"
#include "core/storage/internal/rows.h"
#include "core/storage/split_store.h"
#include "core/storage/store.h"

namespace gornbrim {
namespace {

using Code = StoreError::Code;
using store::fail;
using FreshIds = std::unordered_map<RecordId, RecordId>;

constexpr std::string_view live_tasks_of_list = "SELECT id FROM tasks WHERE list_id = ?1 AND deleted = 0";
// The rowid is found through the tasks row, so this has to run before the task's record is
// deleted, while that row can still be looked up.
constexpr std::string_view delete_search_row =
    "DELETE FROM task_search WHERE rowid = (SELECT rowid FROM tasks WHERE id = ?1)";

// The chain of merges ends after this many further steps, so that a loop ends too.
constexpr int max_merge_steps = 8;

// Field names of a world that count as progress. The shortest prefixes have five characters, which
// the length check in is_progress relies on; a shorter prefix added here would need that check
// changed.
constexpr std::array<std::string_view, 11> progress_prefixes = {
    "tile/", "found/", "built/", "name/", "kept/", "kept_on/", "deco/", "gate/", "lantern/", "wild/", "expedition/"};
// bare_world passes over these keys whatever they hold, so a world with nothing but a seed and an
// enabled flag is still bare.
constexpr std::array<std::string_view, 3> neutral_keys = {"content_version", "enabled", "seed"};

// A record without the field, or with something other than a boolean in it, counts as live.
bool is_deleted(const Record &record) {
  auto field = record.fields.find("deleted");
  if (field == record.fields.end()) return false;
  const bool *flag = std::get_if<bool>(&field->second.value);
  return flag != nullptr && *flag;
}

// None covers a missing field and a field of another type alike, such as a null parent_id, so
// callers need not tell them apart.
std::optional<RecordId> id_field(const Record &record, std::string_view name) {
  auto field = record.fields.find(name);
  if (field == record.fields.end()) return std::nullopt;
  if (const auto *id = std::get_if<RecordId>(&field->second.value)) return *id;
  return std::nullopt;
}

// `store::ask` on a pooled connection.
std::expected<bool, StoreError> ask_store(const Store &store, std::string_view query,
                                          std::span<const sql::Param> params = {}) {
  return store.read([&](Connection &conn) { return store::ask(conn, query, params); });
}

std::expected<std::vector<Record>, StoreError> records_of(Connection &conn, std::string_view query) {
  return store::query_rows<Record>(conn, query, {},
                                   [](const sql::Statement &row) { return store::read_record(row, 0); });
}

// Moves the live tasks of one list into another, each with this write's stamp on "list_id".
std::expected<std::uint64_t, StoreError> move_live_tasks(Writer &w, const RecordId &from, const RecordId &to) {
  // The ids are collected before the first write, because a moved task no longer matches the
  // query. For the same reason a repeated call finds nothing left to move.
  auto ids = store::ids(w, live_tasks_of_list, from);
  if (!ids) return std::unexpected(ids.error());
  for (const RecordId &id : *ids) {
    auto task = store::load(w.connection(), id, RecordKind::Task);
    if (!task) return std::unexpected(task.error());
    task->set("list_id", to, w.stamp());
    if (auto put = w.put(*task); !put) return std::unexpected(put.error());
  }
  return ids->size();
}

// The account's default list per kind, the one with the smallest id.
std::expected<std::map<default_list::Kind, RecordId>, StoreError> account_defaults(const Store &store) {
  auto lists = store::records_where(store, RecordCondition::AccountLists);
  if (!lists) return std::unexpected(lists.error());
  auto defaults = default_list::defaults(*lists);
  return join::first_by_kind(defaults);
}

// Moves the live tasks of each local default list whose kind the account has into the
// account's list, one write per list; the lists emptied so.
std::expected<std::set<RecordId>, StoreError> move_into_account(
    Store &store, const std::vector<std::pair<RecordId, default_list::Kind>> &local_defaults,
    const std::map<default_list::Kind, RecordId> &account) {
  std::set<RecordId> emptied;
  for (const auto &[list_id, kind] : local_defaults) {
    auto target = account.find(kind);
    // A list whose kind the account lacks is left out of the result, which is how callers know
    // that its tasks are still in it.
    if (target == account.end()) continue;
    auto moved = store.write([&](Writer &w) { return move_live_tasks(w, list_id, target->second); });
    if (!moved) return std::unexpected(moved.error());
    // A list that had no live tasks counts as emptied too, so it can be dropped like the others.
    emptied.insert(list_id);
  }
  return emptied;
}

// Deletes the records and the local tasks of the lists among them, but for the live tasks of
// `emptied` lists: a task written there after the move is the user's and stays.
std::expected<void, StoreError> drop_records_and_tasks(Store &store, std::span<const Record> records,
                                                       const std::set<RecordId> &emptied) {
  std::vector<RecordId> ids;
  std::set<RecordId> listed, lists;
  for (const Record &record : records) {
    if (listed.insert(record.id).second) ids.push_back(record.id);
    if (record.kind == RecordKind::List) lists.insert(record.id);
  }
  // Read after any move, so a task that went to the account's list now carries that list's id and
  // is not matched below.
  auto local = store::records_where(store, RecordCondition::LocalData);
  if (!local) return std::unexpected(local.error());
  for (const Record &task : *local) {
    if (task.kind != RecordKind::Task) continue;
    auto list_id = id_field(task, "list_id");
    if (!list_id || !lists.contains(*list_id)) continue;
    if (emptied.contains(*list_id) && !is_deleted(task)) continue;
    // `listed` keeps an id from being added twice when a task is both among `records` and in one
    // of the lists.
    if (listed.insert(task.id).second) ids.push_back(task.id);
  }
  return store::drop_local(store, ids);
}

// Fresh random ids for the live records.
std::expected<FreshIds, StoreError> new_ids(const std::vector<Record> &records) {
  FreshIds fresh;
  for (const Record &record : records) {
    // Having no fresh id is what marks a record as left behind: move_kept_records copies nothing
    // that is absent from this map, yet still deletes the original.
    if (is_deleted(record)) continue;
    auto id = RecordId::new_random();
    if (!id) return std::unexpected(StoreError::storage(StorageError{StorageError::Code::Random}));
    fresh.emplace(record.id, *id);
  }
  return fresh;
}

// Takes out of `fresh` the tasks whose list or parent stays behind, pass by pass, since a
// subtask of a task left behind is left behind too.
void leave_orphans_behind(const std::vector<Record> &records, const join::MergeMap &merges, FreshIds &fresh) {
  // Each pass but the last removes at least one task, so one pass more than there are tasks is
  // enough. Take C under B under A, stored in the order C, B, A, with A's list gone: the passes
  // remove A, then B, then C, and the fourth finds nothing.
  std::size_t tasks = std::ranges::count_if(records, [](const Record &r) { return r.kind == RecordKind::Task; });
  for (std::size_t pass = 0; pass <= tasks; ++pass) {
    bool removed = false;
    for (const Record &record : records) {
      if (record.kind != RecordKind::Task || !fresh.contains(record.id)) continue;
      auto list_id = id_field(record, "list_id");
      bool orphan = !list_id;
      // A merged list is judged by the list its merges end in, since the copied task will be put
      // there. `follow` gives none for a list that was not merged, and then the list's own id is
      // looked up.
      if (list_id) orphan = !fresh.contains(join::follow(merges, *list_id).value_or(*list_id));
      if (auto parent = id_field(record, "parent_id"); parent && !fresh.contains(*parent)) orphan = true;
      if (orphan) {
        fresh.erase(record.id);
        removed = true;
      }
    }
    if (!removed) return;
  }
}

}  // namespace

namespace store {

std::expected<std::vector<Record>, StoreError> records_where(const Store &store, RecordCondition condition) {
  std::string_view query;
  switch (condition) {
    case RecordCondition::LocalData:
      // Kinds 3 and 4, the settings and the world, are left out: they are one per database and go
      // through kept_singletons instead.
      query = "SELECT data FROM records WHERE version = 0 AND kind IN (1, 2, 5, 6, 7, 8)";
      break;
    case RecordCondition::AccountLists:
      query = "SELECT data FROM records WHERE version > 0 AND kind = 1";
      break;
    case RecordCondition::Worlds:
      query = "SELECT data FROM records WHERE kind = 4";
      break;
    case RecordCondition::Lists:
      query = "SELECT data FROM records WHERE kind = 1";
      break;
  }
  return store.read([&](Connection &conn) { return records_of(conn, query); });
}

std::expected<bool, StoreError> join_pending(const Store &store) {
  // A missing sync_state row reads as false, so there is then no join to settle.
  return ask_store(store, "SELECT join_pending FROM sync_state WHERE id = 1");
}

// Returns at once unless a join is pending. With AskUser the flag stays set and nothing has been
// changed, so the caller must follow up with resolve_join; every other outcome has ended the join.
std::expected<JoinOutcome, StoreError> settle_join(Store &store) {
  auto pending = join_pending(store);
  if (!pending) return std::unexpected(pending.error());
  if (!*pending) return JoinOutcome::Nothing;
  const sql::Param lists_and_tasks[] = {std::int64_t{1}, std::int64_t{2}};
  auto account_has_data =
      ask_store(store, "SELECT EXISTS (SELECT 1 FROM records WHERE version > 0 AND kind IN (?1, ?2))", lists_and_tasks);
  if (!account_has_data) return std::unexpected(account_has_data.error());
  // The user agreed to the merge beforehand when the vault noted in join_merge_vault is the one
  // now signed in to. The IS NOT NULL test makes an unset column give 0 instead of NULL, and no
  // vault row gives no row at all, which `ask` reads as false.
  auto agreed = ask_store(store,
                          "SELECT s.join_merge_vault IS NOT NULL AND s.join_merge_vault = v.vault_id "
                          "FROM sync_state s JOIN vault v ON v.id = 1 WHERE s.id = 1");
  if (!agreed) return std::unexpected(agreed.error());

  if (*agreed) {
    // The parked settings and world go back before the join ends; once the pending flag is
    // cleared, settle_join would not come here again.
    if (auto restored = restore_singletons(store); !restored) return std::unexpected(restored.error());
    auto settled = *account_has_data ? resolve_join(store, true) : end_join(store);
    if (!settled) return std::unexpected(settled.error());
    return JoinOutcome::Nothing;
  }
  // With no list or task from the account there is nothing to clash with, so the local records
  // stay as they are.
  if (!*account_has_data) {
    if (auto ended = end_join(store); !ended) return std::unexpected(ended.error());
    return JoinOutcome::Nothing;
  }

  // Records first written after the join do not count here, so they neither raise the question nor
  // get dropped as leftovers.
  auto local = local_before_join(store);
  if (!local) return std::unexpected(local.error());
  if (join::users_own(*local)) return JoinOutcome::AskUser;
  // Dropping a default list must not take the tasks written into it since the sign-in: they
  // move to the account's list of its kind first, and a list holding such tasks that the
  // account has no counterpart for stays.
  auto account = account_defaults(store);
  if (!account) return std::unexpected(account.error());
  auto local_defaults = default_list::defaults(*local);
  auto emptied = move_into_account(store, local_defaults, *account);
  if (!emptied) return std::unexpected(emptied.error());
  // Suppose the account has a default list of kind K1 but none of K2. The local K1 list was
  // emptied and is dropped; the local K2 list is kept if it holds a live task and dropped if it
  // holds none.
  std::set<RecordId> kept;
  for (const auto &[list_id, kind] : local_defaults) {
    if (emptied->contains(list_id)) continue;
    const sql::Param params[] = {sql::id_blob(list_id)};
    auto live = ask_store(store, "SELECT EXISTS (SELECT 1 FROM tasks WHERE list_id = ?1 AND deleted = 0)", params);
    if (!live) return std::unexpected(live.error());
    if (*live) kept.insert(list_id);
  }
  std::vector<Record> dropped;
  for (Record &record : *local) {
    if (!kept.contains(record.id)) dropped.push_back(std::move(record));
  }
  if (auto done = drop_records_and_tasks(store, dropped, *emptied); !done) return std::unexpected(done.error());
  if (auto ended = end_join(store); !ended) return std::unexpected(ended.error());
  return JoinOutcome::Dropped;
}

// Carries out the answer to AskUser. Without `keep`, the records from before the join are deleted;
// with it, they stay, and only the default lists the account already has are folded into its own.
// Once the join has ended a second call does nothing.
std::expected<void, StoreError> resolve_join(Store &store, bool keep) {
  auto pending = join_pending(store);
  if (!pending) return std::unexpected(pending.error());
  if (!*pending) return {};
  if (!keep) {
    auto local = local_before_join(store);
    if (!local) return std::unexpected(local.error());
    if (auto dropped = drop_with_tasks(store, *local); !dropped) return dropped;
    return end_join(store);
  }
  // All local data is taken here, not just what predates the join, because a default list made
  // later also has to be folded into the account's.
  auto local = records_where(store, RecordCondition::LocalData);
  if (!local) return std::unexpected(local.error());
  auto account = account_defaults(store);
  if (!account) return std::unexpected(account.error());
  auto emptied = move_into_account(store, default_list::defaults(*local), *account);
  if (!emptied) return std::unexpected(emptied.error());
  // Only the emptied lists go, as their live tasks now belong to the account's lists. A default
  // list of a kind the account lacks stays with its tasks.
  std::vector<RecordId> lists(emptied->begin(), emptied->end());
  if (auto dropped = drop_local(store, lists); !dropped) return dropped;
  return end_join(store);
}

std::expected<std::vector<Record>, StoreError> local_before_join(const Store &store) {
  auto stamp = store.read([](Connection &conn) -> std::expected<std::optional<Hlc>, StoreError> {
    auto select = sql::Statement::prepare(conn, "SELECT join_hlc FROM sync_state WHERE id = 1");
    if (!select) return fail(select.error());
    if (auto found = select->row(); !found) return fail(found.error());
    // The type is checked before the blob is read, so that an unset join_hlc means "no stamp" and
    // not a failure. Without a stamp, all local data counts as written before the join.
    if (sqlite3_column_type(select->get(), 0) != SQLITE_BLOB) return std::nullopt;
    auto blob = select->blob(0);
    if (!blob) return fail(blob.error());
    Hlc::Bytes bytes;
    if (blob->size() != bytes.size()) return std::nullopt;
    std::copy(blob->begin(), blob->end(), bytes.begin());
    return Hlc::from_bytes(bytes);
  });
  if (!stamp) return std::unexpected(stamp.error());
  auto local = records_where(store, RecordCondition::LocalData);
  if (!local || !*stamp) return local;
  std::vector<Record> before;
  for (Record &record : *local) {
    // Taking the minimum of an empty range is undefined, so a record without fields must be
    // skipped before the next line.
    if (record.fields.empty()) continue;
    // The oldest field stamp tells when the record was first written, so a later edit does not
    // make an old record new. With a join stamp of 9, fields stamped 5 and 12 give 5 and the
    // record counts as before; 10 and 12 give 10 and it does not.
    auto first = std::ranges::min(record.fields | std::views::values, {}, &Stamped::hlc).hlc;
    if (first <= **stamp) before.push_back(std::move(record));
  }
  return before;
}

std::expected<void, StoreError> drop_with_tasks(Store &store, std::span<const Record> records) {
  // With no emptied lists to spare, the local tasks of a dropped list go with it, including live
  // ones written after the join.
  return drop_records_and_tasks(store, records, {});
}

// Deletes rows outright and leaves no tombstone, which suits records the account does not have.
// Ids that are not found, are no longer local or belong to the settings or the world are passed
// over without an error.
std::expected<void, StoreError> drop_local(Store &store, std::span<const RecordId> ids) {
  if (ids.empty()) return {};
  Change change;
  auto dropped = store.transaction(Store::Begin::Deferred, [&](Connection &conn) -> std::expected<void, StoreError> {
    for (const RecordId &id : ids) {
      // The version is tested again inside the transaction: a record may have gained one since the
      // ids were gathered, and it is then the account's and must stay.
      auto select = sql::row_by_id(conn, "SELECT kind FROM records WHERE record_id = ?1 AND version = 0", id);
      if (!select) return fail(select.error());
      if (!*select) continue;
      auto number = (*select)->integer(0);
      if (!number) return fail(number.error());
      // The kind column holds one more than the number this function takes: a stored 2 becomes 1,
      // a task. Testing for at least 1 first keeps a stored 0 from wrapping to a huge unsigned
      // number.
      auto kind = *number >= 1 ? record_kind_from_number(static_cast<std::uint64_t>(*number - 1)) : std::nullopt;
      if (!kind || *kind == RecordKind::Settings || *kind == RecordKind::World) continue;
      const sql::Param params[] = {sql::id_blob(id)};
      if (*kind == RecordKind::Task) {
        if (auto done = store::run(conn, delete_search_row, params); !done) return done;
      }
      if (auto done = store::run(conn, "DELETE FROM records WHERE record_id = ?1 AND version = 0", params); !done)
        return done;
      // Focus sessions and habits move the world's flag, as every write of them does.
      change.mark(*kind);
    }
    return {};
  });
  if (!dropped) return dropped;
  // Sent after the transaction has succeeded, so a failed drop announces no change.
  store.notify(change);
  return {};
}

std::expected<void, StoreError> end_join(Store &store) {
  return store.read([](Connection &conn) {
    // The three columns are cleared in one statement, so no stamp or agreement from this join can
    // be taken for part of the next.
    return store::run(conn,
                      "UPDATE sync_state SET join_pending = 0, join_hlc = NULL, join_merge_vault = NULL WHERE id = 1");
  });
}

// Clears the join's state and leaves the local records alone, with neither a merge nor a question.
std::expected<void, StoreError> join_as_older_build(Store &store) { return end_join(store); }

// Notes the user's agreement to merge kept data into `vault`, for settle_join to compare with the
// vault signed in to. It has to be called before sign-in: once a vault row exists it fails with
// OtherAccount.
std::expected<void, StoreError> adopt_kept_data(Store &store, const VaultId &vault) {
  auto signed_in = ask_store(store, "SELECT EXISTS (SELECT 1 FROM vault)");
  if (!signed_in) return std::unexpected(signed_in.error());
  if (*signed_in) return fail(Code::OtherAccount);
  return store.read([&](Connection &conn) -> std::expected<void, StoreError> {
    auto select = sql::Statement::prepare(conn, "SELECT kept_from_vault FROM sync_state WHERE id = 1");
    if (!select) return fail(select.error());
    if (auto found = select->row(); !found) return fail(found.error());
    auto kept = select->optional_blob(0);
    if (!kept) return fail(kept.error());
    // Nothing is noted when no data was kept from a vault, or when it was kept from this same one.
    if (!*kept || std::ranges::equal(**kept, vault)) return {};
    const sql::Param params[] = {sql::Blob(vault.begin(), vault.end())};
    return store::run(conn, "UPDATE sync_state SET join_merge_vault = ?1 WHERE id = 1", params);
  });
}

std::expected<void, StoreError> forget_kept_agreement(Store &store) {
  return store.read([](Connection &conn) {
    // The NOT EXISTS guard leaves the agreement in place once a vault is signed in, because
    // settle_join may still need it.
    return store::run(
        conn, "UPDATE sync_state SET join_merge_vault = NULL WHERE id = 1 AND NOT EXISTS (SELECT 1 FROM vault)");
  });
}

std::expected<bool, StoreError> kept_has_content(const Store &store) {
  auto signed_in = ask_store(store, "SELECT EXISTS (SELECT 1 FROM vault)");
  if (!signed_in || *signed_in) return signed_in;
  auto kept = ask_store(store, "SELECT kept_from_vault IS NOT NULL FROM sync_state WHERE id = 1");
  if (!kept || !*kept) return kept;
  auto local = records_where(store, RecordCondition::LocalData);
  if (!local) return std::unexpected(local.error());
  if (join::users_own(*local)) return true;
  auto bank = bank_account(store);
  if (!bank) return std::unexpected(bank.error());
  if (*bank) return true;
  auto worlds = records_where(store, RecordCondition::Worlds);
  if (!worlds) return std::unexpected(worlds.error());
  // A world with just neutral keys, nulls and false flags is no content. With no world stored,
  // all_of holds for the empty range and the answer is false.
  return !std::ranges::all_of(*worlds, join::bare_world);
}

// Puts the parked settings and world back after sign-in, with the account's copy taking precedence
// where there is one. Everything happens in a single write, and the parked rows are deleted at its
// end.
std::expected<void, StoreError> restore_singletons(Store &store) {
  return store.write([](Writer &w) -> std::expected<void, StoreError> {
    Connection &conn = w.connection();
    struct Parked {
      sql::Blob id;
      Record record;
    };
    auto parked = query_rows<Parked>(conn, "SELECT record_id, data FROM kept_singletons", {},
                                     [](const sql::Statement &row) -> std::expected<Parked, StoreError> {
                                       auto id = row.blob(0);
                                       if (!id) return fail(id.error());
                                       auto record = read_record(row, 1);
                                       if (!record) return std::unexpected(record.error());
                                       return Parked{std::move(*id), std::move(*record)};
                                     });
    if (!parked) return std::unexpected(parked.error());
    for (const Parked &row : *parked) {
      const sql::Param params[] = {row.id};
      auto copies = query_rows<Record>(conn, "SELECT data FROM records WHERE record_id = ?1 AND version > 0", params,
                                       [](const sql::Statement &r) { return read_record(r, 0); });
      if (!copies) return std::unexpected(copies.error());
      // The account has no copy of this record, so the parked one is put back whole with the
      // stamps it had.
      if (copies->empty()) {
        if (auto put = w.put(row.record); !put) return put;
        continue;
      }
      if (row.record.kind != RecordKind::World) continue;  // the vault's settings win
      Record &world = copies->front();
      bool progress = std::ranges::any_of(
          row.record.fields, [](const auto &field) { return join::is_progress(field.first, field.second.value); });
      // The parked world gives way unless the account's is bare and the parked one has progress to
      // offer. An account world holding just a seed is filled from a parked one with a true
      // "tile/" field; if it has a true "tile/" field itself, it stays untouched.
      if (!join::bare_world(world) || !progress) continue;
      for (const auto &[name, field] : row.record.fields) {
        // The seed goes along with the progress, since both describe the same world. The new stamp
        // makes these values newer than the ones they replace.
        if (name == "seed" || join::is_progress(name, field.value)) world.set(name, field.value, w.stamp());
      }
      if (auto put = w.put(world); !put) return put;
    }
    // Clears the skipped rows as well, so a parked record is considered once and cannot come back
    // at a later join.
    return store::run(conn, "DELETE FROM kept_singletons");
  });
}

// Leaves one default list per kind in two writes: the first marks the duplicates as deleted and
// merged, the second moves their live tasks. Running it again picks up tasks that reached a merged
// list in the meantime.
std::expected<std::uint64_t, StoreError> fold_duplicate_defaults(Store &store) {
  auto lists = records_where(store, RecordCondition::Lists);
  if (!lists) return std::unexpected(lists.error());
  auto defaults = default_list::defaults(*lists);
  auto kept = join::first_by_kind(defaults);
  auto folded = store.write([&](Writer &w) -> std::expected<std::uint64_t, StoreError> {
    std::uint64_t count = 0;
    for (const auto &[id, kind] : defaults) {
      // The list with the smallest id survives, so the choice does not depend on the order in
      // which the lists were read.
      const RecordId &into = kept.at(kind);
      if (id == into) continue;
      auto list = load(w.connection(), id, RecordKind::List);
      if (!list) return std::unexpected(list.error());
      list->set("deleted", true, w.stamp());
      list->set("merged_into", into, w.stamp());
      if (auto put = w.put(*list); !put) return std::unexpected(put.error());
      ++count;
    }
    return count;
  });
  if (!folded) return folded;

  // Read again so that the map holds the merges just written as well as those stored earlier,
  // whose lists may have received tasks since.
  lists = records_where(store, RecordCondition::Lists);
  if (!lists) return std::unexpected(lists.error());
  join::MergeMap merges;
  for (const Record &list : *lists) {
    if (auto into = default_list::merged_into(list)) merges.emplace(list.id, *into);
  }
  if (merges.empty()) return *folded;
  auto moved = store.write([&](Writer &w) -> std::expected<std::uint64_t, StoreError> {
    std::uint64_t count = 0;
    for (const auto &[merged, first] : merges) {
      RecordId end = merged;
      // Tasks go straight to the end of the chain: with A merged into B and B into C, those of A
      // and of B both land in C. The step limit stops a loop; A into B into A is back at A after
      // eight steps and is skipped below.
      for (int step = 0; step < max_merge_steps; ++step) {
        auto next = merges.find(end);
        if (next == merges.end()) break;
        end = next->second;
      }
      if (end == merged) continue;
      auto tasks = move_live_tasks(w, merged, end);
      if (!tasks) return tasks;
      count += *tasks;
    }
    return count;
  });
  if (!moved) return moved;
  // Folded lists and moved tasks are added together, so zero means that nothing changed.
  return *folded + *moved;
}

}  // namespace store

namespace join {

// Tells whether dropping these records would lose something of the user's. Deleted records,
// default lists, settings and worlds do not count, and an empty span gives false.
bool users_own(std::span<const Record> records) {
  auto defaults = default_list::defaults(records);
  return std::ranges::any_of(records, [&](const Record &record) {
    if (is_deleted(record)) return false;
    switch (record.kind) {
      case RecordKind::List:
        return std::ranges::none_of(defaults, [&](const auto &entry) { return entry.first == record.id; });
      case RecordKind::Task:
      case RecordKind::Split:
      case RecordKind::Contact:
      case RecordKind::FocusSession:
      case RecordKind::Habit:
        return true;
      case RecordKind::Settings:
      case RecordKind::World:
        return false;
    }
    return false;
  });
}

std::map<default_list::Kind, RecordId> first_by_kind(std::span<const std::pair<RecordId, default_list::Kind>> lists) {
  std::map<default_list::Kind, RecordId> first;
  for (const auto &[id, kind] : lists) {
    auto [at, inserted] = first.emplace(kind, id);
    // `emplace` leaves an existing entry alone, so a smaller id has to be written over it here.
    if (!inserted && id < at->second) at->second = id;
  }
  return first;
}

// Turns all stored data into kept data that belongs to no account: live records are copied under
// fresh random ids and their originals deleted, and the settings and world are parked. The order
// matters, because ids and merges must be settled before the first copy is made.
std::expected<void, StoreError> move_kept_records(Writer &w) {
  Connection &conn = w.connection();
  auto records = records_of(conn, "SELECT data FROM records WHERE kind IN (1, 2, 5, 6, 7, 8)");
  if (!records) return std::unexpected(records.error());
  MergeMap merges;
  for (const Record &record : *records) {
    if (record.kind != RecordKind::List) continue;
    if (auto into = default_list::merged_into(record)) merges.emplace(record.id, *into);
  }
  auto fresh = new_ids(*records);
  if (!fresh) return std::unexpected(fresh.error());
  // Has to come before the copying, so that no copied task points to a list or parent that was
  // left behind.
  leave_orphans_behind(*records, merges, *fresh);

  for (const Record &record : *records) {
    auto id = fresh->find(record.id);
    if (id == fresh->end()) continue;
    // The fields keep their old stamps; only the ids in them change.
    Record copy{.id = id->second, .kind = record.kind, .fields = record.fields};
    if (auto list_id = id_field(copy, "list_id")) {
      // Merges are keyed by the old ids, so this must precede remap_ids. For a task in A, with A
      // merged into B and B copied as N, list_id goes from A to B here and from B to N below.
      // Setting the value directly leaves its stamp alone.
      if (auto end = follow(merges, *list_id)) copy.fields.find("list_id")->second.value = *end;
    }
    copy.remap_ids(*fresh);
    if (copy.kind == RecordKind::Split) split::remap_debt_tasks(copy, *fresh);
    if (auto put = w.put(copy); !put) return put;
  }
  // This loop covers the records that got no copy as well, so deleted ones and orphans disappear
  // here. The copies have other ids and are not touched.
  for (const Record &record : *records) {
    const sql::Param params[] = {sql::id_blob(record.id)};
    if (record.kind == RecordKind::Task) {
      if (auto done = store::run(conn, delete_search_row, params); !done) return done;
    }
    if (auto done = store::run(conn, "DELETE FROM records WHERE record_id = ?1", params); !done) return done;
  }
  const sql::Param singletons[] = {std::int64_t{3}, std::int64_t{4}};
  // Parking must succeed before the delete below, which removes the only other copy. REPLACE lets
  // a newly parked record take the place of one already stored under the same key.
  if (auto done = store::run(conn,
                             "INSERT OR REPLACE INTO kept_singletons (record_id, kind, data) "
                             "SELECT record_id, kind, data FROM records WHERE kind IN (?1, ?2)",
                             singletons);
      !done) {
    return done;
  }
  if (auto done = store::run(conn, "DELETE FROM records WHERE kind IN (?1, ?2)", singletons); !done) return done;
  for (RecordKind kind : {RecordKind::List, RecordKind::Task, RecordKind::Settings, RecordKind::World,
                          RecordKind::Split, RecordKind::Contact}) {
    // The deletes above are plain SQL and do not pass through the Writer, so the kinds are marked
    // by hand.
    w.mark_changed(kind);
  }
  return {};
}

// None means the list was never merged, which callers tell apart from a merge. After the first hop
// at most eight more follow, so in a loop the result is simply the list reached when the steps run
// out.
std::optional<RecordId> follow(const MergeMap &merges, const RecordId &id) {
  auto at = merges.find(id);
  if (at == merges.end()) return std::nullopt;
  RecordId current = at->second;
  for (int step = 0; step < max_merge_steps; ++step) {
    auto next = merges.find(current);
    if (next == merges.end()) break;
    current = next->second;
  }
  return current;
}

bool is_progress(std::string_view key, const FieldValue &value) {
  // A null or a false flag is not progress, even under a matching key: "tile/4" set to true
  // counts, set to false it does not.
  if (std::holds_alternative<Null>(value)) return false;
  if (const bool *flag = std::get_if<bool>(&value); flag != nullptr && !*flag) return false;
  if (key.size() < 5) return false;
  return std::ranges::any_of(progress_prefixes, [&](std::string_view prefix) { return key.starts_with(prefix); });
}

// Everything outside the neutral keys must be null or false. An enabled flag, a seed and a false
// "tile/3" leave the world bare, while a true "tile/3" does not; a world without fields is bare.
bool bare_world(const Record &world) {
  return std::ranges::all_of(world.fields, [](const auto &field) {
    const FieldValue &value = field.second.value;
    const bool *flag = std::get_if<bool>(&value);
    return std::ranges::find(neutral_keys, field.first) != neutral_keys.end() || std::holds_alternative<Null>(value) ||
           (flag != nullptr && !*flag);
  });
}

}  // namespace join
}  // namespace gornbrim
