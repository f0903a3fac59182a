#include "core/storage/db.h"

#include <openssl/crypto.h>

#include <chrono>
#include <string>

#include "core/storage/migrations.h"

namespace gornbrim {
namespace {

std::expected<void, SqliteError> exec(sqlite3 *db, const char *sql) {
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(SqliteError::from_result(rc));
  return {};
}

// Runs a statement that must return a row, and gives its first column as text.
std::expected<std::string, SqliteError> first_text(sqlite3 *db, const char *sql) {
  sqlite3_stmt *stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(SqliteError::from_result(rc));
  rc = sqlite3_step(stmt);
  std::expected<std::string, SqliteError> out = std::unexpected(SqliteError::without_code());  // no row
  if (rc == SQLITE_ROW) {
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    out = text ? std::string(text) : std::string();
  } else if (rc != SQLITE_DONE) {
    out = std::unexpected(SqliteError::from_result(rc));
  }
  sqlite3_finalize(stmt);
  return out;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sqlite3_strnicmp(a.data(), b.data(), static_cast<int>(a.size())) == 0;
}

constexpr int busy_timeout_ms = 5000;

std::int64_t wall_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

struct Database::Shared {
  // Destroyed in reverse: the pool first, then the in-memory anchor, then the key text.
  std::shared_ptr<const KeyText> key;
  std::unique_ptr<Connection> anchor;  // in memory only: the set-up connection, kept open
  std::shared_ptr<ConnectionPool> pool;
};

std::expected<void, SqliteError> init_connection(sqlite3 *db, std::string_view key_text) {
  // Before the probe, its first read: a store closing on the same file holds the whole file
  // for its checkpoint, and the probe must wait for that like any other statement.
  if (int rc = sqlite3_busy_timeout(db, busy_timeout_ms); rc != SQLITE_OK)
    return std::unexpected(SqliteError::from_result(rc));
  std::string pragma;
  pragma.reserve(16 + 2 * key_text.size());
  pragma += "PRAGMA key = '";
  for (char c : key_text) {
    pragma += c;
    if (c == '\'') pragma += '\'';
  }
  pragma += "'";
  auto keyed = exec(db, pragma.c_str());
  OPENSSL_cleanse(pragma.data(), pragma.size());
  if (!keyed) return keyed;
  if (auto probed = first_text(db, "SELECT count(*) FROM sqlite_master"); !probed)
    return std::unexpected(probed.error());
  for (const char *sql : {"PRAGMA foreign_keys = ON", "PRAGMA synchronous = NORMAL", "PRAGMA cache_size = -8192"}) {
    if (auto done = exec(db, sql); !done) return done;
  }
  return {};
}

std::expected<Database, StorageError> Database::open(const std::filesystem::path &path, const DbKey &key) {
  return open_with(ConnectionSource::file(path), key, true);
}

std::expected<Database, StorageError> Database::open_in_memory(const DbKey &key) {
  auto source = ConnectionSource::memory();
  if (!source) return std::unexpected(source.error());
  return open_with(*source, key, false);
}

std::expected<Database, StorageError> Database::open_with(const ConnectionSource &source, const DbKey &key,
                                                          bool is_file, const PoolTiming &timing) {
  auto shared = std::make_shared<Shared>();
  shared->key = std::make_shared<const KeyText>(key);

  auto first = Connection::open(source);
  if (!first) return std::unexpected(StorageError::from(first.error()));
  if (auto set_up = init_connection((*first)->handle(), shared->key->view()); !set_up) {
    return std::unexpected(StorageError::from(set_up.error()));
  }
  if (is_file) {
    auto mode = first_text((*first)->handle(), "PRAGMA journal_mode = WAL");
    if (!mode) return std::unexpected(StorageError::from(mode.error()));
    if (!equals_ascii_nocase(*mode, "wal")) return std::unexpected(StorageError::from(SqliteError::without_code()));
  }
  // A file an earlier build gave a twelfth migration is brought back to the schema's history
  // first, or the runner would refuse it; the indexes that migration made are kept and, after
  // the migrations, made wherever they are missing.
  sqlite3 *handle = (*first)->handle();
  if (!retire(handle, retired_migrations(), unversioned_indexes()) || !migrate(handle, migrations(), wall_ms) ||
      !exec(handle, std::string(unversioned_indexes()).c_str()) ||
      !exec(handle, std::string(unversioned_tables()).c_str())) {
    return std::unexpected(StorageError{StorageError::Code::Migration});
  }
  // A shared-cache in-memory database ends with its last connection, so the set-up connection
  // stays open for as long as the pool does.
  if (is_file) {
    first->reset();
  } else {
    shared->anchor = std::move(*first);
  }

  auto pool = ConnectionPool::build(
      [source, key = shared->key]() -> std::expected<std::unique_ptr<Connection>, SqliteError> {
        auto conn = Connection::open(source);
        if (!conn) return conn;
        if (auto set_up = init_connection((*conn)->handle(), key->view()); !set_up) {
          return std::unexpected(set_up.error());
        }
        return conn;
      },
      is_file ? file_pool_size : memory_pool_size, timing);
  if (!pool) return std::unexpected(pool.error());
  shared->pool = std::move(*pool);
  return Database(std::move(shared));
}

std::expected<PooledConnection, StorageError> Database::conn() const { return _shared->pool->get(); }

std::expected<void, StorageError> Database::close() const {
  const bool is_file = _shared->anchor == nullptr;
  return _shared->pool->close([is_file](Connection &last) -> std::expected<void, SqliteError> {
    if (!is_file) return {};
    // One row: whether the checkpoint could not finish, the log's frames, those moved.
    auto busy = first_text(last.handle(), "PRAGMA wal_checkpoint(TRUNCATE)");
    if (!busy) return std::unexpected(busy.error());
    if (*busy != "0") return std::unexpected(SqliteError::from_result(SQLITE_BUSY));
    return {};
  });
}

}  // namespace gornbrim
