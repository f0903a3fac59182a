/*
 * Runs the statement cache of a `Connection` against a keyed database file in a temporary
 * directory. A statement goes back to the cache when its `CachedStatement` leaves scope, so the
 * tests use inner blocks and loop turns to hand statements back. They then compare raw
 * `sqlite3_stmt` pointers, step again or count the statements SQLite holds open.
 */
#include "core/storage/connection.h"

#include <gtest/gtest.h>

#include <string>

#include "core/storage/cipher/test_db.h"
#include "core/storage/db.h"
#include "core/storage/key.h"
#include "tests/support/temp_dir.h"

namespace gornbrim {
namespace {

class Cache : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(ConnectionSource::file(dir / "cache.db"));
    ASSERT_TRUE(opened.has_value());
    conn = std::move(*opened);
    testing::Key bytes = testing::test_key(3);
    ASSERT_TRUE(init_connection(conn->handle(), KeyText(DbKey::from_bytes(bytes)).view()).has_value());
    ASSERT_EQ(testing::exec(conn->handle(), "CREATE TABLE t (x); INSERT INTO t VALUES (1), (2), (3)"), SQLITE_OK);
  }
  testing::TempDir dir;
  std::unique_ptr<Connection> conn;
};

TEST_F(Cache, ReusesAStatementAndHandsItBackReset) {
  constexpr std::string_view sql = "SELECT x FROM t WHERE x >= ?1 ORDER BY x";
  sqlite3_stmt *first = nullptr;
  {
    auto stmt = conn->prepare_cached(sql);
    ASSERT_TRUE(stmt.has_value());
    first = stmt->get();
    // Bound to 2, the query yields 2 and then 3. After one step, a missing reset would show below
    // as row 3, and a binding left in place as row 2.
    sqlite3_bind_int(first, 1, 2);
    ASSERT_EQ(sqlite3_step(first), SQLITE_ROW);  // left mid-way
  }
  auto again = conn->prepare_cached(sql);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->get(), first);
  // Reset, and the binding cleared: NULL matches no row.
  EXPECT_EQ(sqlite3_step(again->get()), SQLITE_DONE);
}

TEST_F(Cache, TwoUsersOfOneTextGetTwoStatements) {
  constexpr std::string_view sql = "SELECT count(*) FROM t";
  auto a = conn->prepare_cached(sql);
  // `a` is out of the cache while in use, so this finds no entry and prepares a second statement.
  auto b = conn->prepare_cached(sql);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(a->get(), b->get());
  EXPECT_EQ(sqlite3_step(a->get()), SQLITE_ROW);
  EXPECT_EQ(sqlite3_step(b->get()), SQLITE_ROW);
}

TEST_F(Cache, KeepsOnlyTheMostRecentlyUsed) {
  auto text = [](std::size_t i) { return "SELECT " + std::to_string(i); };
  sqlite3_stmt *newest = nullptr;
  // With a capacity of 32 this runs 37 times. Each statement goes back at the end of its turn, so
  // texts 0 to 4 are finalised and 5 to 36 stay.
  for (std::size_t i = 0; i < Connection::cache_capacity + 5; ++i) {
    auto stmt = conn->prepare_cached(text(i));
    ASSERT_TRUE(stmt.has_value());
    newest = stmt->get();
  }
  std::size_t open = 0;
  for (sqlite3_stmt *s = sqlite3_next_stmt(conn->handle(), nullptr); s; s = sqlite3_next_stmt(conn->handle(), s)) {
    ++open;
  }
  EXPECT_EQ(open, Connection::cache_capacity);
  EXPECT_EQ(conn->prepare_cached(text(Connection::cache_capacity + 4))->get(), newest);
}

TEST_F(Cache, ReportsTextsThatAreNoStatement) {
  auto bad = conn->prepare_cached("SELEC 1");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), SqliteError{SqliteCategory::Unknown});
  // SQLite accepts a lone comment but yields a null statement, so this takes a different branch
  // from the syntax error above.
  auto empty = conn->prepare_cached("  -- nothing");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), SqliteError::without_code());
}

}  // namespace
}  // namespace gornbrim
