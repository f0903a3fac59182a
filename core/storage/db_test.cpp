/*
 * Tests opening an encrypted database file, setting up its connections, and lending them from a
 * shared pool. Most tests open a file in a temporary folder through the public calls, then query a
 * lent connection or look at the file itself. Raw connections that bypass the pool prepare states
 * the public calls do not produce, such as a foreign file, a held lock or an altered migration
 * history. Handles and connections are scoped with care, because a file is only settled once they
 * are gone. Tests of waiting and replacement pass short pool timings to keep the run quick.
 */
#include "core/storage/db.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/storage/cipher/test_db.h"
#include "core/storage/migrations.h"
#include "tests/support/temp_dir.h"

namespace gornbrim {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::exec;
using testing::read_file;
using testing::TempDir;
using testing::value;
namespace fs = std::filesystem;

// Equal seeds give equal keys, so a raw connection keyed with `test_key(1)` can read a file opened
// with `key(1)`, and another seed serves as the wrong key.
DbKey key(std::uint8_t seed) {
  testing::Key bytes = testing::test_key(seed);
  return DbKey::from_bytes(bytes);
}

// Turning success into text as well lets one comparison cover both outcomes: an open that should
// have failed shows up as "opened".
std::string opened_error(const std::expected<Database, StorageError> &opened) {
  return opened ? "opened" : message(opened.error());
}

// Waits short enough for tests; the ages stay long unless a test sets them.
PoolTiming quick() { return {.wait = 500ms}; }

// Polls `done` every `pause` until it holds or 5 s have passed.
bool eventually(const std::function<bool()> &done, std::chrono::milliseconds pause = 20ms) {
  // The condition is tried before the first sleep, so one that already holds costs no wait. It is
  // not tried again once the time has run out.
  for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(pause);
  }
  return false;
}

// A temp table lives and dies with its connection, so it shows which connections were replaced.
void mark(const PooledConnection &conn) { ASSERT_EQ(exec(conn.handle(), "CREATE TEMP TABLE marker (x)"), SQLITE_OK); }
// Reads the connection's own temp schema, so a marker made on another connection does not count.
bool marked(const PooledConnection &conn) {
  return value(conn.handle(), "SELECT count(*) FROM temp.sqlite_master WHERE name = 'marker'") == "1";
}

TEST(Database, CreatesAMissingFileMigratedAndInWalMode) {
  TempDir dir;
  {
    // The block ends before the file is read: dropping the handle closes the connections, and the
    // last close moves the log into the file.
    auto db = Database::open(dir / "gornbrim.db", key(1));
    ASSERT_TRUE(db.has_value()) << message(db.error());
    auto conn = db->conn();
    ASSERT_TRUE(conn.has_value());
    // With n migrations the query must give "n n". A count equal to the highest version shows that
    // no version is missing.
    std::string all = std::to_string(migrations().size());
    EXPECT_EQ(value(conn->handle(), "SELECT count(*) || ' ' || max(version) FROM schema_history"), all + " " + all);
    EXPECT_EQ(value(conn->handle(), "PRAGMA journal_mode"), "wal");
  }
  Bytes file = read_file(dir / "gornbrim.db");
  // A nearly empty file would pass the two searches below without proving anything.
  ASSERT_GE(file.size(), 4096u);
  // An unencrypted SQLite file starts with this text, and its schema would show the table name
  // `sync_state` in the clear.
  EXPECT_FALSE(testing::contains(file, "SQLite format 3"));
  EXPECT_FALSE(testing::contains(file, "sync_state"));
}

