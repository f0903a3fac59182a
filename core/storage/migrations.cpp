/*
 * Brings a SQLite database up to date by running a list of SQL migrations in version order and
 * recording each in schema_history with a checksum. migrate checks the names and then the whole
 * stored history before it runs any migration, and gives each pending one its own transaction.
 * retire deletes the history rows of dropped migrations and runs the caller's SQL in the same
 * transaction. It has to come before migrate when such a row may exist, because migrate stops with
 * Missing at a version its list lacks.
 */
#include "core/storage/migrations.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <vector>

#include "core/storage/hex.h"

namespace gornbrim {
namespace {

constexpr std::string_view create_history =
    "CREATE TABLE IF NOT EXISTS schema_history ("
    " version INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL,"
    " applied_at INTEGER NOT NULL,"
    " checksum TEXT NOT NULL"
    ") STRICT";

struct Applied {
  std::string name;
  std::string checksum;
};

bool executed(sqlite3 *db, const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::optional<std::map<std::int64_t, Applied>> read_history(sqlite3 *db) {
  sqlite3_stmt *stmt = nullptr;
  // A failed prepare leaves the statement null, so there is nothing to finalize on this return.
  if (sqlite3_prepare_v2(db, "SELECT version, name, checksum FROM schema_history", -1, &stmt, nullptr) != SQLITE_OK) {
    return std::nullopt;
  }
  std::map<std::int64_t, Applied> history;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    auto text = [&](int column) {
      const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
      return p ? std::string(p) : std::string();
    };
    history[sqlite3_column_int64(stmt, 0)] = {text(1), text(2)};
  }
  sqlite3_finalize(stmt);
  // The loop ends on any result but a row, and only SQLITE_DONE means the table was read to its
  // end. A partial history would make migrate run applied migrations again.
  if (rc != SQLITE_DONE) return std::nullopt;
  return history;
}

bool record(sqlite3 *db, std::int64_t version, const Migration &migration, std::int64_t at) {
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO schema_history (version, name, applied_at, checksum) VALUES (?1, ?2, ?3, ?4)",
                         -1, &stmt, nullptr) != SQLITE_OK) {
    return false;
  }
  std::string checksum = migration_checksum(migration);
  sqlite3_bind_int64(stmt, 1, version);
  sqlite3_bind_text(stmt, 2, migration.name.data(), static_cast<int>(migration.name.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(stmt, 3, at);
  sqlite3_bind_text(stmt, 4, checksum.data(), static_cast<int>(checksum.size()), SQLITE_TRANSIENT);
  bool done = sqlite3_step(stmt) == SQLITE_DONE;
  sqlite3_finalize(stmt);
  return done;
}

// Runs one migration and its history row as a unit, so neither can be committed without the other.
// IMMEDIATE takes the write lock before the SQL starts, not at its first write.
bool apply(sqlite3 *db, std::int64_t version, const Migration &migration, std::int64_t at) {
  if (!executed(db, "BEGIN IMMEDIATE")) return false;
  // The view need not end in a null character, which sqlite3_exec requires.
  std::string sql(migration.sql);
  if (executed(db, sql.c_str()) && record(db, version, migration, at) && executed(db, "COMMIT")) return true;
  // Some SQLite errors roll the transaction back by themselves; autocommit is then on again and a
  // second ROLLBACK would fail.
  if (!sqlite3_get_autocommit(db)) executed(db, "ROLLBACK");
  return false;
}

// An entry matches a history row only if version, name and checksum all agree, so the checksum has
// to be in the form migration_checksum writes: 64 lowercase hex digits.
constexpr RetiredMigration retired_list[] = {
    {12, "V12__task_indexes", "ff6d5985323b5bcde975dc28e6cb8698a66df512c19aa03aa48fee6fd5f16d9a"},
};

// Partial, like the schema's own, so each holds only the rows it serves.
constexpr std::string_view indexes =
    "CREATE INDEX IF NOT EXISTS tasks_by_parent ON tasks (parent_id, sort_key)"
    " WHERE deleted = 0 AND parent_id IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS tasks_open ON tasks (list_id)"
    " WHERE deleted = 0 AND parent_id IS NULL AND completed_at IS NULL;"
    "CREATE INDEX IF NOT EXISTS tasks_done ON tasks (list_id, completed_at)"
    " WHERE deleted = 0 AND parent_id IS NULL AND completed_at IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS outbox_by_time ON outbox (enqueued_at);"
    // On the kind, so that a read of one kind meets its rows in the same order as a scan.
    "CREATE INDEX IF NOT EXISTS records_focus ON records (kind) WHERE kind = 7;"
    "CREATE INDEX IF NOT EXISTS records_habit ON records (kind) WHERE kind = 8;";

// The CHECK on id limits rotated_keyring to one row. The last two statements need rejected_records
// to exist already, since this text does not create it.
constexpr std::string_view tables =
    "CREATE TABLE IF NOT EXISTS held_master_keys ("
    " vault_id BLOB NOT NULL CHECK (length(vault_id) = 16),"
    " key_id BLOB NOT NULL CHECK (length(key_id) = 16),"
    " PRIMARY KEY (vault_id, key_id)) STRICT;"
    "CREATE TABLE IF NOT EXISTS rotated_keyring ("
    " id INTEGER PRIMARY KEY CHECK (id = 1),"
    " vault_id BLOB NOT NULL CHECK (length(vault_id) = 16),"
    " key_id BLOB NOT NULL CHECK (length(key_id) = 16),"
    " version INTEGER NOT NULL CHECK (version > 0),"
    " envelope BLOB NOT NULL) STRICT;"
    "CREATE INDEX IF NOT EXISTS rejected_by_record ON rejected_records (record_id, reason);"
    "CREATE INDEX IF NOT EXISTS rejected_by_time ON rejected_records (at_ms, id);";

// Runs `sql` with ?1, ?2, ?3 bound to the version, name and checksum of `r`, one step; SQLite's
// result code.
int step_with(sqlite3 *db, const char *sql, const RetiredMigration &r) {
  sqlite3_stmt *stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(stmt, 1, r.version);
    // SQLITE_STATIC lets SQLite keep the pointer without copying, which holds because the
    // statement is finalized before r can go away.
    sqlite3_bind_text(stmt, 2, r.name.data(), static_cast<int>(r.name.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, r.checksum.data(), static_cast<int>(r.checksum.size()), SQLITE_STATIC);
    rc = sqlite3_step(stmt);
  }
  // Also reached when the prepare failed; finalizing null does nothing, and rc still carries the
  // earlier result.
  sqlite3_finalize(stmt);
  return rc;
}

// Whether the history holds `r` exactly; none when it cannot be read.
std::optional<bool> holds(sqlite3 *db, const RetiredMigration &r) {
  int rc = step_with(db, "SELECT 1 FROM schema_history WHERE version = ?1 AND name = ?2 AND checksum = ?3", r);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::nullopt;
}

// Deletes the history row of `r`; whether that succeeded, and adds the rows it took out.
bool forget(sqlite3 *db, const RetiredMigration &r, std::size_t &count) {
  if (step_with(db, "DELETE FROM schema_history WHERE version = ?1 AND name = ?2 AND checksum = ?3", r) != SQLITE_DONE)
    return false;
  // A DELETE that matches nothing also ends in SQLITE_DONE and adds 0 here, so an absent row is no
  // failure.
  count += static_cast<std::size_t>(sqlite3_changes(db));
  return true;
}

}  // namespace

std::span<const RetiredMigration> retired_migrations() { return retired_list; }

// IF NOT EXISTS makes this text repeatable, but an index already there under the same name is kept
// even if its definition differs.
std::string_view unversioned_indexes() { return indexes; }

std::string_view unversioned_tables() { return tables; }

// Returns the number of history rows deleted. `keep` runs only when at least one retired row is
// found, after the deletions and before the commit; if any step fails, the deletions are undone
// with it.
std::expected<std::size_t, MigrationError> retire(sqlite3 *db, std::span<const RetiredMigration> retired,
                                                  std::string_view keep) {
  // A new file has no history yet, and so nothing to retire.
  sqlite3_stmt *table = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_history'", -1, &table,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(table);
    return std::unexpected(MigrationError::Failed);
  }
  int rc = sqlite3_step(table);
  sqlite3_finalize(table);
  if (rc == SQLITE_DONE) return 0;
  if (rc != SQLITE_ROW) return std::unexpected(MigrationError::Failed);

