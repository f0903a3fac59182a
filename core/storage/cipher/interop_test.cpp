// Files move both ways between this codec and a real SQLCipher 4 (tools/sqlcipher-interop, set
// up by scripts/setup). Skipped only where npm is missing, and never under CI.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/storage/cipher/sqlcipher_tool.h"
#include "core/storage/cipher/test_db.h"
#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::cipher {
namespace {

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

std::vector<Rows> ours(Connection &c, const std::vector<std::string> &sql) {
  std::vector<Rows> results;
  for (const auto &q : sql) {
    auto r = c.query(q);
    EXPECT_EQ(r.rc, SQLITE_OK) << q << ": " << c.error();
    results.push_back(r.rows);
  }
  return results;
}

// Runs `sql` on the real SQLCipher; the same shape as ours().
std::vector<Rows> theirs(const fs::path &db, const Key &key, const std::vector<std::string> &sql, const fs::path &dir) {
  return gornbrim::testing::sqlcipher_rows(db, key, sql, dir);
}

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
    expected = ours(c, queries());
  }
  // Closing checkpointed the WAL: the file alone is SQLCipher's format.
  ASSERT_FALSE(fs::exists(db.string() + "-wal"));
  ASSERT_GE(expected[0].size(), 300u);
  ASSERT_FALSE(expected[2].empty());

  auto sql = queries();
  sql.push_back("PRAGMA cipher_integrity_check");  // SQLCipher's own check of every page's HMAC
  auto got = theirs(db, key, sql, dir.path());
  ASSERT_EQ(got.size(), sql.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(got[i] == expected[i]) << queries()[i];
  EXPECT_TRUE(got.back().empty()) << "cipher_integrity_check found damaged pages";
}

TEST_F(SqlCipherInterop, WeReadEveryRowSqlCipherWroteAndItReadsOurChanges) {
  fs::path db = dir.path() / "theirs.db";
  gornbrim::testing::write_file(dir.path() / "workload.sql", "PRAGMA journal_mode = WAL;" + workload());
  ToolRun made = run_sqlcipher({"exec", db.string(), hex_of(key), (dir.path() / "workload.sql").string()},
                               dir.path() / "node.log");
  ASSERT_EQ(made.status, 0) << "SQLCipher failed; see " << dir.path() / "node.log";
  auto expected = theirs(db, key, queries(), dir.path());
  ASSERT_EQ(expected.size(), queries().size());
  ASSERT_GE(expected[0].size(), 300u);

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
    ASSERT_EQ(c.exec("BEGIN; INSERT INTO items(id, name, data) VALUES (401, 'ours', zeroblob(9000));"
                     "DELETE FROM items WHERE id BETWEEN 396 AND 398;"
                     "INSERT INTO notes(rowid, title, body) VALUES (1000, 'ours', 'written by our codec');"
                     "DELETE FROM notes WHERE rowid < 20; COMMIT; VACUUM;"),
              SQLITE_OK)
        << c.error();
    after = ours(c, changed);
  }
  auto sql = changed;
  sql.push_back("PRAGMA cipher_integrity_check");
  auto got = theirs(db, key, sql, dir.path());
  ASSERT_EQ(got.size(), sql.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(got[i] == after[i]) << changed[i];
  EXPECT_TRUE(got.back().empty()) << "cipher_integrity_check found damaged pages";
}

}  // namespace
}  // namespace gornbrim::cipher