TEST(Database, SetsUpEveryConnection) {
  TempDir dir;
  auto db = Database::open(dir / "gornbrim.db", key(1));
  ASSERT_TRUE(db.has_value());
  std::vector<PooledConnection> held;
  // Holding all four at once forces four different connections. Taken and returned one by one,
  // they could be the same connection each time.
  for (std::size_t i = 0; i < Database::file_pool_size; ++i) held.push_back(std::move(db->conn().value()));
  for (PooledConnection &conn : held) {
    // These settings belong to a connection and are not stored in the file, so each new connection
    // has to be given them again.
    EXPECT_EQ(value(conn.handle(), "PRAGMA foreign_keys"), "1");
    EXPECT_EQ(value(conn.handle(), "PRAGMA busy_timeout"), "5000");
    EXPECT_EQ(value(conn.handle(), "PRAGMA synchronous"), "1");  // NORMAL
    EXPECT_EQ(value(conn.handle(), "PRAGMA cache_size"), "-8192");
  }
}

TEST(Database, ASecondOpenChangesNothing) {
  TempDir dir;
  fs::path path = dir / "gornbrim.db";
  // The temporary handle is gone by the end of the statement, so the file is closed before its
  // bytes are read.
  ASSERT_TRUE(Database::open(path, key(1)).has_value());
  Bytes before = read_file(path);
  // Pages are sealed with fresh IVs, so any page written again would change the bytes.
  ASSERT_TRUE(Database::open(path, key(1)).has_value());
  EXPECT_EQ(read_file(path), before);
}

