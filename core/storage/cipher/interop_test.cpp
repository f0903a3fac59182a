// Files move both ways between this codec and a real SQLCipher 4 (tools/sqlcipher-interop, set
// up by scripts/setup). Skipped only where npm is missing, and never under CI.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/storage/cipher/test_db.h"
#include "core/storage/cipher/test_sqlcipher.h"
#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::cipher {
namespace {

using gornbrim::testing::Bytes;
using gornbrim::testing::cipher_vfs;
using gornbrim::testing::Connection;
using gornbrim::testing::hex_of;
using gornbrim::testing::Key;
using gornbrim::testing::Rows;
using gornbrim::testing::run_sqlcipher;
using gornbrim::testing::sqlcipher_missing;
using gornbrim::testing::TempDir;
using gornbrim::testing::test_key;
using gornbrim::testing::ToolRun;
namespace fs = std::filesystem;

// Tables, an index, an FTS5 table, several transactions with updates and deletes; values span
// Unicode text, exact reals, NULLs, and blobs larger than a page.
std::string workload() {
  // The rows are computed from their number, so both libraries build the same content from the
  // same script. Row 40, for one, is named 'item 40 Việt Nam' because 40 % 4 is 0, and the deletes
  // spare it because 40 % 7 is 5; a query below looks it up through the index.
  return R"(
CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT NOT NULL, qty INTEGER, price REAL, data BLOB, note TEXT) STRICT;
CREATE INDEX items_name ON items(name);
CREATE VIRTUAL TABLE notes USING fts5(title, body, tokenize = 'unicode61 remove_diacritics 2');
BEGIN;
WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s WHERE x < 300)
INSERT INTO items SELECT x,
  'item ' || x || CASE x % 4 WHEN 0 THEN ' Việt Nam' WHEN 1 THEN ' 東京' ELSE '' END,
  x * 3, x / 4.0,
  CAST(printf('%.*c', x * 37 % 9000, char(65 + x % 26)) AS BLOB),
  CASE WHEN x % 5 = 0 THEN NULL ELSE 'note ' || x END
FROM s;
COMMIT;
BEGIN;
WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s WHERE x < 200)
INSERT INTO notes(rowid, title, body) SELECT x, 'Note ' || x,
  CASE x % 3 WHEN 0 THEN 'the river sông ' ELSE 'a quiet lake ' END || printf('%.*c', x * 13 % 2000, 'w')
FROM s;
COMMIT;
BEGIN;
UPDATE items SET qty = qty * 2 WHERE id % 3 = 0;
DELETE FROM items WHERE id % 7 = 0;
DELETE FROM notes WHERE rowid % 11 = 0;
COMMIT;
BEGIN;
WITH RECURSIVE s(x) AS (SELECT 301 UNION ALL SELECT x + 1 FROM s WHERE x < 400)
INSERT INTO items(id, name, qty, data) SELECT x, 'bulk ' || x, x, zeroblob(5000 + x) FROM s;
COMMIT;
)";
}

// Results are matched to these by position: tests use index 0 for the items and 2 for the search.
// That search finds 'sông' by the word 'song' only if the tokenizer strips diacritics alike on
// both sides.
const std::vector<std::string> &queries() {
  static const std::vector<std::string> all = {
      "SELECT id, name, qty, printf('%.2f', price), hex(data), note FROM items ORDER BY id",
      "SELECT rowid, title, body FROM notes ORDER BY rowid",
      "SELECT rowid FROM notes WHERE notes MATCH 'song' ORDER BY rowid",
      "SELECT id FROM items WHERE name = 'item 40 Việt Nam'",
      "SELECT type, name, tbl_name FROM sqlite_master ORDER BY name",
      "PRAGMA integrity_check",
  };
  return all;
}

// Gives one entry per query even when a query fails, so that results stay lined up with `sql`.
std::vector<Rows> ours(Connection &c, const std::vector<std::string> &sql) {
  std::vector<Rows> results;
  for (const auto &q : sql) {
    auto r = c.query(q);
    // EXPECT, because gtest's ASSERT macros return without a value and need a void function.
    EXPECT_EQ(r.rc, SQLITE_OK) << q << ": " << c.error();
    results.push_back(r.rows);
  }
  return results;
}

