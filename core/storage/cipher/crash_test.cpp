// A writer process is killed at random moments, again and again; each time the database must
// reopen intact with every transaction whose commit was reported. GB_CIPHER_CRASH_ROUNDS sets
// how many kills each journal mode gets (longer runs find rarer interleavings). The log a killed
// writer leaves, ours or a real SQLCipher's, must recover alike in both (GB_CIPHER_INTEROP_ROUNDS
// kills each way).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/cipher/test_db.h"
#include "core/storage/cipher/test_sqlcipher.h"
#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::cipher {
namespace {

using gornbrim::testing::cipher_vfs;
using gornbrim::testing::Connection;
using gornbrim::testing::Key;
using gornbrim::testing::knob;
using gornbrim::testing::Rows;
using gornbrim::testing::sqlcipher_missing;
using gornbrim::testing::sqlcipher_rows;
using gornbrim::testing::SqlCipherWriter;
using gornbrim::testing::TempDir;
using gornbrim::testing::test_key;
namespace fs = std::filesystem;

std::string body_of(const std::string &txn, const std::string &part) {
  return "printf('%d-%d-%.*d', " + txn + ", " + part + ", (" + txn + " * 37 + " + part + " * 1013) % 9000, 0)";
}

// Transaction n adds 1 + n % 5 rows to log (some spanning several pages), one FTS row, and 1
// to one counter; so after it, sum(counters) = count(DISTINCT txn) = max(txn) = n. `id` is the
// number, or a placeholder a script replaces.
std::string transaction(const std::string &id) {
  return "BEGIN IMMEDIATE;"
         "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s WHERE x < 1 + " + id + " % 5)"
         "INSERT INTO log(txn, part, body) SELECT " + id + ", x, " + body_of(id, "x") + " FROM s;"
         "UPDATE counters SET n = n + 1 WHERE id = " + id + " % 10;"
         "INSERT INTO words(body) VALUES ('txn " + id + " words');"
         "COMMIT;";
}

// Small caches and frequent checkpoints: transactions spill pages to the log and rewrite them,
// and the log restarts often.
const std::string writer_settings =
    "PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 16; PRAGMA cache_size = 16; PRAGMA journal_mode = ";

// Runs in the child until it is killed; reports each commit's number on `report`.
[[noreturn]] void write_until_killed(const std::string &path, const Key &key, const std::string &journal_mode,
                                     int report) {
  for (;;) {
    // Reopening now and then puts kills into closing checkpoints too.
    Connection c(path, cipher_vfs());
    if (c.key(key) != SQLITE_OK || c.exec(writer_settings + journal_mode) != SQLITE_OK) {
      _exit(2);
    }
    int n = std::stoi(c.value("SELECT coalesce(max(txn), 0) FROM log")) + 1;
    for (int k = 0; k < 20; ++k, ++n) {
      if (c.exec(transaction(std::to_string(n))) != SQLITE_OK) _exit(3);
      if (write(report, &n, sizeof n) != sizeof n) _exit(4);
    }
  }
}

// Starts write_until_killed in a child, kills it after `delay_us` (counted from its first reported
// commit when `after_first_commit`), and takes in the last commit it reported (if any) into
// `reported`.
::testing::AssertionResult kill_writer_after(int delay_us, const std::string &path, const Key &key,
                                             const std::string &journal_mode, int &reported,
                                             bool after_first_commit = false) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return ::testing::AssertionFailure() << "no pipe";
  pid_t child = fork();
  if (child < 0) return ::testing::AssertionFailure() << "no child";
  if (child == 0) {
    close(pipe_fds[0]);
    write_until_killed(path, key, journal_mode, pipe_fds[1]);
  }
  close(pipe_fds[1]);
  if (after_first_commit) {
    // Nothing when the writer ends first: it is then reaped below, and fails.
    if (int n; read(pipe_fds[0], &n, sizeof n) == sizeof n) reported = n;
  }
  usleep(static_cast<useconds_t>(delay_us));
  kill(child, SIGKILL);
  int status = 0;
  bool reaped = waitpid(child, &status, 0) == child;
  for (int n; read(pipe_fds[0], &n, sizeof n) == sizeof n;) reported = n;
  close(pipe_fds[0]);
  if (reaped && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the writer stopped by itself, exit code "
                                       << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

void create_schema(const std::string &path, const Key &key, const std::string &journal_mode) {
  Connection c(path, cipher_vfs());
  ASSERT_EQ(c.key(key), SQLITE_OK);
  ASSERT_EQ(c.exec("PRAGMA journal_mode = " + journal_mode +
                   "; CREATE TABLE log(id INTEGER PRIMARY KEY, txn INTEGER NOT NULL, part INTEGER NOT NULL,"
                   "body TEXT NOT NULL);"
                   "CREATE INDEX log_txn ON log(txn);"
                   "CREATE TABLE counters(id INTEGER PRIMARY KEY, n INTEGER NOT NULL);"
                   "WITH RECURSIVE s(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM s WHERE x < 9)"
                   "INSERT INTO counters SELECT x, 0 FROM s;"
                   "CREATE VIRTUAL TABLE words USING fts5(body);"),
            SQLITE_OK);
}

class CipherCrash : public ::testing::TestWithParam<const char *> {};

TEST_P(CipherCrash, EveryReportedCommitSurvivesSigkill) {
  const std::string journal_mode = GetParam();
  TempDir dir;
  const std::string path = (dir / "a.db").string();
  const Key key = test_key(1);
  ASSERT_NO_FATAL_FAILURE(create_schema(path, key, journal_mode));
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> delay_us(1000, 40000);
  const int rounds = knob("GB_CIPHER_CRASH_ROUNDS", 15);
  int reported = 0;  // the last commit known to be there: reported, or found after a kill
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(kill_writer_after(delay_us(random), path, key, journal_mode, reported));

    Connection c(path, cipher_vfs());
    ASSERT_EQ(c.key(key), SQLITE_OK);
    ASSERT_EQ(c.value("PRAGMA integrity_check"), "ok");
    int last = std::stoi(c.value("SELECT coalesce(max(txn), 0) FROM log"));
    EXPECT_GE(last, reported);
    EXPECT_LE(last, reported + 1);  // a commit may land without its report
    const std::string n = std::to_string(last);
    EXPECT_EQ(c.value("SELECT count(DISTINCT txn) FROM log"), n);
    EXPECT_EQ(c.value("SELECT sum(n) FROM counters"), n);
    EXPECT_EQ(c.value("SELECT count(*) FROM words WHERE words MATCH 'words'"), n);
    EXPECT_EQ(c.value("SELECT count(*) FROM (SELECT txn FROM log GROUP BY txn HAVING count(*) != 1 + txn % 5)"), "0");
    EXPECT_EQ(c.value("SELECT count(*) FROM log WHERE body != " + body_of("txn", "part")), "0");
    if (HasFailure()) return;
    reported = last;
  }
}

INSTANTIATE_TEST_SUITE_P(JournalModes, CipherCrash, ::testing::Values("WAL", "DELETE"));

// A killed writer's log, read by a real SQLCipher 4 and by this VFS, each from its own copy of the
// database and its log (no shared index, so each recovers the log itself).
class CipherCrashInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    GB_SKIP_WITHOUT(sqlcipher_missing());
    ASSERT_NO_FATAL_FAILURE(create_schema(path.string(), key, "WAL"));
  }

  // Every row the transactions left, the counters, the search rows, the integrity check.
  static const std::vector<std::string> &state() {
    static const std::vector<std::string> queries = {
        "SELECT coalesce(max(txn), 0) FROM log",
        "SELECT txn, part, body = " + body_of("txn", "part") + " FROM log ORDER BY id",
        "SELECT id, n FROM counters ORDER BY id",
        "SELECT count(*) FROM words WHERE words MATCH 'words'",
        "PRAGMA integrity_check",
    };
    return queries;
  }

  // Both readers see the same transactions, all of them whole, and at least every one known to
  // be there (`known`: reported, or found after an earlier kill), which then moves to the last.
  void expect_both_recover_alike(int round, int &known) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path wal = path.string() + "-wal";
    const bool logged = fs::exists(wal);  // none when the kill came before the first write
    if (logged && fs::file_size(wal) > 32 + 2 * (24 + page_size)) ++logs_seen;
    std::vector<Rows> mine;
    for (const char *reader : {"ours", "theirs"}) {
      const fs::path copy = dir / (reader + std::to_string(round));
      fs::create_directory(copy);
      fs::copy_file(path, copy / "a.db");
      if (logged) fs::copy_file(wal, copy / "a.db-wal");
      if (reader == std::string_view("ours")) {
        Connection c(copy / "a.db", cipher_vfs());
        ASSERT_EQ(c.key(key), SQLITE_OK);
        for (const auto &q : state()) mine.push_back(c.query(q).rows);
        continue;
      }
      std::vector<Rows> got = sqlcipher_rows(copy / "a.db", key, state(), copy);
      ASSERT_EQ(got.size(), state().size());
      for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == mine[i]) << state()[i];
    }
    ASSERT_EQ(mine.size(), state().size());
    const int last = std::stoi(mine[0].at(0).at(0));
    EXPECT_GE(last, known);
    EXPECT_LE(last, known + 1);  // a commit may land without its report
    known = last;
    EXPECT_EQ(mine[3], Rows{{std::to_string(last)}});
    EXPECT_EQ(mine[4], Rows{{"ok"}});
    for (const auto &row : mine[1]) EXPECT_EQ(row.at(2), "1") << "a damaged row of transaction " << row.at(0);
  }

  TempDir dir;
  const fs::path path = dir / "a.db";
  const Key key = test_key(3);
  std::mt19937 random{20250611};
  int logs_seen = 0;  // rounds whose copy held at least two frames
};