// A store closing its last connection on the file checkpoints under a lock of the whole file;
// a store opening the same file meanwhile waits for it instead of failing as busy.
TEST(Database, OpensWhileAnotherConnectionBrieflyLocksTheWholeFile) {
  TempDir dir;
  fs::path path = dir / "gornbrim.db";
  ASSERT_TRUE(Database::open(path, key(1)).has_value());
  auto locker = std::make_unique<testing::Connection>(path, testing::cipher_vfs());
  ASSERT_EQ(locker->key(testing::test_key(1)), SQLITE_OK);
  // In exclusive locking mode COMMIT does not give the lock back; it is held until the connection
  // closes.
  ASSERT_EQ(locker->exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT"), SQLITE_OK);
  // 300 ms is far below the 5 s busy timeout, so the open has to wait but must not give up.
  std::thread release([&] {
    std::this_thread::sleep_for(300ms);
    locker.reset();
  });
  auto db = Database::open(path, key(1));
  // Joined before the assertion, since leaving the test with a joinable thread would end the
  // process.
  release.join();
  ASSERT_TRUE(db.has_value()) << message(db.error());
}

TEST(Database, AWrongKeyOrAForeignFileIsWrongKey) {
  TempDir dir;
  // Made with seed 1 and opened below with seed 2, so this file is a genuine database under the
  // wrong key.
  ASSERT_TRUE(Database::open(dir / "ours.db", key(1)).has_value());
  testing::write_file(dir / "text.db", Bytes(5000, 'a'));
  {
    testing::Connection plain(dir / "plain.db");
    ASSERT_EQ(plain.exec("CREATE TABLE t (x); INSERT INTO t VALUES (1)"), SQLITE_OK);
  }
  // All three fail at the key probe, which cannot tell a wrong key from a file that was never
  // encrypted, hence the single message.
  for (const char *name : {"ours.db", "text.db", "plain.db"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(opened_error(Database::open(dir / name, key(2))),
              "database key is wrong or the file is not a Gornbrim database");
  }
}

TEST(Database, KeyFromBytesOpensTheDatabaseMadeWithThoseBytes) {
  TempDir dir;
  testing::Key bytes = testing::test_key(9);
  {
    // The file is made without the store's own code, so it has neither a migration history nor
    // WAL. Opening it must add both and leave the existing table alone.
    testing::Connection made(dir / "made.db", testing::cipher_vfs());
    ASSERT_EQ(made.key(bytes), SQLITE_OK);
    ASSERT_EQ(made.exec("CREATE TABLE mine (x); INSERT INTO mine VALUES ('kept')"), SQLITE_OK);
  }
  testing::Key copy = bytes;
  auto db = Database::open(dir / "made.db", DbKey::from_bytes(copy));
  ASSERT_TRUE(db.has_value()) << message(db.error());
  EXPECT_EQ(value(db->conn()->handle(), "SELECT x FROM mine"), "kept");
}

TEST(Database, AHistoryThatDoesNotMatchFailsTheMigration) {
  // The first case alters the checksum of a migration already applied; the second adds a version
  // this build does not know.
  for (const char *tamper : {"UPDATE schema_history SET checksum = 'changed' WHERE version = 3",
                             "INSERT INTO schema_history VALUES (99, 'V99__newer_build', 0, 'abc')"}) {
    SCOPED_TRACE(tamper);
    TempDir dir;
    ASSERT_TRUE(Database::open(dir / "gornbrim.db", key(1)).has_value());
    {
      // Scoped so that the raw connection is closed before the store opens the file again.
      testing::Connection conn(dir / "gornbrim.db", testing::cipher_vfs());
      ASSERT_EQ(conn.key(testing::test_key(1)), SQLITE_OK);
      ASSERT_EQ(conn.exec(tamper), SQLITE_OK);
    }
    // The key is right, so the open gets past the probe and fails only at the schema steps.
    EXPECT_EQ(opened_error(Database::open(dir / "gornbrim.db", key(1))), "database migration failed");
  }
}

TEST(Database, AMissingFolderCannotOpen) {
  TempDir dir;
  // SQLite creates a missing file but not a missing folder.
  EXPECT_EQ(opened_error(Database::open(dir / "missing" / "gornbrim.db", key(1))),
            "database error: sqlite error code Some(CannotOpen)");
}

TEST(Database, ASourceThatRefusesWalFailsWithoutACategory) {
  auto memory = ConnectionSource::memory();
  ASSERT_TRUE(memory.has_value());
  // Passing true for `is_file` makes the open ask for WAL. An in-memory database keeps its own
  // journal mode and answers without an SQLite error, so there is no code to report and the
  // message says None.
  EXPECT_EQ(opened_error(Database::open_with(*memory, key(1), true, quick())),
            "database error: sqlite error code None");
}

// Debian's SQLite reads "file:" names as URIs unless told not to; the store's path is a path.
TEST(Database, APathThatLooksLikeAUriIsAFile) {
  TempDir dir;
  fs::path was = fs::current_path();
  // The path must be relative for the name handed over to begin with "file:", so the working
  // folder is changed for the open.
  fs::current_path(dir.path());
  auto db = Database::open("file:notes.db?mode=memory", key(1));
  // Restored before the assertion, as a failure there returns at once and would leave later tests
  // in the temporary folder.
  fs::current_path(was);
  ASSERT_TRUE(db.has_value()) << message(db.error());
  // Read as a URI, `mode=memory` would have left no file on disk.
  EXPECT_TRUE(fs::exists(dir / "file:notes.db?mode=memory"));
}

TEST(Database, AnExhaustedPoolFailsAfterItsWaitAndRecoversWhenAConnectionReturns) {
  TempDir dir;
  auto db = Database::open_with(ConnectionSource::file(dir / "gornbrim.db"), key(1), true, quick());
  ASSERT_TRUE(db.has_value());
  std::vector<PooledConnection> held;
  for (std::size_t i = 0; i < Database::file_pool_size; ++i) held.push_back(std::move(db->conn().value()));

  // Waits the full 500 ms before failing, since no connection comes back in that time.
  auto refused = db->conn();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(message(refused.error()), "database connection pool failed");

  // A connection released by another thread while the caller waits reaches the caller.
  std::thread releaser([&] {
    std::this_thread::sleep_for(20ms);
    held.pop_back();
  });
  auto waited = db->conn();
  releaser.join();
  EXPECT_TRUE(waited.has_value());
}

TEST(Database, ACloseThatCannotWaitForALentConnectionLosesNothing) {
  TempDir dir;
  const fs::path path = dir / "gornbrim.db";
  {
    auto db = Database::open_with(ConnectionSource::file(path), key(1), true, quick());
    ASSERT_TRUE(db.has_value());
    PooledConnection held = std::move(db->conn().value());
    // Committed at once, as no transaction is open, so the rows are in the log when the close
    // gives up.
    ASSERT_EQ(exec(held.handle(), "CREATE TABLE kept(x); INSERT INTO kept VALUES (1), (2)"), SQLITE_OK);
    auto closed = db->close();
    ASSERT_FALSE(closed.has_value());
    EXPECT_EQ(message(closed.error()), "database connection pool failed");
    EXPECT_TRUE(fs::exists(path.string() + "-wal")) << "the log stays";
    EXPECT_FALSE(db->conn().has_value()) << "a closed pool lends nothing";
  }
  // The lent connection and the handle are both gone by now, so this open must find the rows,
  // whose sum is 1 + 2 = 3.
  auto again = Database::open(path, key(1));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(value(again->conn().value().handle(), "SELECT sum(x) FROM kept"), "3");
  // With nothing lent out, the same call can finish its checkpoint, and the log file goes away.
  ASSERT_TRUE(again->close());
  EXPECT_FALSE(fs::exists(path.string() + "-wal"));

  auto memory = Database::open_in_memory(key(1));
  ASSERT_TRUE(memory.has_value());
  EXPECT_TRUE(memory->close()) << "nothing to checkpoint";
}

// A user that fails between BEGIN and COMMIT and lets its connection go must not leave the write
// lock held, nor hand its half-done writes to whoever takes the connection next.
TEST(Database, AConnectionReturnsWithoutTheTransactionItsUserLeftOpen) {
  TempDir dir;
  auto db = Database::open_with(ConnectionSource::file(dir / "gornbrim.db"), key(1), true, quick());
  ASSERT_TRUE(db.has_value());
  {
    auto conn = db->conn();
    ASSERT_TRUE(conn.has_value());
    // IMMEDIATE takes the write lock at once. The block then ends without COMMIT or ROLLBACK, so
    // the pool has to undo the transaction.
    ASSERT_EQ(exec(conn->handle(),
                   "BEGIN IMMEDIATE; INSERT INTO records (record_id, kind, data) VALUES (zeroblob(16), 1, x'a0')"),
              SQLITE_OK);
  }
  std::vector<PooledConnection> held;
  for (std::size_t i = 0; i < Database::file_pool_size; ++i) {
    held.push_back(std::move(db->conn().value()));
  }
  for (const PooledConnection &conn : held) {
    // Nonzero means no transaction is open on the connection.
    EXPECT_NE(sqlite3_get_autocommit(conn.handle()), 0);
    // Uncommitted rows are visible only to the connection that wrote them, so this check matters
    // for the one that came back.
    EXPECT_EQ(value(conn.handle(), "SELECT count(*) FROM records"), "0");
  }
  // Holding all four, so the one that came back is among them: none keeps the write lock.
  for (const PooledConnection &conn : held) EXPECT_EQ(exec(conn.handle(), "BEGIN IMMEDIATE; COMMIT"), SQLITE_OK);
}

TEST(Database, ManyThreadsShareTheFourConnections) {
  TempDir dir;
  auto db = Database::open(dir / "gornbrim.db", key(1));
  ASSERT_TRUE(db.has_value());
  // Twice as many threads as connections, so some have to wait for one. Each gives its connection
  // back after every write, which lets the others in.
  constexpr int threads = 8, writes = 20;
  std::atomic<int> failures = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < writes; ++i) {
        auto conn = db->conn();
        // Unique across threads: thread 3 at step 5 gets 3 * 20 + 5 = 65. Padding to 16 digits
        // then makes a 16-byte id.
        std::string id = std::to_string(t * writes + i);
        // IMMEDIATE makes writers queue for the lock at BEGIN, where the busy timeout applies.
        if (!conn || exec(conn->handle(),
                          "BEGIN IMMEDIATE; INSERT INTO records (record_id, kind, data) VALUES"
                          " (CAST(printf('%016d', " +
                              id + ") AS BLOB), 1, x'a0'); COMMIT") != SQLITE_OK) {
          ++failures;
        }
      }
    });
  }
  for (auto &w : workers) w.join();
  EXPECT_EQ(failures, 0);
  // 8 threads with 20 writes each leave 160 rows; a lost write would lower the count even if no
  // call had failed.
  EXPECT_EQ(value(db->conn()->handle(), "SELECT count(*) FROM records"), std::to_string(threads * writes));
}