// Runs `sql` on the real SQLCipher; the same shape as ours().
std::vector<Rows> theirs(const fs::path &db, const Key &key, const std::vector<std::string> &sql, const fs::path &dir) {
  return gornbrim::testing::sqlcipher_rows(db, key, sql, dir);
}

// Each test gets a new directory and the same key, which both libraries must be given to read each
// other's files.
class SqlCipherInterop : public ::testing::Test {
 protected:
  void SetUp() override { GB_SKIP_WITHOUT(sqlcipher_missing()); }
  TempDir dir;
  Key key = test_key(7);
};

TEST_F(SqlCipherInterop, SqlCipherReadsEveryRowWeWrote) {
  fs::path db = dir.path() / "ours.db";
  std::vector<Rows> expected;
  {
    Connection c(db, cipher_vfs());
    ASSERT_EQ(c.key(key), SQLITE_OK);
    ASSERT_EQ(c.exec("PRAGMA journal_mode = WAL"), SQLITE_OK);
    ASSERT_EQ(c.exec(workload()), SQLITE_OK) << c.error();
    // Read through the connection that wrote the rows, before it closes, as the reference for the
    // other reader.
    expected = ours(c, queries());
  }
  // Closing checkpointed the WAL: the file alone is SQLCipher's format.
  ASSERT_FALSE(fs::exists(db.string() + "-wal"));
  // The workload leaves 358 items: 300 less the 42 multiples of 7, then 100 more.
  ASSERT_GE(expected[0].size(), 300u);
  // Two empty search results would compare equal and prove nothing.
  ASSERT_FALSE(expected[2].empty());

  auto sql = queries();
  sql.push_back("PRAGMA cipher_integrity_check");  // SQLCipher's own check of every page's HMAC
  auto got = theirs(db, key, sql, dir.path());
  // Stops here on a short answer, since the loop below indexes `got` by position.
  ASSERT_EQ(got.size(), sql.size());
  // Covers only the shared queries; the extra integrity check is the last entry. A mismatch prints
  // the query, not rows with thousands of hex digits.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(got[i] == expected[i]) << queries()[i];
  EXPECT_TRUE(got.back().empty()) << "cipher_integrity_check found damaged pages";
}

