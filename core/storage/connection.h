// One open SQLite connection on the encrypted VFS, with its cache of prepared statements.
// A connection and its statements are used by one thread at a time (SQLite's multi-thread
// mode); the pool hands each connection to one thread.
//
// File names are paths, never URIs: URI file names are turned off for the whole process before
// SQLite initialises. Only a source that asks for SQLITE_OPEN_URI (the in-memory database)
// reads its name as a URI.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/storage/error.h"

namespace gornbrim {

// Where connections are opened: a name and SQLite open flags.
struct ConnectionSource {
  std::string name;
  int flags = 0;

  // Read-write, create, no-mutex; the path is a plain file name.
  static ConnectionSource file(const std::filesystem::path &path);
  // A named in-memory database in shared-cache mode: `name` is a fresh random URI.
  static std::expected<ConnectionSource, StorageError> memory();
};

class Connection;

// A statement out of a connection's cache. Giving it back resets it and clears its bindings,
// so the next user starts clean. Must not outlive its connection.
class CachedStatement {
 public:
  CachedStatement(CachedStatement &&other) noexcept
      : _owner(std::exchange(other._owner, nullptr)), _sql(std::move(other._sql)), _stmt(other._stmt) {}
  CachedStatement &operator=(CachedStatement &&) = delete;
  CachedStatement(const CachedStatement &) = delete;
  ~CachedStatement();

  sqlite3_stmt *get() const { return _stmt; }

 private:
  friend class Connection;
  CachedStatement(Connection *owner, std::string sql, sqlite3_stmt *stmt)
      : _owner(owner), _sql(std::move(sql)), _stmt(stmt) {}
  Connection *_owner;
  std::string _sql;
  sqlite3_stmt *_stmt;
};

class Connection {
 public:
  // Opens the source through the encrypted VFS. Nothing is read until the key is set.
  static std::expected<std::unique_ptr<Connection>, SqliteError> open(const ConnectionSource &source);
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  sqlite3 *handle() const { return _db; }

  // A prepared statement for `sql`, from the cache when this connection prepared it before.
  // The cache keeps the most recently used statements.
  std::expected<CachedStatement, SqliteError> prepare_cached(std::string_view sql);

  // A read that fails on a connection that can no longer reach its database.
  bool is_valid();

  static constexpr std::size_t cache_capacity = 32;

 private:
  explicit Connection(sqlite3 *db) : _db(db) {}
  friend class CachedStatement;
  void give_back(std::string sql, sqlite3_stmt *stmt);

  sqlite3 *_db;
  std::list<std::pair<std::string, sqlite3_stmt *>> _cache;  // most recently used first
};

}  // namespace gornbrim
