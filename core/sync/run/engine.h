// One sync run of the signed-in device: load the vault's keys, pull and open every page after
// the stored cursor (keyring updates first, records whose key comes later deferred to the end),
// settle data made before sign-in, then push the outbox in passes, the keyring first when it
// changed, merging the server's copy on every conflict.
//
// The run is strictly sequential on the calling thread: one transport call at a time, each
// store call a transaction of its own, nothing of the store held while the transport waits, so
// other writers go on during a run (a record they change while its push is under way stays
// queued). The cursor is never stored beyond a record that was not opened yet. Everything
// stored before a failure stays stored; the engine never retries a transport call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "core/domain/ids.h"
#include "core/storage/sync_support.h"
#include "core/sync/protocol/api.h"
#include "core/sync/run/report.h"
#include "core/sync/run/seal.h"
#include "core/sync/run/sync_error.h"
#include "core/sync/run/transport.h"
#include "core/sync/run/vault_secrets.h"

namespace gornbrim {
class Store;
}  // namespace gornbrim

namespace gornbrim::sync::engine {

// Records read from the outbox and sealed per pass.
inline constexpr std::size_t PUSH_BATCH_LIMIT = 200;
// Bytes of blobs in one request once it holds a record; its first record goes whatever its size.
inline constexpr std::size_t PUSH_BYTE_BUDGET = 2'097'152;
// The counted pass (one that met a new conflict, or pushed nothing while more waits) that
// fails the run with NotSettled.
inline constexpr int MAX_COUNTED_PASSES = 8;

// The most records a pull page may hold, as many as a push answer carries outcomes at most
// (the server chooses its page size below it; the test server's is 100). A longer page is
// refused whole (Inconsistent) before anything of it is opened: it bounds what one answer
// costs to read and apply, and how many refusals it can cause at once.
inline constexpr std::size_t PULL_PAGE_LIMIT = PUSH_BATCH_LIMIT;

// The push limits; tests lower the byte budget below the largest envelope.
struct Limits {
  std::size_t batch = PUSH_BATCH_LIMIT;
  std::size_t byte_budget = PUSH_BYTE_BUDGET;
};

// Stored records whose key was unknown when their page was applied, with their blobs; retried
// once after the last page.
using Deferred = std::vector<api::StoredRecord>;

// What one page, or the final retry, opened: known records with the server's version, in page
// order, and records of kinds this build cannot decode.
struct Opened {
  std::vector<Pulled> records;
  std::vector<UnknownRecord> unknown;

  void add(seal::Opened opened, std::uint64_t version);
  // Keeps the unknown records (those the store refuses are rejected "identity mismatch"), then
  // merges the known ones and, when `store_cursor`, stores `cursor` in the same transaction;
  // it runs with no records too, for the cursor.
  std::expected<void, SyncError> apply(Store &store, const VaultSecrets &secrets, bool store_cursor,
                                       std::uint64_t cursor, SyncReport &report);
};

// The whole run. NotSignedIn when signed out at any step; LocalDataChoice after the pull when
// the user must choose what happens to this device's data (nothing pushed).
std::expected<SyncReport, SyncError> sync(Store &store, Transport &transport, const Limits &limits = {});

// Every page after the stored cursor, one resync allowed, then the deferred records once more.
// A record whose key is still unknown then is rejected, and the cursor stays before it, so a
// later run pulls it again once its key has come. A page of more than PULL_PAGE_LIMIT records
// fails the run with Inconsistent.
std::expected<void, SyncError> pull_all(Store &store, VaultSecrets &secrets, Transport &transport, SyncReport &report);
// The keyring records of the page first, then the others in page order; the cursor is stored
// only while nothing of the run is deferred.
std::expected<void, SyncError> apply_page(Store &store, VaultSecrets &secrets,
                                          std::span<const api::StoredRecord> records, std::uint64_t cursor,
                                          SyncReport &report, Deferred &deferred);
// Takes a stored keyring (pulled, or the server's copy after a push conflict) into the local
// one. A keyring under the pending master key makes that key the master key first (`secrets`
// reloaded). Under a master key this device has never held, newer than the keyring it holds,
// the keyring is kept as the store's rotated keyring and the run fails with KeysRotated; under
// one it held before, or not newer, it is rejected as a rollback.
std::expected<void, SyncError> absorb_keyring(Store &store, VaultSecrets &secrets, const api::StoredRecord &record,
                                              SyncReport &report);
// Logs a refused record in the store and in the report (only once the store has it).
std::expected<void, SyncError> reject(Store &store, SyncReport &report, const RecordId &id, std::string_view reason);

}  // namespace gornbrim::sync::engine