// The same comparison in the other direction, followed by a round trip: our changes to a file that
// SQLCipher made are read back by SQLCipher.
TEST_F(SqlCipherInterop, WeReadEveryRowSqlCipherWroteAndItReadsOurChanges) {
  fs::path db = dir.path() / "theirs.db";
  gornbrim::testing::write_file(dir.path() / "workload.sql", "PRAGMA journal_mode = WAL;" + workload());
  ToolRun made = run_sqlcipher({"exec", db.string(), hex_of(key), (dir.path() / "workload.sql").string()},
                               dir.path() / "node.log");
  ASSERT_EQ(made.status, 0) << "SQLCipher failed; see " << dir.path() / "node.log";
  auto expected = theirs(db, key, queries(), dir.path());
  ASSERT_EQ(expected.size(), queries().size());
  ASSERT_GE(expected[0].size(), 300u);

  // Chosen to show each change made below: of the items past 395 only 399, 400 and the new 401 are
  // left, and the new note 1000 matches 'ours'.
  const std::vector<std::string> changed = {
      "SELECT id, name, hex(data) FROM items WHERE id > 395 ORDER BY id",
      "SELECT rowid, title FROM notes WHERE notes MATCH 'ours OR song' ORDER BY rowid",
      "PRAGMA integrity_check",
  };
  std::vector<Rows> after;
  {
    Connection c(db, cipher_vfs());
    ASSERT_EQ(c.key(key), SQLITE_OK);
    auto got = ours(c, queries());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(got[i] == expected[i]) << queries()[i];
    // VACUUM cannot run inside a transaction, so it follows COMMIT. It rebuilds the database, so
    // the pages SQLCipher reads next were written by this codec, not left over from its own run.
    ASSERT_EQ(c.exec("BEGIN; INSERT INTO items(id, name, data) VALUES (401, 'ours', zeroblob(9000));"
                     "DELETE FROM items WHERE id BETWEEN 396 AND 398;"
                     "INSERT INTO notes(rowid, title, body) VALUES (1000, 'ours', 'written by our codec');"
                     "DELETE FROM notes WHERE rowid < 20; COMMIT; VACUUM;"),
              SQLITE_OK)
        << c.error();
    // Taken before the block closes the connection; SQLCipher opens the file only after that.
    after = ours(c, changed);
  }
  auto sql = changed;
  sql.push_back("PRAGMA cipher_integrity_check");
  auto got = theirs(db, key, sql, dir.path());
  ASSERT_EQ(got.size(), sql.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(got[i] == after[i]) << changed[i];
  EXPECT_TRUE(got.back().empty()) << "cipher_integrity_check found damaged pages";
}

// The log's frames in order: where each starts and whether it commits a transaction.
struct LogFrame {
  // Offset of the frame's 24-byte header; its page starts at `at` + 24.
  std::size_t at;
  bool commit;
};
constexpr std::size_t log_header = 32;
constexpr std::size_t log_frame = 24 + page_size;

// Reads the big-endian fields of the log. The caller must leave four bytes from `at` on. Each byte
// is widened first, as shifting a high byte left by 24 would overflow an int.
std::uint32_t be32(const Bytes &b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

std::vector<LogFrame> frames_of(const Bytes &wal) {
  std::vector<LogFrame> frames;
  // Goes by position alone, without looking at salts or sums, so it fits a log that has not been
  // restarted. An incomplete frame at the end is left out.
  for (std::size_t at = log_header; at + log_frame <= wal.size(); at += log_frame) {
    // Bytes 4 to 7 hold the database's size in pages on a commit frame and zero on the others.
    frames.push_back({at, be32(wal, at + 4) != 0});
  }
  return frames;
}

// Sets every frame's sum from `from` on as a writer would: SQLite's checksum over the stored
// bytes, little-endian words (the log's magic says so on this machine), chained from the frame
// before.
void chain_sums(Bytes &wal, const std::vector<LogFrame> &frames, std::size_t from) {
  // A failed ASSERT only returns from this helper, so the caller wraps the call to stop as well.
  ASSERT_EQ(be32(wal, 0), 0x377f0682u);
  // Little-endian, unlike be32: the sums are taken over little-endian words but stored big-endian.
  auto word = [&](std::size_t at) {
    return std::uint32_t{wal[at]} | std::uint32_t{wal[at + 1]} << 8 | std::uint32_t{wal[at + 2]} << 16 |
           std::uint32_t{wal[at + 3]} << 24;
  };
  // The chain starts from the sums in the log's own header, at byte 24, or from those in the
  // previous frame's header, at its byte 16.
  std::size_t before = from == 0 ? 24 : frames[from - 1].at + 16;
  std::uint32_t s1 = be32(wal, before);
  std::uint32_t s2 = be32(wal, before + 4);
  for (std::size_t i = from; i < frames.size(); ++i) {
    const std::size_t at = frames[i].at;
    // Two passes for each frame: the first 8 bytes of its header, then its page. The salts and the
    // sums themselves are left out. Zero merely marks the second pass; no frame starts there, as
    // the first is at 32.
    for (std::size_t p : {at, std::size_t{0}}) {
      const std::size_t begin = p == at ? at : at + 24;
      const std::size_t end = p == at ? at + 8 : at + log_frame;
      for (std::size_t w = begin; w < end; w += 8) {
        // The order matters: s2 takes in the s1 just updated. Both wrap modulo 2^32, which
        // unsigned arithmetic guarantees.
        s1 += word(w) + s2;
        s2 += word(w + 4) + s1;
      }
    }
    // Stored before the next frame is reached, though the chain itself runs on in s1 and s2.
    for (int k = 0; k < 4; ++k) {
      wal[at + 16 + k] = static_cast<std::uint8_t>(s1 >> (24 - 8 * k));
      wal[at + 20 + k] = static_cast<std::uint8_t>(s2 >> (24 - 8 * k));
    }
  }
}

TEST_F(SqlCipherInterop, AByteFlippedInALogFrameEndsTheLogThereForBothReaders) {
  fs::path db = dir.path() / "a.db";
  {
    Connection c(db, cipher_vfs());
    ASSERT_EQ(c.key(key), SQLITE_OK);
    ASSERT_EQ(c.exec("PRAGMA journal_mode = WAL; CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
  }
  // Forty commits of one row each, left in a hot log by a process that never closes.
  ASSERT_EQ(gornbrim::testing::run_in_child([&] {
              // Deleting it would close the connection, which checkpoints the log and removes it,
              // leaving nothing to damage.
              auto *c = new Connection(db, cipher_vfs());  // never closed
              if (c->key(key) != SQLITE_OK) return false;
              for (int i = 1; i <= 40; ++i) {
                if (c->exec("INSERT INTO t(v) VALUES ('row " + std::to_string(i) + "')") != SQLITE_OK) return false;
              }
              return true;
            }),
            0);
  // Read once and kept unchanged; each case below damages its own copy.
  const Bytes wal = gornbrim::testing::read_file(db.string() + "-wal");
  const std::vector<LogFrame> frames = frames_of(wal);
  // The frame that commits row 20: every transaction before it stays, none from it on.
  std::size_t tampered = 0;
  // Counts commit frames only, as && skips the increment for the others. The table was created and
  // checkpointed earlier, so commit 20 is the one that inserted row 20.
  int commits = 0;
  while (tampered < frames.size() && !(frames[tampered].commit && ++commits == 20)) ++tampered;
  ASSERT_LT(tampered, frames.size());
  // Rows 1 to 19 remain, so count(*) and max(id) are both 19.
  const std::string before = "19";

  struct Case {
    const char *what;
    bool sums_hold;  // the sums were set again over the flipped byte: only the page's HMAC tells
  };
  for (const Case &c : {Case{"flipped", false}, Case{"flipped, sums set again", true}}) {
    SCOPED_TRACE(c.what);
    const fs::path copy = dir.path() / (c.sums_hold ? "forged" : "flipped");
    fs::create_directory(copy);
    // Only the database and its log are copied, not the shared index, so whoever opens the copy
    // has to rebuild that from the log.
    fs::copy_file(db, copy / "a.db");
    Bytes changed = wal;
    // Skips the 24-byte frame header and flips one bit at byte 100 of the encrypted page.
    changed[frames[tampered].at + 24 + 100] ^= 0x10;
    if (c.sums_hold) {
      // Later sums build on this one, so the chain is set again from the damaged frame to the end.
      // Otherwise the sums would still break and end the log without the HMAC being needed.
      ASSERT_NO_FATAL_FAILURE(chain_sums(changed, frames, tampered));
    }
    gornbrim::testing::write_file(copy.string() + "/a.db-wal", changed);
    const std::vector<std::string> sql = {"SELECT count(*), max(id) FROM t", "PRAGMA integrity_check"};
    if (!c.sums_hold) {
      // The real SQLCipher first, from its own copy: each reader recovers the log itself.
      fs::create_directory(copy / "theirs");
      fs::copy_file(copy / "a.db", copy / "theirs" / "a.db");
      fs::copy_file(copy / "a.db-wal", copy / "theirs" / "a.db-wal");
      auto got = theirs(copy / "theirs" / "a.db", key, sql, copy / "theirs");
      ASSERT_EQ(got.size(), sql.size());
      EXPECT_EQ(got[0], (Rows{{before, before}}));
      EXPECT_EQ(got[1], Rows{{"ok"}});
    }
    // Opened after SQLCipher's copy was made, because recovery and the closing checkpoint change
    // the files.
    Connection ours_now(copy / "a.db", cipher_vfs());
    ASSERT_EQ(ours_now.key(key), SQLITE_OK);
    auto got = ours(ours_now, sql);
    // The same result is expected in both cases, whether the broken sum or the page's HMAC gives
    // the damage away.
    EXPECT_EQ(got[0], (Rows{{before, before}}));
    EXPECT_EQ(got[1], Rows{{"ok"}});
  }
}

}  // namespace
}  // namespace gornbrim::cipher