TEST_F(CipherCrashInterop, SqlCipherRecoversExactlyWhatWeRecoverFromTheLogOfOurKilledWriter) {
  std::uniform_int_distribution<int> delay_us(2000, 40000);
  int known = 0;
  const int rounds = knob("GB_CIPHER_INTEROP_ROUNDS", 6);
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    // The first kill lands just after a commit, so that some log is left on any machine; the
    // writer can start slower than every later delay (under ThreadSanitizer it did).
    const bool first = round == 0;
    ASSERT_TRUE(kill_writer_after(first ? 0 : delay_us(random), path.string(), key, "WAL", known, first));
    expect_both_recover_alike(round, known);
  }
  EXPECT_GT(logs_seen, 0) << "no kill left a log to recover";
}

TEST_F(CipherCrashInterop, WeRecoverExactlyWhatSqlCipherRecoversFromTheLogOfItsKilledWriter) {
  std::uniform_int_distribution<int> delay_us(0, 30000);
  int known = 0;
  const int rounds = knob("GB_CIPHER_INTEROP_ROUNDS", 6);
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    SqlCipherWriter writer(path, key, writer_settings + "WAL", "SELECT coalesce(max(txn), 0) + 1 FROM log",
                           transaction("$n"), dir.path());
    ASSERT_TRUE(writer.started());
    ASSERT_TRUE(writer.next_commit()) << "SQLCipher committed nothing; see " << dir / "writer.log";
    usleep(static_cast<useconds_t>(delay_us(random)));
    ASSERT_TRUE(writer.kill_now()) << "the writer stopped by itself; see " << dir / "writer.log";
    known = std::max(known, writer.last_reported());
    expect_both_recover_alike(round, known);
  }
  EXPECT_GT(logs_seen, 0) << "no kill left a log to recover";
}

}  // namespace
}  // namespace gornbrim::cipher
