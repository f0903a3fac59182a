// Joining data made on this device before a sign-in, or kept from an earlier account, with the
// account's data; and folding duplicate default lists once two devices' data meet in a vault.
// Free functions over `Store` (the sync thread and the account API call them); thread-safe as
// the store is.
//
// Every record write among them (the merges of a resolved or settled join, bringing parked
// settings and world back, the two writes of a fold) goes through the store's write path,
// under the clock lock. Deleting never-pushed records, ending a join and recording the user's
// agreement run outside it on the database's own locking.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/domain/default_list.h"
#include "core/domain/ids.h"
#include "core/domain/record.h"
#include "core/storage/store_error.h"
#include "core/storage/sync_support.h"

namespace gornbrim {

class Store;
class Writer;

// What settling a join after the first pull did.
enum class JoinOutcome : std::uint8_t {
  Nothing = 0,  // no join was pending, or the local data went to the account as it is
  Dropped = 1,  // the local data held only untouched default lists and deleted records
  AskUser = 2,  // the user must choose to keep or drop the local data; nothing changed
};

// The fixed selections of records that joining and folding read; no text from outside ever
// reaches the query.
enum class RecordCondition {
  LocalData,     // version 0, of the six kinds other than settings and world
  AccountLists,  // lists the server has accepted
  Worlds,
  Lists,  // every list, deleted or not, accepted or not
};

namespace store {

// Settles a pending join after the first complete pull. The user's earlier agreement merges
// the local data into the account; an account without lists or tasks takes it as it is; local
// data of untouched default lists and deleted records only is dropped, the live tasks written
// into those lists since the sign-in first moving to the account's default list of the same
// kind (a list holding such tasks whose kind the account lacks stays); anything else waits
// for the user.
std::expected<JoinOutcome, StoreError> settle_join(Store &store);
std::expected<bool, StoreError> join_pending(const Store &store);
// The user's answer: keep moves the live tasks of local untouched default lists into the
// account's default list of each kind (the one with the smallest id) and deletes those lists;
// drop deletes the local data made before the join, with the tasks of its lists. Either ends
// the join; with no join pending nothing happens.
std::expected<void, StoreError> resolve_join(Store &store, bool keep);
// The local data whose every field was stamped no later than the join began; all of it when
// the join's stamp is missing or malformed. Records without fields count only then.
std::expected<std::vector<Record>, StoreError> local_before_join(const Store &store);
// Deletes the records, and the local tasks of the lists among them.
std::expected<void, StoreError> drop_with_tasks(Store &store, std::span<const Record> records);
// Deletes outright the records the server never had (version 0) among `ids`, with their
// projection and queue rows; settings and world are kept. One deferred transaction, then one
// change for the kinds deleted.
std::expected<void, StoreError> drop_local(Store &store, std::span<const RecordId> ids);
std::expected<void, StoreError> end_join(Store &store);
// The same statement as `end_join`.
std::expected<void, StoreError> join_as_older_build(Store &store);
// Records, while signed out (OtherAccount otherwise), that kept data from another vault may go
// to `vault`; nothing is recorded when nothing is kept or it came from `vault`.
std::expected<void, StoreError> adopt_kept_data(Store &store, const VaultId &vault);
// Withdraws that agreement, only while signed out.
std::expected<void, StoreError> forget_kept_agreement(Store &store);
// Whether signing in would touch anything of the user's: always while signed in; otherwise
// whether kept data holds the user's own records, a bank account or world progress.
std::expected<bool, StoreError> kept_has_content(const Store &store);
// The matching records, decoded, in the database's order.
std::expected<std::vector<Record>, StoreError> records_where(const Store &store, RecordCondition condition);
// Brings parked settings and world back after the first pull: a parked record returns where
// the vault has none; the vault's settings win; a parked world's progress (and seed) goes into
// the vault's world only while that world holds none. One write.
std::expected<void, StoreError> restore_singletons(Store &store);
// Keeps one untouched default list per kind (the smallest id), marks the others deleted and
// merged into it, then moves the live tasks of every merged list to the end of its chain of
// merges. Two writes; the first commits even when the second fails. Lists folded plus tasks
// moved.
std::expected<std::uint64_t, StoreError> fold_duplicate_defaults(Store &store);

}  // namespace store

namespace join {

// List id → the list it was merged into.
using MergeMap = std::map<RecordId, RecordId>;

// Whether the records hold anything of the user's own: a live list that is not an untouched
// default list, or a live task, split, contact, focus session or habit.
bool users_own(std::span<const Record> records);
// Per kind, the smallest list id (bytes compared first byte first); the first of equal ids.
std::map<default_list::Kind, RecordId> first_by_kind(std::span<const std::pair<RecordId, default_list::Kind>> lists);

// Inside a sign-in's write: every live kept record of the six moving kinds gets a fresh id,
// references (lists, parents, merged lists, split debts) following; tasks whose list or parent
// has no fresh id are left behind; every record read is deleted; settings and world are
// parked in kept_singletons. Sets all six change flags of the write.
std::expected<void, StoreError> move_kept_records(Writer &writer);

// The end of the chain of merges from `id`, none when `id` was never merged; a loop ends after
// eight further steps.
std::optional<RecordId> follow(const MergeMap &merges, const RecordId &id);
// A world field that records progress: a key of at least 5 characters under a progress prefix
// ("tile/", "found/", …) holding something other than null or false.
bool is_progress(std::string_view key, const FieldValue &value);
// A world whose every field is neutral ("content_version", "enabled", "seed") or holds null or false.
bool bare_world(const Record &world);

}  // namespace join
}  // namespace gornbrim
