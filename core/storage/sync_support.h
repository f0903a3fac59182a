// The store's side of an account and of a sync: the vault row with the session and its secrets,
// the list keys, the sync columns of the clock row, sign-in and sign-out, the push queue, the
// pull cursor, the merge of pulled records, records of kinds this build cannot read, and the
// log of refused records. Free functions over `Store`; thread-safe as the store is.
//
// Versions and the cursor are unsigned in memory and signed 64-bit in the database: a value
// above the signed range is refused with RolledBack, a negative stored one reads as 0.
//
// Every operation given a vault id checks, inside its transaction, that the stored vault is
// that vault (NotSignedIn otherwise), so that work begun for one account never writes after a
// sign-out or a sign-in to another. Sign-in and the merge of pulled records hold the clock lock
// like every record write; the other vault-checked writes are immediate transactions outside
// it, and sign-out one deferred transaction.
//
// Keys and tokens live in wiping memory (`crypto::KeyBox`, `crypto::SecretBuffer`) and never
// reach an error text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/secret.h"
#include "core/domain/ids.h"
#include "core/domain/record.h"
#include "core/storage/connection.h"
#include "core/storage/store_error.h"

namespace gornbrim {

class Store;

using VaultId = std::array<std::uint8_t, 16>;
using DeviceId = std::array<std::uint8_t, 16>;
using KeyId = std::array<std::uint8_t, 16>;
using Key32 = crypto::KeyBox<32>;

// The signed-in session as the vault row holds it. Move-only: the keys and tokens are wiped
// when it goes. The tokens are UTF-8 texts (`sync_support::text`).
struct VaultRow {
  std::string server_url;
  std::string email;
  VaultId vault_id{};
  DeviceId device_id{};
  Key32 master_key;
  Key32 device_key;
  crypto::SecretBuffer access_token;
  crypto::SecretBuffer refresh_token;
  std::uint64_t keyring_version = 0;
  bool keyring_dirty = true;
};

// One key of a list, opened from the account's keyring.
struct ListKey {
  RecordId list_id;
  KeyId key_id{};
  Key32 key;
};

// One queued record: the bytes the store holds for it (what `mark_pushed` compares to tell an
// edit made during the push), the record they decode to, and the version the server last
// accepted of it (0: never).
struct Pending {
  std::vector<std::uint8_t> data;
  Record record;
  std::uint64_t version = 0;
};

// A pulled record and the version the server gave it.
struct Pulled {
  Record record;
  std::uint64_t version = 0;
};

// A record of a kind this build does not know: opened, never decoded.
struct UnknownRecord {
  RecordId id;
  std::string kind;
  std::vector<std::uint8_t> data;
  std::uint64_t version = 0;
};

// An unknown record as listed, without its data.
struct UnknownEntry {
  RecordId id;
  std::string kind;
  std::uint64_t version = 0;
  bool operator==(const UnknownEntry &) const = default;
};

struct Rejection {
  RecordId id;
  std::string reason;
  bool operator==(const Rejection &) const = default;
};

// The newest keyring a pull named under a master key this device lacks and has never held: that
// key's id, the server's version of the keyring and its envelope. Keys rotated elsewhere are
// taken up only for it (the sync's rekey).
struct RotatedKeyring {
  KeyId key_id{};
  std::uint64_t version = 0;
  std::vector<std::uint8_t> envelope;
  bool operator==(const RotatedKeyring &) const = default;
};

namespace sync_support {

// NotSignedIn unless the stored vault (read on `conn`, inside the caller's transaction) is `vault`.
std::expected<void, StoreError> expect_vault(Connection &conn, const VaultId &vault);

// Whether the store holds data that a sign-in to `vault` must not take without asking: another
// vault's row, or data kept from another vault (or an unknown one) that the user has not
// agreed to add to `vault`, while any record exists.
std::expected<bool, StoreError> other_account_data(Connection &conn, const VaultId &vault);

// Exactly 32 bytes in wiping memory; Missing for any other length.
std::expected<Key32, StoreError> key32(std::span<const std::uint8_t> bytes);

// A token text in wiping memory, and the text it holds.
crypto::SecretBuffer secret_text(std::string_view text);
std::string_view text(const crypto::SecretBuffer &secret);

}  // namespace sync_support

namespace store {

// The vault row; none while signed out. Missing for an id or key of the wrong length.
std::expected<std::optional<VaultRow>, StoreError> vault(const Store &store);

// Signs in: refuses (OtherAccount) data of another account that the user has not agreed to
// add; moves agreed kept data to fresh ids; begins a join when the local data is not yet this
// vault's; writes the vault row (no pending master key) and the device index; queues every
// record; then makes the device index the clock's node. One write under the clock lock.
std::expected<void, StoreError> save_vault(Store &store, const VaultRow &row, std::uint16_t device_index);

// Signs out, in one deferred transaction: `erase` removes every record and projection; keeping
// leaves the records at version 0 (only those the server never had, when a join into an agreed
// vault was still pending) with their queue, and brings parked settings and world back. Both
// empty the vault, list keys, held master key ids, the rotated keyring, parked and unknown
// records and the group tables, reset the cursor, and publish all six flags.
std::expected<void, StoreError> forget_vault(Store &store, bool erase);

// Sets both tokens in one statement; signed out, nothing changes.
std::expected<void, StoreError> update_tokens(Store &store, std::string_view access_token,
                                              std::string_view refresh_token);
// The keyring's server version and whether it holds keys the server lacks, for `vault` only.
std::expected<void, StoreError> set_keyring_state(Store &store, const VaultId &vault, std::uint64_t version,
                                                  bool dirty);

std::expected<std::optional<Key32>, StoreError> pending_master_key(const Store &store);
// None clears it.
std::expected<void, StoreError> set_pending_master_key(Store &store, const VaultId &vault,
                                                       const std::optional<std::span<const std::uint8_t, 32>> &key);
// Makes `key` the master key, clears the pending one and the rotated keyring, notes the ids in
// `held` (the replaced key's and the new one's) among the master keys this device has held, and
// queues every record; one transaction, publishes nothing.
std::expected<void, StoreError> replace_master_key(Store &store, const VaultId &vault,
                                                   std::span<const std::uint8_t, 32> key,
                                                   std::span<const KeyId> held = {});
// Whether the signed-in vault's master key of that id was ever this device's (noted by
// `replace_master_key`); none are while signed out.
std::expected<bool, StoreError> held_master_key(const Store &store, const KeyId &key_id);
// The rotated keyring of the signed-in vault; none while signed out.
std::expected<std::optional<RotatedKeyring>, StoreError> rotated_keyring(const Store &store);
// Replaces it, for `vault` only; none clears it. Sign-in and sign-out clear it too.
std::expected<void, StoreError> set_rotated_keyring(Store &store, const VaultId &vault,
                                                    const std::optional<RotatedKeyring> &keyring);

// `sync_support::other_account_data` on a pooled connection; writes nothing.
std::expected<bool, StoreError> other_account_data(const Store &store, const VaultId &vault);

// A key id already stored keeps its row.
std::expected<void, StoreError> add_list_key(Store &store, const VaultId &vault, const RecordId &list_id,
                                             const KeyId &key_id, std::span<const std::uint8_t, 32> key);
// In the order they were added: among one list's keys the last is current.
std::expected<std::vector<ListKey>, StoreError> list_keys(const Store &store);
// Every row of the lists projection, deleted lists included.
std::expected<std::vector<RecordId>, StoreError> all_list_ids(const Store &store);

// At most `limit` queued records, oldest `enqueued_at` first (bulk-queued ones at 0).
std::expected<std::vector<Pending>, StoreError> pending_pushes(const Store &store, std::size_t limit);
// Records the accepted version; the record leaves the queue only when its stored data is still
// exactly `pushed`, so a write made since the push is pushed again.
std::expected<void, StoreError> mark_pushed(Store &store, const VaultId &vault, const RecordId &id,
                                            std::span<const std::uint8_t> pushed, std::uint64_t version);

std::expected<std::uint64_t, StoreError> cursor(const Store &store);
// Prepares a full resync in one transaction: cursor 0, every version 0, every record queued.
// The highest versions seen stay, so a resync still refuses rolled-back records.
std::expected<void, StoreError> reset_cursor(Store &store);
// The highest version ever seen of the id, in records or among unknown records; 0 when none.
std::expected<std::uint64_t, StoreError> max_seen_version(const Store &store, const RecordId &id);

// Merges pulled records field by field into the store, all or nothing, and stores `cursor`
// when given. Per record, in order: whether it stays queued because a local change survived
// the merge. RolledBack for a version below the highest seen; Missing for a record of another
// kind than the stored one. The records' stamps reach the clock (those more than a day ahead
// are left out of it; their records are still stored).
std::expected<std::vector<bool>, StoreError> apply_remote(Store &store, const VaultId &vault,
                                                          std::span<const Pulled> records,
                                                          std::optional<std::uint64_t> cursor);
// Keeps records of unknown kinds; answers, in input order, the ids that a record of a known
// kind holds already, which are not kept. A kept copy is replaced only by one of at least its
// version.
std::expected<std::vector<RecordId>, StoreError> keep_unknown(Store &store, const VaultId &vault,
                                                              std::span<const UnknownRecord> records);
// Takes up the unknown records this build can now read, before every sync: those that decode
// as lists or tasks are dropped unapplied, the others applied as pulled (without a cursor) and
// then dropped; the number applied. Rows that still do not decode, or whose id differs, stay.
std::expected<std::uint64_t, StoreError> reopen_unknown(Store &store, const VaultId &vault);

// The most rows the log of refused records keeps. Each refusal of a record for one reason is one
// row, but a server can send any number of forged records, each with an id of its own: without
// a bound it could grow the file at will. A thousand is far more than the refusals a report
// needs to show; the oldest go first.
inline constexpr std::size_t rejection_row_limit = 1000;

// Logs a record the sync refused; kept across sign-out. One row per record id and reason: a
// refusal that comes again (a record whose key has not arrived is refused at every sync) takes
// the new time. Beyond `rejection_row_limit` rows the least recent go.
std::expected<void, StoreError> record_rejection(Store &store, const RecordId &id, std::string_view reason);
// The same for many refusals at one time, in order, in one transaction.
std::expected<void, StoreError> record_rejections(Store &store, std::span<const Rejection> refused);
std::expected<std::vector<Rejection>, StoreError> rejections(const Store &store);
// By ascending id bytes.
std::expected<std::vector<UnknownEntry>, StoreError> unknown_records(const Store &store);

}  // namespace store
}  // namespace gornbrim