  // Looked for first, so that an open takes the write lock only when there is work.
  bool any = false;
  for (const RetiredMigration &r : retired) {
    auto held = holds(db, r);
    if (!held) return std::unexpected(MigrationError::Failed);
    any = any || *held;
  }
  if (!any) return 0;
  if (!executed(db, "BEGIN IMMEDIATE")) return std::unexpected(MigrationError::Failed);
  std::size_t count = 0;
  // all_of stops at the first failed delete, and the && chain then skips both `keep` and the
  // commit.
  bool done =
      std::all_of(retired.begin(), retired.end(), [&](const RetiredMigration &r) { return forget(db, r, count); }) &&
      executed(db, std::string(keep).c_str()) && executed(db, "COMMIT");
  if (!done) {
    if (!sqlite3_get_autocommit(db)) executed(db, "ROLLBACK");
    return std::unexpected(MigrationError::Failed);
  }
  return count;
}

std::string_view message(MigrationError e) {
  switch (e) {
    case MigrationError::BadName:
      return "a migration name is not V<version>__<word>, or a version repeats";
    case MigrationError::Divergent:
      return "an applied migration differs from the embedded one";
    case MigrationError::Missing:
      return "the database holds a migration this build does not know";
    case MigrationError::Failed:
      return "a migration could not be applied";
  }
  return "migration error";
}

