// The encrypted database: opening (key check, WAL, migrations) and the pool of set-up
// connections that every store read and write takes its connection from.
//
// A Database is a handle; copies share one pool and may be used from any thread. Dropping the
// last handle (and the last lent connection) closes the connections, stops the pool's worker
// threads and wipes the key text.
#pragma once

#include <sqlite3.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/storage/connection.h"
#include "core/storage/error.h"
#include "core/storage/key.h"
#include "core/storage/pool.h"

namespace gornbrim {

class Database {
 public:
  static constexpr std::size_t file_pool_size = 4;
  static constexpr std::size_t memory_pool_size = 1;

  // Opens the file at `path`, creating it when missing. `key` is only read.
  static std::expected<Database, StorageError> open(const std::filesystem::path &path, const DbKey &key);
  // A fresh in-memory database with a pool of one connection. It is not encrypted (there is
  // no file), and it lives as long as the handle does.
  static std::expected<Database, StorageError> open_in_memory(const DbKey &key);
  // The common steps on any source: key check, WAL (`is_file` only), the retired migrations'
  // history rows taken out, migrations, the indexes kept outside the history, pool of 4
  // (`is_file`) or 1. A failure of the schema steps is Migration. `timing` exists for tests.
  static std::expected<Database, StorageError> open_with(const ConnectionSource &source, const DbKey &key, bool is_file,
                                                         const PoolTiming &timing = {});

  // A free connection, waiting up to the pool's wait (30 s); Pool when none comes, or once
  // the database is closed.
  std::expected<PooledConnection, StorageError> conn() const;

  // Closes the pool for every handle (ConnectionPool::close): the last connection of a file
  // runs "PRAGMA wal_checkpoint(TRUNCATE)" first, so the file holds every commit and, once it
  // is closed, no log is left. Sqlite (busy) when the checkpoint could not finish, Pool when
  // connections were still lent out after the wait: the log then stays for the next open to
  // recover. Never while holding a connection of this database.
  std::expected<void, StorageError> close() const;

 private:
  struct Shared;
  explicit Database(std::shared_ptr<Shared> shared) : _shared(std::move(shared)) {}
  std::shared_ptr<Shared> _shared;
};

// Sets up one connection: busy timeout 5 s, key, key probe, foreign keys on, synchronous
// NORMAL, a page cache of 8192 KiB. The first failure is returned; a wrong key, or a file that
// is not an encrypted database of this kind, fails the probe with NotADatabase.
std::expected<void, SqliteError> init_connection(sqlite3 *db, std::string_view key_text);

}  // namespace gornbrim
