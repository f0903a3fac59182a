// A record store on a fresh encrypted file in a private folder, with a clock the test sets.
// The pool waits 5 s instead of 30, so a connection held too long fails a test quickly.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/storage/db.h"
#include "core/storage/store.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::testing {

class TempStore {
 public:
  static constexpr std::uint64_t start_ms = 1'700'000'000'000;

  TempStore();

  Store &store() { return *_store; }
  Store *operator->() { return &*_store; }

  // The wall clock every write of this store reads.
  std::uint64_t now() const { return *_now; }
  void set_now(std::uint64_t ms) { *_now = ms; }
  Store::Clock clock() const;

  // The raw key of every temp store's file, for opening one through the bridge.
  static std::array<std::uint8_t, DbKey::size> file_key();

  // Another handle on the same file, key and clock.
  std::expected<Database, StorageError> open_database() const;
  // Drops the store: its pool closes, and the last connection checkpoints the log into the file.
  void close() { _store.reset(); }
  // Drops the store (closing its pool), then opens the file again; the open's result.
  std::expected<void, StoreError> reopen();
  // The database file, for tests that damage it between close() and reopen().
  std::filesystem::path file() const { return _dir / "gornbrim.db"; }

  // Runs `sql` on a pooled connection, outside any write: the hand edits tests corrupt rows
  // with. The primary result code.
  int exec(std::string_view sql) const;
  // The first column of the first row as text ("NULL", blobs in upper-case hex), or "error <code>".
  std::string value(std::string_view sql) const;

 private:
  // On the store's pool when it is open, else on a database opened for the call.
  template <typename Use>
  auto with_connection(Use use) const -> decltype(use(static_cast<sqlite3 *>(nullptr)));

  TempDir _dir;
  std::shared_ptr<std::atomic<std::uint64_t>> _now;
  std::optional<Store> _store;
};

// A fixed version-4 id whose first and last bytes are `n`.
RecordId test_id(std::uint8_t n);

// "X'…'": an id as an SQL blob literal, for hand-written statements.
std::string sql_blob(const RecordId &id);

}  // namespace gornbrim::testing
