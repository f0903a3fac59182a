/*
 * Keeps the device's side of a vault sync in SQLite: the session with its keys and tokens, the
 * queue of records to push, the versions the server has confirmed, the pull cursor and records of
 * kinds not understood yet. A sign-in through save_vault queues every record; pending_pushes hands
 * the queue out in batches, mark_pushed takes accepted records off it, and apply_remote merges
 * what was pulled and then moves the cursor. The vault and sync_state tables are read and written
 * at the row with id 1, and most of the calls a running sync makes check that row's vault first,
 * so work begun for one account cannot land in another. forget_vault undoes the sign-in and
 * decides which local data survives it.
 */
#include "core/storage/sync_support.h"

#include <algorithm>
#include <limits>

#include "core/storage/internal/rows.h"
#include "core/storage/join.h"
#include "core/storage/store.h"

namespace gornbrim {
namespace {

using Code = StoreError::Code;
using store::fail;

// A version or cursor as the database holds it.
std::expected<std::int64_t, StoreError> to_stored(std::uint64_t value) {
  // SQLite integers are signed 64-bit, so 2^63 - 1 is the largest value accepted. Anything above
  // it is refused as RolledBack rather than wrapping to a negative number, which would compare
  // lower than every version already seen.
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return fail(Code::RolledBack);
  return static_cast<std::int64_t>(value);
}

// The way back from to_stored. A negative number in the database reads as 0, the value of a record
// not yet accepted, instead of turning into a huge unsigned version.
std::uint64_t from_stored(std::int64_t value) { return value < 0 ? 0 : static_cast<std::uint64_t>(value); }

// Lets the 16-byte array ids be bound as blobs without a copy. The span points into the argument,
// so the id has to outlive the use of it.
std::span<const std::uint8_t> bytes_of(const std::array<std::uint8_t, 16> &id) { return id; }

// The bytes of a blob column, read in place (no copy of a key outside wiping memory); empty
// for NULL.
std::span<const std::uint8_t> column_bytes(const sql::Statement &row, int column) {
  // The pointer belongs to the statement and goes stale when it steps or is finalized, so callers
  // compare or copy the bytes while the row is still current. The blob is asked for before its
  // size because a type conversion in SQLite can change the size.
  const void *data = sqlite3_column_blob(row.get(), column);
  int size = sqlite3_column_bytes(row.get(), column);
  // SQLite returns a null pointer for a zero-length blob as well as for NULL, so the two cannot be
  // told apart by the caller.
  if (data == nullptr || size <= 0) return {};
  return {static_cast<const std::uint8_t *>(data), static_cast<std::size_t>(size)};
}

// Copies a 16-byte id out of the row. NULL or any other length is reported as Missing, which
// spares callers a partly filled array.
std::expected<std::array<std::uint8_t, 16>, StoreError> id16(const sql::Statement &row, int column) {
  auto bytes = column_bytes(row, column);
  if (bytes.size() != 16) return fail(Code::Missing);
  std::array<std::uint8_t, 16> out;
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// Reads a token straight into a SecretBuffer, so no std::string with its text is left behind. NULL
// and empty text both give an empty buffer, without an error.
crypto::SecretBuffer secret_column(const sql::Statement &row, int column) {
  const auto *text = sqlite3_column_text(row.get(), column);
  int size = sqlite3_column_bytes(row.get(), column);
  crypto::SecretBuffer out;
  if (text != nullptr && size > 0) out.append({text, static_cast<std::size_t>(size)});
  return out;
}

// The nullable 16-byte columns of the clock row, as stored.
struct KeptColumns {
  // The vault the local records were kept from at the last sign-out. It is NULL when no such mark
  // is set, and a successful sign-in clears it.
  std::optional<sql::Blob> kept_from_vault;
  // The vault that a merge of the local data was agreed for. A sign-in to it is let through even
  // if the records were kept from another vault.
  std::optional<sql::Blob> join_merge_vault;
};

// Both values are copied out as blobs of whatever length is stored; holds does the comparing, so a
// mark of an unexpected length simply matches no vault.
std::expected<KeptColumns, StoreError> kept_columns(Connection &conn) {
  auto select = sql::Statement::prepare(conn, "SELECT kept_from_vault, join_merge_vault FROM sync_state WHERE id = 1");
  if (!select) return fail(select.error());
  if (auto found = select->row(); !found) return fail(found.error());
  auto kept = select->optional_blob(0);
  if (!kept) return fail(kept.error());
  auto merge = select->optional_blob(1);
  if (!merge) return fail(merge.error());
  return KeptColumns{std::move(*kept), std::move(*merge)};
}

// NULL matches no vault, so an absent mark and a mark for another vault both answer false. Callers
// that must tell these apart test the optional itself.
bool holds(const std::optional<sql::Blob> &stored, const VaultId &vault) {
  return stored && std::ranges::equal(*stored, vault);
}

// Every record into the push queue; rows already queued keep their time.
std::expected<void, StoreError> queue_every_record(Connection &conn) {
  // The time 0 puts these rows ahead of any with a later time in pending_pushes; a row already
  // queued at 500 stays at 500. "WHERE true" is there for SQLite's parser, which would otherwise
  // take the ON of the upsert for a join condition.
  return store::run(conn,
                    "INSERT INTO outbox (record_id, enqueued_at) SELECT record_id, 0 FROM records WHERE true "
                    "ON CONFLICT (record_id) DO NOTHING");
}

// Runs `op(Connection &)` in an immediate transaction after the vault guard.
template <typename Op>
auto guarded(Store &store, const VaultId &vault, Op op) {
  // The immediate transaction takes the write lock before the guard reads the vault row, so no
  // other connection can sign in to another account between the check and `op`. `op` has to return
  // a std::expected with StoreError, since a failed guard is returned through the same type.
  return store.transaction(Store::Begin::Immediate, [&](Connection &conn) -> std::invoke_result_t<Op &, Connection &> {
    if (auto signed_in = sync_support::expect_vault(conn, vault); !signed_in) return std::unexpected(signed_in.error());
    return op(conn);
  });
}

// Step 3 of a merge, for one pulled record: whether it stays queued.
std::expected<bool, StoreError> merge_pulled(Writer &w, const Pulled &pulled) {
  // Takes the server's copy in four steps: refuse it if it is older than one already seen, merge
  // it into the stored record, write the result with the pulled version, and then settle whether
  // the record still has something to push.
  Connection &conn = w.connection();
  std::optional<Record> stored;
  {
    // The inner scope ends this select before the same row is written further down.
    auto select =
        sql::row_by_id(conn, "SELECT data, max_seen_version FROM records WHERE record_id = ?1", pulled.record.id);
    if (!select) return fail(select.error());
    if (*select) {
      auto seen = (*select)->integer(1);
      if (!seen) return fail(seen.error());
      // A version equal to the highest seen is accepted, so pulling a page again does no harm.
      // With 5 seen, a copy at 5 or 6 goes on and one at 4 fails the whole call. The test comes
      // before the stamps are observed, so a refused copy has no part in the clock.
      if (pulled.version < from_stored(*seen)) return fail(Code::RolledBack);
      for (const auto &[name, field] : pulled.record.fields) w.observe(field.hlc);
      auto record = store::read_record(**select, 0);
      if (!record) return std::unexpected(record.error());
      stored = std::move(*record);
    } else {
      for (const auto &[name, field] : pulled.record.fields) w.observe(field.hlc);
    }
  }
  auto queued = sql::row_by_id(conn, "SELECT 1 FROM outbox WHERE record_id = ?1", pulled.record.id);
  if (!queued) return fail(queued.error());
  Record merged = pulled.record;
  if (stored) {
    auto both = stored->merge(pulled.record);
    if (!both) return fail(Code::Missing);
    merged = std::move(*both);
  }
  // A record stays queued if the merge holds something the server's copy lacks. With a queued
  // local edit of the notes and a pulled edit of the title, the merged record has both, differs
  // from the pulled one and stays. If the pulled copy already equals the merge there is nothing
  // left to push.
  bool stays = queued->has_value() && merged != pulled.record;
  auto data = codec::encode_record(merged);
  if (!data) return std::unexpected(StoreError::bad_encoding(data.error()));
  auto version = to_stored(pulled.version);
  if (!version) return std::unexpected(version.error());
  // The kind is stored as the enum value plus one, so the enum value 0 is written as 1. Code that
  // reads the column directly has to allow for the shift.
  const sql::Param upsert[] = {sql::id_blob(merged.id), std::int64_t{static_cast<std::int64_t>(merged.kind) + 1},
                               std::move(*data), *version};
  // The row takes the pulled version even when local edits were merged in. A record that stays
  // queued is therefore pushed next time on top of the copy the server holds, instead of meeting
  // the same conflict again.
  if (auto done = store::run(conn,
                             "INSERT INTO records (record_id, kind, data, version, max_seen_version) "
                             "VALUES (?1, ?2, ?3, ?4, ?4) ON CONFLICT (record_id) DO UPDATE SET data = excluded.data, "
                             "version = excluded.version, max_seen_version = max(max_seen_version, excluded.version)",
                             upsert);
      !done) {
    return std::unexpected(done.error());
  }
  // The projection is made from the merged record, not the pulled one, so the tables behind lists
  // and tasks show local edits that are still waiting in the queue.
  if (auto projected = w.put_projection(merged); !projected) return std::unexpected(projected.error());
  if (!stays) {
    const sql::Param id[] = {sql::id_blob(merged.id)};
    if (auto done = store::run(conn, "DELETE FROM outbox WHERE record_id = ?1", id); !done)
      return std::unexpected(done.error());
  }
  w.mark_changed(merged.kind);
  return stays;
}

}  // namespace

namespace sync_support {

// Succeeds if the stored session is for exactly this vault. Being signed out and being signed in
// to another vault give the same NotSignedIn, so a late sync stops in both cases. It has to run in
// the transaction that does the write, or the answer may be out of date.
std::expected<void, StoreError> expect_vault(Connection &conn, const VaultId &vault) {
  auto select = sql::Statement::prepare(conn, "SELECT vault_id FROM vault WHERE id = 1");
  if (!select) return fail(select.error());
  auto found = select->step();
  if (!found) return fail(found.error());
  if (!*found || !std::ranges::equal(column_bytes(*select, 0), vault)) return fail(Code::NotSignedIn);
  return {};
}

// Says whether signing in to `vault` would mix two accounts. A live session of another vault is
// enough for true, even with no records. When signed out the marks decide, and records have to
// exist as well.
std::expected<bool, StoreError> other_account_data(Connection &conn, const VaultId &vault) {
  {
    auto select = sql::Statement::prepare(conn, "SELECT vault_id FROM vault WHERE id = 1");
    if (!select) return fail(select.error());
    auto found = select->step();
    if (!found) return fail(found.error());
    if (*found && !std::ranges::equal(column_bytes(*select, 0), vault)) return true;
  }
  auto kept = kept_columns(conn);
  if (!kept) return std::unexpected(kept.error());
  // Three cases need no question: no mark is set, the data was kept from this same vault, or a
  // merge into this vault was agreed. For data kept from vault 1, a sign-in to 1 passes, and one
  // to 2 passes only once the merge mark names 2.
  if (!kept->kept_from_vault || holds(kept->kept_from_vault, vault) || holds(kept->join_merge_vault, vault)) {
    return false;
  }
  return store::ask(conn, "SELECT EXISTS (SELECT 1 FROM records)");
}

// Copies the bytes into a Key32. The length test has to come first, since first<N>() on a shorter
// span is undefined behaviour; a key of the wrong length is reported as Missing.
std::expected<Key32, StoreError> key32(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != Key32::size) return fail(Code::Missing);
  return Key32::copy_of(bytes.first<Key32::size>());
}

// Copies the text into the buffer. The caller's own copy is untouched and remains the caller's to
// wipe.
crypto::SecretBuffer secret_text(std::string_view text) {
  crypto::SecretBuffer out;
  out.append({reinterpret_cast<const std::uint8_t *>(text.data()), text.size()});
  return out;
}

// A view into the buffer, not a copy: it is valid only while the secret lives and is not changed.
std::string_view text(const crypto::SecretBuffer &secret) {
  return {reinterpret_cast<const char *>(secret.data()), secret.size()};
}

}  // namespace sync_support

namespace store {

// Signed out is not an error: without a row the result holds nullopt. A row with an id or key of
// the wrong length fails instead, so a damaged session is not mistaken for being signed out.
std::expected<std::optional<VaultRow>, StoreError> vault(const Store &store) {
  return store.read([](Connection &conn) -> std::expected<std::optional<VaultRow>, StoreError> {
    auto select = sql::Statement::prepare(conn,
                                          "SELECT server_url, email, vault_id, device_id, master_key, device_key, "
                                          "access_token, refresh_token, keyring_version, keyring_dirty "
                                          "FROM vault WHERE id = 1");
    if (!select) return fail(select.error());
    auto found = select->step();
    if (!found) return fail(found.error());
    if (!*found) return std::nullopt;
    // Each fallible column is read into a local first and moved into the result once all of them
    // have succeeded. The tokens have no error path: a NULL token comes back as an empty buffer.
    VaultRow row;
    auto url = select->text(0);
    if (!url) return fail(url.error());
    auto email = select->text(1);
    if (!email) return fail(email.error());
    auto vault_id = id16(*select, 2);
    if (!vault_id) return std::unexpected(vault_id.error());
    auto device_id = id16(*select, 3);
    if (!device_id) return std::unexpected(device_id.error());
    auto master = sync_support::key32(column_bytes(*select, 4));
    if (!master) return std::unexpected(master.error());
    auto device = sync_support::key32(column_bytes(*select, 5));
    if (!device) return std::unexpected(device.error());
    auto version = select->integer(8);
    if (!version) return fail(version.error());
    auto dirty = select->boolean(9);
    if (!dirty) return fail(dirty.error());
    row.server_url = std::move(*url);
    row.email = std::move(*email);
    row.vault_id = *vault_id;
    row.device_id = *device_id;
    row.master_key = std::move(*master);
    row.device_key = std::move(*device);
    row.access_token = secret_column(*select, 6);
    row.refresh_token = secret_column(*select, 7);
    row.keyring_version = from_stored(*version);
    row.keyring_dirty = *dirty;
    return row;
  });
}

// Signs in, or renews the session of the same vault. It refuses if the local data belongs to
// another account, carries out an agreed merge, notes whether the user still has to decide about
// local data, stores the session and queues every record. The stamp is taken before the write
// opens, so nothing stamped during the write can raise it.
std::expected<void, StoreError> save_vault(Store &store, const VaultRow &row, std::uint16_t device_index) {
  // Only data stamped before this is the device's own, for the user to decide about.
  auto join_stamp = store.last_hlc();
  if (!join_stamp) return std::unexpected(join_stamp.error());
  auto saved = store.write([&](Writer &w) -> std::expected<void, StoreError> {
    Connection &conn = w.connection();
    auto other = sync_support::other_account_data(conn, row.vault_id);
    if (!other) return std::unexpected(other.error());
    if (*other) return fail(Code::OtherAccount);

    auto kept = kept_columns(conn);
    if (!kept) return std::unexpected(kept.error());
    // Runs when a merge into this vault was agreed and the records carry another vault's mark. The
    // marks are read again afterwards because the move may change them, and the join decision
    // below depends on them.
    if (holds(kept->join_merge_vault, row.vault_id) && kept->kept_from_vault &&
        !holds(kept->kept_from_vault, row.vault_id)) {
      if (auto moved = join::move_kept_records(w); !moved) return moved;
      kept = kept_columns(conn);
      if (!kept) return std::unexpected(kept.error());
    }
    // True also when no mark is set, as for data made before any sign-in. Data kept from this very
    // vault is already its own, so signing out and back in to the same account asks nothing.
    bool not_yet_this_vaults = !holds(kept->kept_from_vault, row.vault_id);
    // Version 0 means the record is not marked as accepted by a server. Kept singletons count too,
    // since they are local copies that a sign-out would bring back.
    auto local = store::ask(conn,
                            "SELECT EXISTS (SELECT 1 FROM records WHERE version = 0) "
                            "OR EXISTS (SELECT 1 FROM kept_singletons)");
    if (!local) return std::unexpected(local.error());
    sql::Param join_hlc;
    if (not_yet_this_vaults && *local) {
      auto bytes = join_stamp->to_bytes();
      join_hlc = sql::Blob(bytes.begin(), bytes.end());
    }
    // A default Param has index 0, so the pending flag is 1 exactly when a stamp was set: the two
    // columns cannot disagree. The same statement clears kept_from_vault, as from here on the
    // vault row says whose data this is.
    const sql::Param join[] = {std::int64_t{join_hlc.index() != 0 ? 1 : 0}, join_hlc};
    if (auto done = store::run(
            conn, "UPDATE sync_state SET join_pending = ?1, join_hlc = ?2, kept_from_vault = NULL WHERE id = 1", join);
        !done) {
      return done;
    }

    auto version = to_stored(row.keyring_version);
    if (!version) return std::unexpected(version.error());
    // The fixed id 1 makes a new sign-in replace the previous session instead of adding a second
    // one. The pending master key is reset to NULL, as it belonged to the session being replaced.
    auto insert = sql::Statement::prepare(conn,
                                          "INSERT OR REPLACE INTO vault (id, server_url, email, vault_id, device_id, "
                                          "master_key, device_key, access_token, refresh_token, keyring_version, "
                                          "keyring_dirty, pending_master_key) "
                                          "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, NULL)");
    if (!insert) return fail(insert.error());
    insert->bind_text(1, row.server_url)
        .bind_text(2, row.email)
        .bind_blob(3, bytes_of(row.vault_id))
        .bind_blob(4, bytes_of(row.device_id))
        .bind_blob(5, row.master_key.bytes())
        .bind_blob(6, row.device_key.bytes())
        .bind_text(7, sync_support::text(row.access_token))
        .bind_text(8, sync_support::text(row.refresh_token))
        .bind_int(9, *version)
        .bind_bool(10, row.keyring_dirty);
    if (auto done = insert->run(); !done) return fail(done.error());

    // The index is stored in the same write as the session, while the running clock gets it after
    // the write has succeeded. A failed sign-in thus leaves the clock on its old node.
    const sql::Param index[] = {std::int64_t{device_index}};
    if (auto done = store::run(conn, "UPDATE sync_state SET device_index = ?1 WHERE id = 1", index); !done) return done;
    if (auto done = store::run(conn, "DELETE FROM rotated_keyring"); !done) return done;
    return queue_every_record(conn);
  });
  if (!saved) return saved;
  return store.set_clock_node(device_index);
}

// Signs out in one of three ways: erase wipes the local records, a merge that is agreed but still
// pending keeps just the records at version 0, and otherwise everything is kept under the vault's
// mark. The statements are collected first and then run in order in one transaction. Several
// depend on rows that a later one removes, so the order matters.
std::expected<void, StoreError> forget_vault(Store &store, bool erase) {
  auto forgotten = store.transaction(Store::Begin::Deferred, [&](Connection &conn) -> std::expected<void, StoreError> {
    // True while signed in to the vault the merge was agreed for and with the join still pending.
    // It has to be asked first, because the steps below clear each of the columns it reads.
    auto agreed_join = store::ask(conn,
                                  "SELECT EXISTS (SELECT 1 FROM vault v JOIN sync_state s ON s.id = 1 "
                                  "WHERE v.id = 1 AND s.join_pending = 1 AND s.join_merge_vault = v.vault_id)");
    if (!agreed_join) return std::unexpected(agreed_join.error());
    std::vector<std::string_view> steps;
    if (erase) {
      steps.push_back("UPDATE sync_state SET kept_from_vault = NULL WHERE id = 1");
    } else if (*agreed_join) {
      // Whose data this is can no longer be told, so any later sign-in asks before uploading it.
      steps.push_back("UPDATE sync_state SET kept_from_vault = zeroblob(16) WHERE id = 1");
      // The search rows are found through tasks and records, so they have to go before the records
      // do; afterwards the join would find nothing and the entries would stay behind.
      steps.push_back(
          "DELETE FROM task_search WHERE rowid IN "
          "(SELECT t.rowid FROM tasks t JOIN records r ON r.record_id = t.id WHERE r.version > 0)");
      // Records above version 0 are ones the server has accepted or sent. Those at 0 are still the
      // device's own, and they are what remains.
      steps.push_back("DELETE FROM records WHERE version > 0");
    } else {
      // The mark is copied from the vault row, so this has to run before that row is deleted
      // below. The EXISTS keeps an earlier mark when nobody is signed in; without it the subquery
      // would overwrite the mark with NULL.
      steps.push_back(
          "UPDATE sync_state SET kept_from_vault = (SELECT vault_id FROM vault WHERE id = 1) "
          "WHERE id = 1 AND EXISTS (SELECT 1 FROM vault WHERE id = 1)");
    }
    steps.insert(steps.end(), {"DELETE FROM vault", "DELETE FROM list_keys", "DELETE FROM held_master_keys",
                               "DELETE FROM rotated_keyring",
                               "UPDATE sync_state SET join_pending = 0, join_hlc = NULL, join_merge_vault = NULL "
                               "WHERE id = 1"});
    if (!erase) {
      // Kept singletons go back in place of the version 0 records with the same id. A record with
      // a version above 0 is not replaced, because of DO NOTHING. Both statements need the real
      // versions and the kept rows, so they run before the next group resets the one and deletes
      // the other.
      steps.insert(steps.end(),
                   {"DELETE FROM records WHERE version = 0 AND record_id IN (SELECT record_id FROM kept_singletons)",
                    "INSERT INTO records (record_id, kind, data) SELECT record_id, kind, data FROM kept_singletons "
                    "WHERE true ON CONFLICT (record_id) DO NOTHING"});
    }
    // With the cursor and both version columns at 0, a later sign-in pulls from the start.
    // max_seen_version has to go as well: if it stayed at 7, a server that sends the record at
    // version 1 would be refused as rolled back.
    steps.insert(steps.end(), {"DELETE FROM kept_singletons", "DELETE FROM unknown_records", "DELETE FROM mls_state",
                               "DELETE FROM group_local", "DELETE FROM group_log", "DELETE FROM group_tasks",
                               "UPDATE sync_state SET cursor = 0 WHERE id = 1",
                               "UPDATE records SET version = 0, max_seen_version = 0"});
    // kept_from_vault was set to NULL at the start of this path, so after an erase a sign-in to
    // any account finds neither records nor a mark.
    if (erase) {
      steps.insert(steps.end(), {"DELETE FROM outbox", "DELETE FROM task_search", "DELETE FROM tasks",
                                 "DELETE FROM lists", "DELETE FROM records"});
    }
    for (std::string_view step : steps) {
      if (auto done = store::run(conn, step); !done) return done;
    }
    return {};
  });
  if (!forgotten) return forgotten;
  // Every part is reported as changed, since the steps do not track which rows they touched. This
  // comes after the transaction has succeeded, so listeners that read again see the final state.
  store.notify(Change{.lists = true, .tasks = true, .settings = true, .world = true, .splits = true, .contacts = true});
  return {};
}

// Both tokens change in one statement, so an access token is not stored beside the refresh token
// of an earlier pair.
std::expected<void, StoreError> update_tokens(Store &store, std::string_view access_token,
                                              std::string_view refresh_token) {
  return store.read([&](Connection &conn) -> std::expected<void, StoreError> {
    auto update = sql::Statement::prepare(conn, "UPDATE vault SET access_token = ?1, refresh_token = ?2 WHERE id = 1");
    if (!update) return fail(update.error());
    update->bind_text(1, access_token).bind_text(2, refresh_token);
    if (auto done = update->run(); !done) return fail(done.error());
    return {};
  });
}

std::expected<void, StoreError> set_keyring_state(Store &store, const VaultId &vault, std::uint64_t version,
                                                  bool dirty) {
  // The version is converted before the transaction opens, so one too large for the column fails
  // without taking the write lock.
  auto stored = to_stored(version);
  if (!stored) return std::unexpected(stored.error());
  // Guarded: a sync of one account that ends after a sign-in to another must not mark the
  // new account's keyring as pushed.
  return guarded(store, vault, [&](Connection &conn) -> std::expected<void, StoreError> {
    const sql::Param params[] = {*stored, std::int64_t{dirty ? 1 : 0}};
    return store::run(conn, "UPDATE vault SET keyring_version = ?1, keyring_dirty = ?2 WHERE id = 1", params);
  });
}

std::expected<std::optional<Key32>, StoreError> pending_master_key(const Store &store) {
  return store.read([](Connection &conn) -> std::expected<std::optional<Key32>, StoreError> {
    auto select = sql::Statement::prepare(conn, "SELECT pending_master_key FROM vault WHERE id = 1");
    if (!select) return fail(select.error());
    auto found = select->step();
    if (!found) return fail(found.error());
    // No session and no pending key both mean nullopt. The NULL test has to come before key32,
    // which would see an empty span and report Missing for the ordinary case of no pending key.
    if (!*found || sqlite3_column_type(select->get(), 0) == SQLITE_NULL) return std::nullopt;
    auto key = sync_support::key32(column_bytes(*select, 0));
    if (!key) return std::unexpected(key.error());
    return std::move(*key);
  });
}

// An empty optional clears the pending key, while a value replaces it. Either way the master key
// in use is left alone until replace_master_key.
std::expected<void, StoreError> set_pending_master_key(Store &store, const VaultId &vault,
                                                       const std::optional<std::span<const std::uint8_t, 32>> &key) {
  return guarded(store, vault, [&](Connection &conn) -> std::expected<void, StoreError> {
    auto update = sql::Statement::prepare(conn, "UPDATE vault SET pending_master_key = ?1 WHERE id = 1");
    if (!update) return fail(update.error());
    if (key) {
      update->bind_blob(1, std::span<const std::uint8_t>(*key));
    } else {
      update->bind_null(1);
    }
    if (auto done = update->run(); !done) return fail(done.error());
    return {};
  });
}

// Switches the session to a new master key in one transaction. One statement sets the key and
// clears the pending one, so no reader sees both. The stored rotated keyring is dropped, the ids
// in `held` are remembered for this vault, and every record is queued to be pushed again.
std::expected<void, StoreError> replace_master_key(Store &store, const VaultId &vault,
                                                   std::span<const std::uint8_t, 32> key, std::span<const KeyId> held) {
  return guarded(store, vault, [&](Connection &conn) -> std::expected<void, StoreError> {
    auto update =
        sql::Statement::prepare(conn, "UPDATE vault SET master_key = ?1, pending_master_key = NULL WHERE id = 1");
    if (!update) return fail(update.error());
    update->bind_blob(1, std::span<const std::uint8_t>(key));
    if (auto done = update->run(); !done) return fail(done.error());
    if (auto done = store::run(conn, "DELETE FROM rotated_keyring"); !done) return done;
    for (const KeyId &id : held) {
      // The ids are kept per vault, and an id already present is ignored, so repeating the call
      // with the same list adds no rows.
      const sql::Param params[] = {sql::Blob(vault.begin(), vault.end()), sql::Blob(id.begin(), id.end())};
      if (auto done =
              store::run(conn, "INSERT OR IGNORE INTO held_master_keys (vault_id, key_id) VALUES (?1, ?2)", params);
          !done) {
        return done;
      }
    }
    return queue_every_record(conn);
  });
}

// Answers for the vault now signed in. An id held under another vault, or a question asked while
// signed out, gives false and not an error.
std::expected<bool, StoreError> held_master_key(const Store &store, const KeyId &key_id) {
  return store.read([&](Connection &conn) {
    const sql::Param params[] = {sql::Blob(key_id.begin(), key_id.end())};
    return store::ask(conn,
                      "SELECT EXISTS (SELECT 1 FROM held_master_keys h JOIN vault v ON v.id = 1 "
                      "AND v.vault_id = h.vault_id WHERE h.key_id = ?1)",
                      params);
  });
}

// The join on the vault id hides a keyring stored for another account: it reads as nullopt, just
// as if none were stored.
std::expected<std::optional<RotatedKeyring>, StoreError> rotated_keyring(const Store &store) {
  return store.read([](Connection &conn) -> std::expected<std::optional<RotatedKeyring>, StoreError> {
    auto select = sql::Statement::prepare(conn,
                                          "SELECT r.key_id, r.version, r.envelope FROM rotated_keyring r "
                                          "JOIN vault v ON v.id = 1 AND v.vault_id = r.vault_id WHERE r.id = 1");
    if (!select) return fail(select.error());
    auto found = select->step();
    if (!found) return fail(found.error());
    if (!*found) return std::nullopt;
    auto key_id = id16(*select, 0);
    if (!key_id) return std::unexpected(key_id.error());
    auto version = select->integer(1);
    if (!version) return fail(version.error());
    // The span points into the current row, so the envelope is copied into the result before the
    // statement is finalized at the end of the lambda.
    const auto envelope = column_bytes(*select, 2);
    return RotatedKeyring{*key_id, from_stored(*version), {envelope.begin(), envelope.end()}};
  });
}

// Holds at most one keyring, at id 1: a new one replaces the old, and an empty optional deletes
// it. The vault id is stored with it because rotated_keyring matches on that id when reading.
std::expected<void, StoreError> set_rotated_keyring(Store &store, const VaultId &vault,
                                                    const std::optional<RotatedKeyring> &keyring) {
  return guarded(store, vault, [&](Connection &conn) -> std::expected<void, StoreError> {
    if (!keyring) return store::run(conn, "DELETE FROM rotated_keyring");
    auto version = to_stored(keyring->version);
    if (!version) return std::unexpected(version.error());
    const sql::Param params[] = {sql::Blob(vault.begin(), vault.end()),
                                 sql::Blob(keyring->key_id.begin(), keyring->key_id.end()), *version,
                                 sql::Blob(keyring->envelope.begin(), keyring->envelope.end())};
    return store::run(conn,
                      "INSERT OR REPLACE INTO rotated_keyring (id, vault_id, key_id, version, envelope) "
                      "VALUES (1, ?1, ?2, ?3, ?4)",
                      params);
  });
}

std::expected<bool, StoreError> other_account_data(const Store &store, const VaultId &vault) {
  return store.read([&](Connection &conn) { return sync_support::other_account_data(conn, vault); });
}

// `added` is one more than the highest so far, so after keys at 1 and 2 the next gets 3, and the
// first key in an empty table gets 1. Adding a known key id again succeeds but changes neither its
// key nor its place.
std::expected<void, StoreError> add_list_key(Store &store, const VaultId &vault, const RecordId &list_id,
                                             const KeyId &key_id, std::span<const std::uint8_t, 32> key) {
  return guarded(store, vault, [&](Connection &conn) -> std::expected<void, StoreError> {
    auto insert = sql::Statement::prepare(conn,
                                          "INSERT INTO list_keys (key_id, list_id, key, added) "
                                          "VALUES (?1, ?2, ?3, (SELECT coalesce(max(added), 0) + 1 FROM list_keys)) "
                                          "ON CONFLICT (key_id) DO NOTHING");
    if (!insert) return fail(insert.error());
    insert->bind_blob(1, bytes_of(key_id)).bind_id(2, list_id).bind_blob(3, std::span<const std::uint8_t>(key));
    if (auto done = insert->run(); !done) return fail(done.error());
    return {};
  });
}

// Keys come in the order they were added, oldest first, across all lists. A list can appear
// several times, once for each of its key ids.
std::expected<std::vector<ListKey>, StoreError> list_keys(const Store &store) {
  return store.read([](Connection &conn) {
    return query_rows<ListKey>(conn, "SELECT list_id, key_id, key FROM list_keys ORDER BY added", {},
                               [](const sql::Statement &row) -> std::expected<ListKey, StoreError> {
                                 auto list_id = read_id(row, 0);
                                 if (!list_id) return std::unexpected(list_id.error());
                                 auto key_id = id16(row, 1);
                                 if (!key_id) return std::unexpected(key_id.error());
                                 auto key = sync_support::key32(column_bytes(row, 2));
                                 if (!key) return std::unexpected(key.error());
                                 return ListKey{*list_id, *key_id, std::move(*key)};
                               });
  });
}

std::expected<std::vector<RecordId>, StoreError> all_list_ids(const Store &store) {
  return store.read([](Connection &conn) {
    return query_rows<RecordId>(conn, "SELECT id FROM lists", {},
                                [](const sql::Statement &row) { return read_id(row, 0); });
  });
}

// Returns at most `limit` queued records, oldest first, without taking them off the queue; that is
// left to mark_pushed or to a merge. The stored bytes come along with the decoded record because
// mark_pushed dequeues on an exact match of bytes.
std::expected<std::vector<Pending>, StoreError> pending_pushes(const Store &store, std::size_t limit) {
  // SQLite reads a negative LIMIT as no limit, so a very large size is capped at 2^63 - 1 before
  // the conversion to a signed number.
  auto capped = static_cast<std::int64_t>(
      std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
  const sql::Param params[] = {capped};
  return store.read([&](Connection &conn) {
    return query_rows<Pending>(conn,
                               "SELECT r.data, r.version FROM outbox o JOIN records r ON r.record_id = o.record_id "
                               "ORDER BY o.enqueued_at LIMIT ?1",
                               params, [](const sql::Statement &row) -> std::expected<Pending, StoreError> {
                                 auto data = row.blob(0);
                                 if (!data) return fail(data.error());
                                 auto record = read_record(row, 0);
                                 if (!record) return std::unexpected(record.error());
                                 auto version = row.integer(1);
                                 if (!version) return fail(version.error());
                                 return Pending{std::move(*data), std::move(*record), from_stored(*version)};
                               });
  });
}

// Notes the version the server gave to a push and dequeues the record if it still holds the bytes
// that were pushed. If the title went out as "A" and was changed to "B" meanwhile, the version
// still moves on but the row stays queued, and "B" is pushed on top of the accepted version.
std::expected<void, StoreError> mark_pushed(Store &store, const VaultId &vault, const RecordId &id,
                                            std::span<const std::uint8_t> pushed, std::uint64_t version) {
  return guarded(store, vault, [&](Connection &conn) -> std::expected<void, StoreError> {
    auto stored = to_stored(version);
    if (!stored) return std::unexpected(stored.error());
    const sql::Param set[] = {sql::id_blob(id), *stored};
    if (auto done = store::run(conn,
                               "UPDATE records SET version = ?2, max_seen_version = max(max_seen_version, ?2) "
                               "WHERE record_id = ?1",
                               set);
        !done) {
      return done;
    }
    // Inside the transaction: a local write lands wholly before this (and stays queued) or after.
    const sql::Param dequeue[] = {sql::id_blob(id), sql::Blob(pushed.begin(), pushed.end())};
    return store::run(conn,
                      "DELETE FROM outbox WHERE record_id = ?1 "
                      "AND EXISTS (SELECT 1 FROM records WHERE record_id = ?1 AND data = ?2)",
                      dequeue);
  });
}

std::expected<std::uint64_t, StoreError> cursor(const Store &store) {
  return store.read([](Connection &conn) -> std::expected<std::uint64_t, StoreError> {
    auto value = sql::single_integer(conn, "SELECT cursor FROM sync_state WHERE id = 1");
    if (!value) return fail(value.error());
    return from_stored(*value);
  });
}

std::expected<void, StoreError> reset_cursor(Store &store) {
  // One transaction: versions reset without the queue would leave records that never upload.
  return store.transaction(Store::Begin::Immediate, [](Connection &conn) -> std::expected<void, StoreError> {
    if (auto done = store::run(conn, "UPDATE sync_state SET cursor = 0 WHERE id = 1"); !done) return done;
    // max_seen_version is left as it was on purpose of the check in merge_pulled: the full pull
    // that follows still refuses a copy older than one this device has seen.
    if (auto done = store::run(conn, "UPDATE records SET version = 0"); !done) return done;
    return queue_every_record(conn);
  });
}

// The higher of the versions in records and unknown_records, or 0 for an id in neither. Each side
// needs its coalesce, because SQLite's max of several arguments is NULL as soon as one of them is.
std::expected<std::uint64_t, StoreError> max_seen_version(const Store &store, const RecordId &id) {
  return store.read([&](Connection &conn) -> std::expected<std::uint64_t, StoreError> {
    auto select = sql::row_by_id(conn,
                                 "SELECT max(coalesce((SELECT max_seen_version FROM records WHERE record_id = ?1), 0), "
                                 "coalesce((SELECT version FROM unknown_records WHERE record_id = ?1), 0))",
                                 id);
    if (!select) return fail(select.error());
    if (!*select) return 0;
    auto value = (*select)->integer(0);
    if (!value) return fail(value.error());
    return from_stored(*value);
  });
}

// Merges the pulled records in order and returns one flag for each, at the same position: true if
// it is still queued for a push. The first failure ends the call with its error. Without a cursor
// the stored one is untouched, which suits a single copy returned on a conflict, as it says
// nothing about the pages before it.
std::expected<std::vector<bool>, StoreError> apply_remote(Store &store, const VaultId &vault,
                                                          std::span<const Pulled> records,
                                                          std::optional<std::uint64_t> cursor) {
  return store.absorb([&](Writer &w) -> std::expected<std::vector<bool>, StoreError> {
    if (auto signed_in = sync_support::expect_vault(w.connection(), vault); !signed_in) {
      return std::unexpected(signed_in.error());
    }
    std::vector<bool> stays;
    stays.reserve(records.size());
    for (const Pulled &pulled : records) {
      auto queued = merge_pulled(w, pulled);
      if (!queued) return std::unexpected(queued.error());
      stays.push_back(*queued);
    }
    // The cursor moves after every record of the page has been merged, and in the same write.
    // Moved on its own, it could pass records that were never stored, and later pulls would not
    // fetch them again. An empty page still moves it.
    if (cursor) {
      auto stored = to_stored(*cursor);
      if (!stored) return std::unexpected(stored.error());
      const sql::Param params[] = {*stored};
      if (auto done = store::run(w.connection(), "UPDATE sync_state SET cursor = ?1 WHERE id = 1", params); !done) {
        return std::unexpected(done.error());
      }
    }
    return stays;
  });
}

// Stores records this build cannot read, to be tried again by reopen_unknown. The returned ids are
// those refused because a readable record with that id already exists; the other records are still
// handled.
std::expected<std::vector<RecordId>, StoreError> keep_unknown(Store &store, const VaultId &vault,
                                                              std::span<const UnknownRecord> records) {
  return guarded(store, vault, [&](Connection &conn) -> std::expected<std::vector<RecordId>, StoreError> {
    std::vector<RecordId> refused;
    for (const UnknownRecord &unknown : records) {
      auto known = sql::row_by_id(conn, "SELECT 1 FROM records WHERE record_id = ?1", unknown.id);
      if (!known) return fail(known.error());
      if (*known) {
        refused.push_back(unknown.id);
        continue;
      }
      auto version = to_stored(unknown.version);
      if (!version) return std::unexpected(version.error());
      const sql::Param params[] = {sql::id_blob(unknown.id), unknown.kind, unknown.data, *version};
      // A copy older than the stored one is ignored without being listed as refused. With version
      // 3 held, an incoming 2 changes nothing, while 3 or 4 replaces kind, data and version.
      if (auto done = store::run(conn,
                                 "INSERT INTO unknown_records (record_id, kind, data, version) VALUES (?1, ?2, ?3, ?4) "
                                 "ON CONFLICT (record_id) DO UPDATE SET kind = excluded.kind, data = excluded.data, "
                                 "version = excluded.version WHERE excluded.version >= unknown_records.version",
                                 params);
          !done) {
        return std::unexpected(done.error());
      }
    }
    return refused;
  });
}

// Tries the kept records again and returns how many were applied. Those that decode go through the
// same merge as a pull, with no cursor. Lists and tasks are dropped rather than applied and do not
// count in the result.
std::expected<std::uint64_t, StoreError> reopen_unknown(Store &store, const VaultId &vault) {
  struct Row {
    sql::Blob id;
    sql::Blob data;
    std::int64_t version;
  };
  auto rows = store.read([](Connection &conn) {
    return query_rows<Row>(conn, "SELECT record_id, data, version FROM unknown_records", {},
                           [](const sql::Statement &row) -> std::expected<Row, StoreError> {
                             auto id = row.blob(0);
                             if (!id) return fail(id.error());
                             auto data = row.blob(1);
                             if (!data) return fail(data.error());
                             auto version = row.integer(2);
                             if (!version) return fail(version.error());
                             return Row{std::move(*id), std::move(*data), *version};
                           });
  });
  if (!rows) return std::unexpected(rows.error());

  // These pointers refer to elements of *rows, which therefore must not be changed or moved until
  // the last forget below.
  std::vector<const Row *> discard, apply;
  std::vector<Pulled> pulled;
  for (const Row &row : *rows) {
    auto record = codec::decode_record(row.data);
    // A row that still does not decode, or whose content names a different id than its key, is
    // left in the table and does not stop the others.
    if (!record || !std::ranges::equal(row.id, record->id.bytes())) continue;
    if (record->kind == RecordKind::List || record->kind == RecordKind::Task) {
      discard.push_back(&row);
    } else {
      apply.push_back(&row);
      pulled.push_back({std::move(*record), from_stored(row.version)});
    }
  }
  // Matching the version read above: a copy kept meanwhile stays.
  auto forget = [&](const Row &row) {
    return store.read([&](Connection &conn) {
      const sql::Param params[] = {row.id, row.version};
      return store::run(conn, "DELETE FROM unknown_records WHERE record_id = ?1 AND version = ?2", params);
    });
  };
  for (const Row *row : discard) {
    if (auto done = forget(*row); !done) return std::unexpected(done.error());
  }
  if (pulled.empty()) return 0;
  // Applied before the kept copies are deleted, so a failure leaves them there for the next
  // attempt.
  if (auto applied = apply_remote(store, vault, pulled, std::nullopt); !applied) {
    return std::unexpected(applied.error());
  }
  for (const Row *row : apply) {
    if (auto done = forget(*row); !done) return std::unexpected(done.error());
  }
  return pulled.size();
}

namespace {

// The wall clock in milliseconds, capped at the largest signed 64-bit value so that it cannot turn
// negative in the column.
std::int64_t rejection_time(const Store &store) {
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(store.wall_ms(), static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
}

}  // namespace

// Keeps a bounded log with one entry for each pair of record and reason. A repeated refusal gets a
// new time instead of a new row, so a record refused on every sync does not push the others out.
// An empty batch returns without opening a transaction.
std::expected<void, StoreError> record_rejections(Store &store, std::span<const Rejection> refused) {
  if (refused.empty()) return {};
  return store.transaction(Store::Begin::Immediate, [&](Connection &conn) -> std::expected<void, StoreError> {
    const std::int64_t at = rejection_time(store);
    for (const Rejection &r : refused) {
      const sql::Param params[] = {sql::id_blob(r.id), r.reason, at};
      // The time moves but the id stays, so a renewed entry is safe from trimming for longer while
      // keeping its place in rejections, which sorts by id.
      auto renewed = store::run(conn,
                                "UPDATE rejected_records SET at_ms = ?3 WHERE id = "
                                "(SELECT max(id) FROM rejected_records WHERE record_id = ?1 AND reason = ?2)",
                                params);
      if (!renewed) return renewed;
      auto added = store::run(conn,
                              "INSERT INTO rejected_records (record_id, reason, at_ms) SELECT ?1, ?2, ?3 WHERE NOT "
                              "EXISTS (SELECT 1 FROM rejected_records WHERE record_id = ?1 AND reason = ?2)",
                              params);
      if (!added) return added;
    }
    // Beyond the limit the least recent rows go.
    const sql::Param limit[] = {static_cast<std::int64_t>(rejection_row_limit)};
    // The inner LIMIT is the number of rows over the limit: three too many delete the three
    // oldest, with ties broken by id. The max with 0 is needed because a table below its limit
    // would give a negative LIMIT, which SQLite takes as none, and every row would be deleted.
    return store::run(conn,
                      "DELETE FROM rejected_records WHERE id IN (SELECT id FROM rejected_records ORDER BY at_ms, id "
                      "LIMIT max(0, (SELECT count(*) FROM rejected_records) - ?1))",
                      limit);
  });
}

std::expected<void, StoreError> record_rejection(Store &store, const RecordId &id, std::string_view reason) {
  const Rejection refused[] = {{id, std::string(reason)}};
  return record_rejections(store, refused);
}

// Ordered by id, so entries come in the order they were first logged and not by their latest
// refusal.
std::expected<std::vector<Rejection>, StoreError> rejections(const Store &store) {
  return store.read([](Connection &conn) {
    return query_rows<Rejection>(conn, "SELECT record_id, reason FROM rejected_records ORDER BY id", {},
                                 [](const sql::Statement &row) -> std::expected<Rejection, StoreError> {
                                   auto id = read_id(row, 0);
                                   if (!id) return std::unexpected(id.error());
                                   auto reason = row.text(1);
                                   if (!reason) return fail(reason.error());
                                   return Rejection{*id, std::move(*reason)};
                                 });
  });
}

// Lists id, kind and version without loading the stored data. The kind is the text kept with the
// record, since there need not be a RecordKind for it.
std::expected<std::vector<UnknownEntry>, StoreError> unknown_records(const Store &store) {
  return store.read([](Connection &conn) {
    return query_rows<UnknownEntry>(conn, "SELECT record_id, kind, version FROM unknown_records ORDER BY record_id", {},
                                    [](const sql::Statement &row) -> std::expected<UnknownEntry, StoreError> {
                                      auto id = read_id(row, 0);
                                      if (!id) return std::unexpected(id.error());
                                      auto kind = row.text(1);
                                      if (!kind) return fail(kind.error());
                                      auto version = row.integer(2);
                                      if (!version) return fail(version.error());
                                      return UnknownEntry{*id, std::move(*kind), from_stored(*version)};
                                    });
  });
}

}  // namespace store
}  // namespace gornbrim