// Connections opened together all race to set up the WAL; each must end up open.
TEST(Database, OpensAgainAndAgainWithoutLosingAConnection) {
  TempDir dir;
  // The handle is dropped at the end of each round, so every open but the first meets a file that
  // has just been closed.
  for (int i = 0; i < 10; ++i) {
    auto db = Database::open_with(ConnectionSource::file(dir / "gornbrim.db"), key(1), true, {.wait = 5s});
    ASSERT_TRUE(db.has_value()) << i << ": " << message(db.error());
  }
}

TEST(Database, CleanUpReplacesIdleConnections) {
  TempDir dir;
  // An idle connection is due for replacement after 30 ms, and the clean-up looks every 20 ms.
  auto db = Database::open_with(ConnectionSource::file(dir / "gornbrim.db"), key(1), true,
                                {.wait = 5s, .cleanup_every = 20ms, .idle_timeout = 30ms});
  ASSERT_TRUE(db.has_value());
  {
    std::vector<PooledConnection> held;
    for (std::size_t i = 0; i < Database::file_pool_size; ++i) {
      held.push_back(std::move(db->conn().value()));
      mark(held.back());
    }
  }
  EXPECT_TRUE(eventually(
      [&] {
        std::vector<PooledConnection> held;
        for (std::size_t i = 0; i < Database::file_pool_size; ++i) {
          // All four must be held together to see that none of the marked ones is left. Returning
          // early gives back those taken so far.
          held.push_back(std::move(db->conn().value()));
          if (marked(held.back())) return false;
        }
        return true;
      },
      150ms));  // a poll makes the connections busy, so it waits past the idle time
}

