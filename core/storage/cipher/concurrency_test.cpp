// Four connections on four threads, as the store's pool runs them: one writer, three readers,
// for GB_CIPHER_STRESS_SECONDS (2 by default). Only waiting for a lock is allowed to fail, and
// every read transaction must see one consistent committed state.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/storage/cipher/test_db.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::cipher {
namespace {

using gornbrim::testing::cipher_vfs;
using gornbrim::testing::Connection;
using gornbrim::testing::Key;
using gornbrim::testing::knob;
using gornbrim::testing::TempDir;
using gornbrim::testing::test_key;

// Gathers messages from all the threads for the main thread to check once they have ended.
class Failures {
 public:
  void add(std::string what) {
    std::lock_guard lock(_mutex);
    // The cap keeps a fault that repeats on every pass from filling memory and the report; the
    // first 20 messages are kept.
    if (_all.size() < 20) _all.push_back(std::move(what));
  }
  std::string text() {
    std::lock_guard lock(_mutex);
    std::string joined;
    for (const auto &f : _all) joined += f + "\n";
    return joined;
  }

 private:
  std::mutex _mutex;
  std::vector<std::string> _all;
};

// The writer moves money between ten accounts of 1000 each and logs every move in the same
// transaction. Any committed state therefore has a total of 10000 and as many log rows as `moves`
// says; a reader that sees anything else has seen part of a transaction.
TEST(CipherConcurrency, OneWriterAndThreeReadersSeeOnlyCommittedStates) {
  TempDir dir;
  const std::string path = (dir / "a.db").string();
  const Key key = test_key(1);
  {
    // This connection closes at the end of the block, before any thread opens its own.
    Connection c(path, cipher_vfs());
    ASSERT_EQ(c.key(key), SQLITE_OK);
    ASSERT_EQ(c.exec("PRAGMA journal_mode = WAL;"
                     "CREATE TABLE accounts(id INTEGER PRIMARY KEY, balance INTEGER NOT NULL);"
                     "WITH RECURSIVE s(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM s WHERE x < 9)"
                     "INSERT INTO accounts SELECT x, 1000 FROM s;"
                     "CREATE TABLE meta(moves INTEGER NOT NULL); INSERT INTO meta VALUES (0);"
                     "CREATE TABLE log(id INTEGER PRIMARY KEY, amount INTEGER NOT NULL, body TEXT NOT NULL);"),
              SQLITE_OK);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(knob("GB_CIPHER_STRESS_SECONDS", 2));
  Failures failures;
  std::atomic<int> commits = 0;
  std::atomic<int> busy = 0;

  // Each thread calls this for a connection of its own. On false the failure is already recorded,
  // and the thread just ends.
  auto open = [&](std::unique_ptr<Connection> &c) {
    c = std::make_unique<Connection>(path, cipher_vfs());
    // The wait comes first: four connections opening at once meet each other's locks.
    if (c->exec("PRAGMA busy_timeout = 5000") != SQLITE_OK || c->key(key) != SQLITE_OK ||
        c->exec("PRAGMA synchronous = NORMAL; PRAGMA cache_size = -8192; PRAGMA wal_autocheckpoint = 100") !=
            SQLITE_OK) {
      failures.add("set-up: " + c->error());
      return false;
    }
    return true;
  };

  std::thread writer([&] {
    std::unique_ptr<Connection> c;
    if (!open(c)) return;
    // Fixed seeds repeat the same choices in each run; the interleaving of the threads still
    // varies.
    std::mt19937 random(1);
    while (std::chrono::steady_clock::now() < deadline) {
      // Both may name the same account; the two updates then cancel out and the total still holds.
      int from = static_cast<int>(random() % 10), to = static_cast<int>(random() % 10);
      std::string amount = std::to_string(random() % 100);
      // IMMEDIATE takes the write lock at the start, so no other writer can come between reading
      // max(id) and inserting the next one. The body's length follows from its id: row 7 gets 207
      // digits, row 3000 gets 200.
      int rc = c->exec("BEGIN IMMEDIATE;"
                       "UPDATE accounts SET balance = balance - " + amount + " WHERE id = " + std::to_string(from) + ";"
                       "UPDATE accounts SET balance = balance + " + amount + " WHERE id = " + std::to_string(to) + ";"
                       "UPDATE meta SET moves = moves + 1;"
                       "INSERT INTO log(id, amount, body) SELECT m, " + amount + ", printf('%.*d', 200 + m % 3000, m)"
                       " FROM (SELECT coalesce(max(id), 0) + 1 AS m FROM log);"
                       "COMMIT;");
      if (rc == SQLITE_BUSY) {
        ++busy;
        // Ends a transaction that was left open. When BEGIN itself was refused there is none, and
        // the error from this call is ignored.
        c->exec("ROLLBACK");
      } else if (rc != SQLITE_OK) {
        failures.add("writer: " + c->error());
        return;
      } else {
        ++commits;
      }
    }
  });

  // Each reader writes only its own element, and the main thread reads them after the joins, so no
  // lock is needed.
  std::vector<int> reads(3, 0);
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      std::unique_ptr<Connection> c;
      if (!open(c)) return;
      std::mt19937 random(100 + r);
      long seen = 0;
      while (std::chrono::steady_clock::now() < deadline) {
        // A plain BEGIN takes no snapshot yet; the first SELECT does, and the later ones share it
        // until COMMIT.
        if (c->exec("BEGIN") != SQLITE_OK) {
          failures.add("reader begin: " + c->error());
          return;
        }
        // One snapshot: money is conserved, and the move counter matches the log.
        auto total = c->query("SELECT sum(balance) FROM accounts");
        auto moves = c->query("SELECT moves, (SELECT count(*) FROM log) FROM meta");
        // Picks an id from 1 to seen + 1. The last may not exist yet, at first even id 1, so an
        // empty result is accepted below.
        std::string id = std::to_string(random() % static_cast<unsigned>(seen + 1) + 1);
        auto row = c->query("SELECT length(body) = 200 + id % 3000 FROM log WHERE id = " + id);
        // The check reads through the whole database, so only every 50th pass pays for it.
        bool check = ++reads[r] % 50 == 0;
        auto quick = check ? c->query("PRAGMA quick_check") : decltype(total){};
        c->exec("COMMIT");
        for (const auto *result : {&total, &moves, &row, &quick}) {
          if (result->rc == SQLITE_BUSY) {
            ++busy;
          } else if (result->rc != SQLITE_OK) {
            failures.add("reader: " + c->error());
            return;
          }
        }
        if (total.rc == SQLITE_OK && total.rows != gornbrim::testing::Rows{{"10000"}}) failures.add("money changed");
        // A query that met a lock may have no rows, so they are indexed only after a good result.
        if (moves.rc == SQLITE_OK) {
          if (moves.rows[0][0] != moves.rows[0][1]) failures.add("moves and log disagree");
          long now = std::stol(moves.rows[0][0]);
          // `moves` only grows, so a later snapshot on the same connection must not show a smaller
          // number.
          if (now < seen) failures.add("a reader went back in time");
          seen = now;
        }
        if (row.rc == SQLITE_OK && !row.rows.empty() && row.rows[0][0] != "1") failures.add("a log body changed");
        if (check && quick.rc == SQLITE_OK && quick.rows != gornbrim::testing::Rows{{"ok"}}) {
          failures.add("quick_check failed");
        }
      }
    });
  }
  // The threads use this function's locals by reference, so all must end before the results are
  // read.
  writer.join();
  for (auto &t : readers) t.join();

  EXPECT_EQ(failures.text(), "");
  // Without progress on both sides the checks above would pass having tested nothing.
  EXPECT_GT(commits.load(), 0);
  for (int r : reads) EXPECT_GT(r, 0);
  Connection c(path, cipher_vfs());
  ASSERT_EQ(c.key(key), SQLITE_OK);
  EXPECT_EQ(c.value("PRAGMA integrity_check"), "ok");
  // Equal counts mean that no reported commit was lost and none reported as busy took effect.
  EXPECT_EQ(c.value("SELECT count(*) FROM log"), std::to_string(commits.load()));
  EXPECT_EQ(c.value("SELECT sum(balance) FROM accounts"), "10000");
  RecordProperty("commits", commits.load());
  RecordProperty("busy", busy.load());
}

}  // namespace
}  // namespace gornbrim::cipher
