// Files move both ways between this codec and a real SQLCipher 4 (tools/sqlcipher-interop, set
// up by scripts/setup). Skipped only where npm is missing, and never under CI.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/cipher/test_db.h"
#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

extern char **environ;

namespace gornbrim::cipher {
namespace {

using gornbrim::testing::cipher_vfs;
using gornbrim::testing::Connection;
using gornbrim::testing::Key;
using gornbrim::testing::key_text;
using gornbrim::testing::on_path;
using gornbrim::testing::Rows;
using gornbrim::testing::source_path;
using gornbrim::testing::TempDir;
using gornbrim::testing::test_key;
namespace fs = std::filesystem;

// Why the real SQLCipher cannot run here, or nothing when it can.
std::optional<std::string> sqlcipher_missing() {
  if (fs::exists(source_path("tools/sqlcipher-interop/node_modules/@signalapp/sqlcipher/package.json")) &&
      on_path("node")) {
    return std::nullopt;
  }
  if (on_path("npm")) return "npm is installed but the SQLCipher package is not: run scripts/setup";
  return "npm is not installed, so the real SQLCipher 4 used as the oracle is missing";
}

struct Outcome {
  int status = -1;
  std::string out;
};

// Runs `node sqlcipher.mjs <args>`; its error output goes to `log`.
Outcome sqlcipher(const std::vector<std::string> &args, const fs::path &log) {
  std::vector<std::string> argv = {"node", source_path("tools/sqlcipher-interop/sqlcipher.mjs").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char *> raw;
  for (auto &a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "node", &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  Outcome outcome;
  char buffer[65536];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) outcome.out.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  if (rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  return outcome;
}

std::string hex_of(const Key &key) {
  std::string text = key_text(key);
  return text.substr(2, text.size() - 3);
}

void write_text(const fs::path &path, const std::string &text) {
  gornbrim::testing::write_file(path, gornbrim::testing::Bytes(text.begin(), text.end()));
}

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

// Runs `sql` on the real SQLCipher; the same shape as ours(), NULL as "NULL".
std::vector<Rows> theirs(const fs::path &db, const Key &key, const std::vector<std::string> &sql,
                         const fs::path &dir) {
  write_text(dir / "queries.json", nlohmann::json(sql).dump());
  Outcome run = sqlcipher({"query", db.string(), hex_of(key), (dir / "queries.json").string()}, dir / "node.log");
  EXPECT_EQ(run.status, 0) << "SQLCipher failed; see " << dir / "node.log";
  std::vector<Rows> results;
  if (run.status != 0) return results;
  for (const auto &query : nlohmann::json::parse(run.out)) {
    Rows rows;
    for (const auto &row : query) {
      std::vector<std::string> values;
      for (const auto &v : row) values.push_back(v.is_null() ? "NULL" : v.get<std::string>());
      rows.push_back(std::move(values));
    }
    results.push_back(std::move(rows));
  }
  return results;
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
  write_text(dir.path() / "workload.sql", "PRAGMA journal_mode = WAL;" + workload());
  Outcome made = sqlcipher({"exec", db.string(), hex_of(key), (dir.path() / "workload.sql").string()},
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