TEST(Database, InMemoryKeepsItsSchemaAndDataForTheLifeOfThePool) {
  // Here it is age, not idleness, that retires the pool's single connection, after 30 ms.
  auto db = Database::open_with(ConnectionSource::memory().value(), key(1), false,
                                {.wait = 5s, .cleanup_every = 20ms, .max_lifetime = 30ms});
  ASSERT_TRUE(db.has_value()) << message(db.error());
  {
    auto conn = db->conn();
    ASSERT_TRUE(conn.has_value());
    mark(*conn);
    ASSERT_EQ(exec(conn->handle(), "INSERT INTO records (record_id, kind, data) VALUES (zeroblob(16), 1, x'a0')"),
              SQLITE_OK);
  }
  // Once the pool's one connection has been closed and replaced:
  ASSERT_TRUE(eventually([&] { return !marked(db->conn().value()); }));
  auto conn = db->conn();
  ASSERT_TRUE(conn.has_value());
  // The schema and the row survive the replacement because the set-up connection stays open beside
  // the pool; without it the database would end with its last connection.
  EXPECT_EQ(value(conn->handle(), "SELECT max(version) FROM schema_history"), std::to_string(migrations().size()));
  EXPECT_EQ(value(conn->handle(), "SELECT count(*) FROM records"), "1");

  // Opened while the first database is still alive, so a count of 0 shows that the two do not
  // share data.
  auto other = Database::open_in_memory(key(1));
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(value(other->conn()->handle(), "SELECT count(*) FROM records"), "0");
}

TEST(Database, HandlesShareOnePoolThatOutlivesThemWhileAConnectionIsLent) {
  TempDir dir;
  // Declared after the folder and outside the block: it outlives both handles, yet is closed
  // before the folder is removed.
  std::optional<PooledConnection> lent;
  {
    auto db = Database::open(dir / "gornbrim.db", key(1));
    ASSERT_TRUE(db.has_value());
    Database copy = *db;
    lent.emplace(std::move(copy.conn().value()));
  }
  // Both handles are gone, so the lent connection alone must be keeping the pool alive.
  EXPECT_EQ(value(lent->handle(), "SELECT count(*) FROM sync_state"), "1");
}

}  // namespace
}  // namespace gornbrim
