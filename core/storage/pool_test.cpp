/*
 * Runs the connection pool against scripted connection factories, so a test decides which attempts
 * fail, then checks what `build` and `get` return. The last test borrows through `Database`
 * instead. A borrowed connection goes back when its `PooledConnection` is destroyed, so the inner
 * block there is part of the test.
 */
#include "core/storage/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/storage/cipher/test_db.h"
#include "core/storage/db.h"
#include "core/storage/key.h"
#include "tests/support/temp_dir.h"

namespace gornbrim {
namespace {

using namespace std::chrono_literals;

const ConnectionSource memory{":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX};

TEST(ConnectionPool, RetriesAConnectionWhoseSetUpFailed) {
  std::atomic<int> calls = 0;
  auto pool = ConnectionPool::build(
      [&]() -> std::expected<std::unique_ptr<Connection>, SqliteError> {
        // Three failures and then the two connections asked for make 3 + 2 = 5 calls, the exact
        // count expected below.
        if (++calls <= 3) return std::unexpected(SqliteError{SqliteCategory::DatabaseBusy});
        return Connection::open(memory);
      },
      2, {.wait = 5s});
  ASSERT_TRUE(pool.has_value());
  EXPECT_EQ(calls, 5);
  EXPECT_TRUE((*pool)->get().has_value());
}

TEST(ConnectionPool, FailsToBuildWhenItsConnectionsNeverOpen) {
  auto pool = ConnectionPool::build(
      []() -> std::expected<std::unique_ptr<Connection>, SqliteError> {
        return std::unexpected(SqliteError{SqliteCategory::CannotOpen});
      },
      1, {.wait = 50ms});
  ASSERT_FALSE(pool.has_value());
  EXPECT_EQ(message(pool.error()), "database connection pool failed");
}

// A connection without its key cannot read the encrypted file, so it fails the check.
TEST(ConnectionPool, ClosesConnectionsThatFailTheCheckAndHandsOutAFreshOne) {
  testing::TempDir dir;
  testing::Key for_text = testing::test_key(4), for_open = testing::test_key(4);
  KeyText key(DbKey::from_bytes(for_text));
  // The `Database` is a temporary, gone when this statement ends; what stays is the encrypted
  // file, with the sync_state table queried below.
  ASSERT_TRUE(Database::open(dir / "gornbrim.db", DbKey::from_bytes(for_open)).has_value());
  std::atomic<int> calls = 0;
  auto pool = ConnectionPool::build(
      [&]() -> std::expected<std::unique_ptr<Connection>, SqliteError> {
        auto conn = Connection::open(ConnectionSource::file(dir / "gornbrim.db"));
        // Counts opened files only, as `&&` skips the increment after a failed open. Connections 1
        // and 2 go out without the key, later ones are set up with it.
        if (conn && ++calls > 2) {
          if (auto set_up = init_connection((*conn)->handle(), key.view()); !set_up) {
            return std::unexpected(set_up.error());
          }
        }
        return conn;
      },
      2, {.wait = 5s});
  ASSERT_TRUE(pool.has_value());
  auto conn = (*pool)->get();
  ASSERT_TRUE(conn.has_value());
  EXPECT_EQ(testing::value(conn->handle(), "SELECT count(*) FROM sync_state"), "1");
  EXPECT_GE(calls, 3);
}

// Whatever its user left open, a connection comes back to the pool outside any transaction, so
// the next user neither writes into it nor meets its lock.
TEST(ConnectionPool, RollsBackATransactionLeftOpenWhenAConnectionComesBack) {
  testing::TempDir dir;
  testing::Key bytes = testing::test_key(5);
  auto db =
      Database::open_with(ConnectionSource::file(dir / "gornbrim.db"), DbKey::from_bytes(bytes), true, {.wait = 2s});
  ASSERT_TRUE(db.has_value());
  {
    auto conn = db->conn();
    ASSERT_TRUE(conn.has_value());
    // IMMEDIATE takes the write lock at once, and the block ends with the update uncommitted.
    ASSERT_EQ(testing::exec(conn->handle(), "BEGIN IMMEDIATE; UPDATE sync_state SET cursor = 7"), SQLITE_OK);
  }
  std::vector<PooledConnection> all;
  // Keeping the handles stops the pool from lending one connection twice, so the loop also reaches
  // the one left in a transaction, whichever turn it comes on.
  for (std::size_t i = 0; i < Database::file_pool_size; ++i) {
    auto conn = db->conn();
    ASSERT_TRUE(conn.has_value());
    EXPECT_TRUE(sqlite3_get_autocommit(conn->handle()));
    all.push_back(std::move(*conn));
  }
  // 0 shows that the 7 was rolled back; the write after it shows that the lock is gone too.
  EXPECT_EQ(testing::value(all[0].handle(), "SELECT cursor FROM sync_state"), "0");
  EXPECT_EQ(testing::exec(all[1].handle(), "UPDATE sync_state SET cursor = 1"), SQLITE_OK);
}

}  // namespace
}  // namespace gornbrim
