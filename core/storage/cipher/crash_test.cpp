// A writer process is killed at random moments, again and again; each time the database must
// reopen intact with every transaction whose commit was reported. GB_CIPHER_CRASH_ROUNDS sets
// how many kills each journal mode gets (longer runs find rarer interleavings).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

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

std::string body_of(const std::string &txn, const std::string &part) {
  return "printf('%d-%d-%.*d', " + txn + ", " + part + ", (" + txn + " * 37 + " + part + " * 1013) % 9000, 0)";
}

// Transaction n adds 1 + n % 5 rows to log (some spanning several pages), one FTS row, and 1
// to one counter; so after it, sum(counters) = count(DISTINCT txn) = max(txn) = n.
std::string transaction(int n) {
  std::string id = std::to_string(n);
  return "BEGIN IMMEDIATE;"
         "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s WHERE x < 1 + " + id + " % 5)"
         "INSERT INTO log(txn, part, body) SELECT " + id + ", x, " + body_of(id, "x") + " FROM s;"
         "UPDATE counters SET n = n + 1 WHERE id = " + id + " % 10;"
         "INSERT INTO words(body) VALUES ('txn " + id + " words');"
         "COMMIT;";
}

// Runs in the child until it is killed; reports each commit's number on `report`.
[[noreturn]] void write_until_killed(const std::string &path, const Key &key, const std::string &journal_mode,
                                     int report) {
  for (;;) {
    // Reopening now and then puts kills into closing checkpoints too.
    Connection c(path, cipher_vfs());
    if (c.key(key) != SQLITE_OK ||
        c.exec("PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 16; PRAGMA cache_size = 16;"
               "PRAGMA journal_mode = " + journal_mode) != SQLITE_OK) {
      _exit(2);
    }
    int n = std::stoi(c.value("SELECT coalesce(max(txn), 0) FROM log")) + 1;
    for (int k = 0; k < 20; ++k, ++n) {
      if (c.exec(transaction(n)) != SQLITE_OK) _exit(3);
      if (write(report, &n, sizeof n) != sizeof n) _exit(4);
    }
  }
}

class CipherCrash : public ::testing::TestWithParam<const char *> {};

TEST_P(CipherCrash, EveryReportedCommitSurvivesSigkill) {
  const std::string journal_mode = GetParam();
  TempDir dir;
  const std::string path = (dir / "a.db").string();
  const Key key = test_key(1);
  {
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
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> delay_us(1000, 40000);
  const int rounds = knob("GB_CIPHER_CRASH_ROUNDS", 15);
  int reported = 0;  // the last commit known to be there: reported, or found after a kill
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe_fds[0]);
      write_until_killed(path, key, journal_mode, pipe_fds[1]);
    }
    close(pipe_fds[1]);
    usleep(static_cast<useconds_t>(delay_us(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    for (int n; read(pipe_fds[0], &n, sizeof n) == sizeof n;) reported = n;
    close(pipe_fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer stopped by itself, exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);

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

}  // namespace
}  // namespace gornbrim::cipher
