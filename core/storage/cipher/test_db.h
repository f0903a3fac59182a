// Helpers for the tests of the encrypted VFS: keys, connections that report result codes
// instead of throwing, file bytes, and a child process that dies without closing anything.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/cipher/page_codec.h"

namespace gornbrim::testing {

using Key = std::array<std::uint8_t, cipher::key_size>;
using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<std::vector<std::string>>;

// A fixed key made from `seed`, so that two seeds give two different keys.
Key test_key(std::uint8_t seed);
// "x'<64 lowercase hex digits>'", the text PRAGMA key takes.
std::string key_text(const Key &key);

struct QueryResult {
  int rc = SQLITE_OK;  // primary result code
  Rows rows;           // values as text; NULL as "NULL"; blobs in upper-case hex
};
// Any open connection: the primary result code of running every statement in `sql`, the rows
// of one statement, and its first value (or "error <code>").
int exec(sqlite3 *db, std::string_view sql);
QueryResult query(sqlite3 *db, std::string_view sql);
std::string value(sqlite3 *db, std::string_view sql);

class Connection {
 public:
  // Opens `path` read-write (created when missing), multi-thread mode, through `vfs`.
  explicit Connection(const std::filesystem::path &path, const char *vfs = nullptr);
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  sqlite3 *get() const { return _db; }
  int exec(std::string_view sql) { return testing::exec(_db, sql); }
  // Sets the key, then runs the probe; the probe's result code.
  int key(const Key &key);
  using Result = QueryResult;
  Result query(std::string_view sql) { return testing::query(_db, sql); }
  std::string value(std::string_view sql) { return testing::value(_db, sql); }
  std::string error() const { return sqlite3_errmsg(_db); }

 private:
  sqlite3 *_db = nullptr;
};

// The encrypted VFS, registered; fails the test when registration fails.
const char *cipher_vfs();

Bytes read_file(const std::filesystem::path &path);
void write_file(const std::filesystem::path &path, const Bytes &bytes);
void write_file(const std::filesystem::path &path, std::string_view text);
bool contains(const Bytes &haystack, std::string_view needle);

// A positive whole number from the environment variable `name`, else `fallback`: the knob
// that lengthens a stress test.
int knob(const char *name, int fallback);

// Runs `body` in a forked child that then ends with _exit, so nothing is closed or
// checkpointed: what it committed is left in a hot WAL or journal. Returns the exit status
// (0 when `body` returned true).
int run_in_child(const std::function<bool()> &body);

}  // namespace gornbrim::testing