// Takes the number between the V and the first double underscore. For V12__task_indexes the split
// is at 3, the digits are the 2 characters from index 1, and the result is 12. V__x has its split
// at 1 and V1__ has nothing after it, so both give none.
std::optional<std::int64_t> migration_version(std::string_view name) {
  if (!name.starts_with('V')) return std::nullopt;
  std::size_t split = name.find("__");
  if (split == std::string_view::npos || split == 1 || split + 2 == name.size()) return std::nullopt;
  std::string_view digits = name.substr(1, split - 1);
  // from_chars would accept a leading minus sign, so the characters are checked first.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::int64_t version = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
  // Catches a number too large for 64 bits.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return version;
}

// Hashes the name, a newline and the SQL with SHA-256, so renaming an applied migration changes
// its checksum just as editing its SQL does. The 32-byte digest becomes 64 hex digits.
std::string migration_checksum(const Migration &migration) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) &&
            EVP_DigestUpdate(ctx, migration.name.data(), migration.name.size()) && EVP_DigestUpdate(ctx, "\n", 1) &&
            EVP_DigestUpdate(ctx, migration.sql.data(), migration.sql.size()) &&
            EVP_DigestFinal_ex(ctx, digest, &length);
  EVP_MD_CTX_free(ctx);
  if (!ok) return {};  // never equal to a stored checksum, so a check fails safe
  std::string hex(2 * length, '0');
  write_hex({digest, length}, hex.data());
  return hex;
}

std::expected<std::size_t, MigrationError> migrate(sqlite3 *db, std::span<const Migration> list,
                                                   const std::function<std::int64_t()> &now_ms) {
  // Sorts by number whatever the order of the list, so 2 runs before 10. The pointers refer into
  // the caller's list, which has to stay in place during the call.
  std::map<std::int64_t, const Migration *> embedded;
  for (const Migration &m : list) {
    auto version = migration_version(m.name);
    // emplace refuses a number already present, so V1__a and V01__b in one list give BadName
    // before the database is touched.
    if (!version || !embedded.emplace(*version, &m).second) return std::unexpected(MigrationError::BadName);
  }
  if (!executed(db, std::string(create_history).c_str())) return std::unexpected(MigrationError::Failed);
  auto history = read_history(db);
  if (!history) return std::unexpected(MigrationError::Failed);
  // Every stored row is compared before anything pending runs, so a mismatch leaves the schema
  // without new migrations.
  for (const auto &[version, applied] : *history) {
    auto it = embedded.find(version);
    if (it == embedded.end()) return std::unexpected(MigrationError::Missing);
    std::string checksum = migration_checksum(*it->second);
    if (checksum.empty() || applied.checksum != checksum) return std::unexpected(MigrationError::Divergent);
  }
  std::size_t count = 0;
  for (const auto &[version, migration] : embedded) {
    // Each version is looked up on its own rather than against the highest one applied: with 1 and
    // 3 in the history and 1, 2, 3 in the list, 2 is run and the result is 1.
    if (history->contains(version)) continue;
    // A failure undoes only this migration; those applied earlier in the loop stay committed, and
    // the next call carries on from here.
    if (!apply(db, version, *migration, now_ms())) return std::unexpected(MigrationError::Failed);
    ++count;
  }
  return count;
}

}  // namespace gornbrim
