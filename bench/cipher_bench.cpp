// The same SQL workloads on plain SQLite and on the encrypted VFS, then the ratio of each pair.
// The page cache is kept far smaller than the data, so reads reach the file and pay for
// decryption; with the store's 8 MiB cache most reads never leave memory.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "bench/bench_folder.h"
#include "core/storage/cipher/vfs.h"

namespace {

namespace fs = std::filesystem;
// Picks the VFS and the prefix of the database file's name; apart from the key, both modes run the
// same statements.
enum class Mode { Plain, Cipher };
// Also the highest id in the filled table, which the random lookups rely on.
constexpr int rows = 20000;
constexpr const char *key_pragma = "PRAGMA key = \"x'2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe'\"";

// Takes results of both exec and step, so a row or a finished statement counts as success. Without
// a connection the message comes from the code alone.
void must(int rc, sqlite3 *db, const char *what) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
    std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    std::abort();
  }
}

void exec(sqlite3 *db, const std::string &sql) { must(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str()); }

using gornbrim::bench::folder;

// The prefix keeps the two modes in separate files. A file lasts as long as the folder, so a later
// call with the same name finds the earlier data.
sqlite3 *open(Mode mode, const char *name) {
  if (mode == Mode::Cipher && !gornbrim::cipher::register_vfs()) std::abort();
  fs::path path = folder() / ((mode == Mode::Cipher ? std::string("cipher-") : std::string("plain-")) + name);
  sqlite3 *db = nullptr;
  must(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                       mode == Mode::Cipher ? gornbrim::cipher::vfs_name : "unix"),
       db, "open");
  // The key has to come before the first statement that touches the file, and setting the journal
  // mode already does.
  if (mode == Mode::Cipher) exec(db, key_pragma);
  // In WAL mode with NORMAL, a commit is not synced to disk by itself, so the insert times are not
  // mostly waiting for the disk.
  exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
  return db;
}

// A table of `rows` rows of about 200 bytes and an FTS5 index of the same text, made once.
sqlite3 *open_filled(Mode mode) {
  sqlite3 *db = open(mode, "read.db");
  exec(db, "CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, body TEXT NOT NULL);"
           "CREATE VIRTUAL TABLE IF NOT EXISTS docs USING fts5(body);");
  sqlite3_stmt *count = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &count, nullptr);
  sqlite3_step(count);
  // The benchmark library may call a function several times while it settles the iteration count;
  // only the first call in each mode pays for the fill.
  bool empty = sqlite3_column_int(count, 0) == 0;
  sqlite3_finalize(count);
  if (empty) {
    // The recursive query counts from 1 to `rows`. Row 5, for example, becomes "task 5 call the
    // river office" followed by 150 z's. The closing checkpoint moves everything from the WAL into
    // the database file, so later reads go there.
    exec(db, "BEGIN; WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s WHERE x < " + std::to_string(rows) +
                 ") INSERT INTO t SELECT x, printf('task %d %s %.*c', x, CASE x % 5 WHEN 0 THEN 'call the river office' "
                 "WHEN 1 THEN 'buy milk and bread' ELSE 'plan the week ahead' END, 150, 'z') FROM s;"
                 "INSERT INTO docs(rowid, body) SELECT id, body FROM t; COMMIT; PRAGMA wal_checkpoint(TRUNCATE);");
  }
  // A positive size counts pages, not bytes. The setting belongs to the connection, so it is
  // repeated on every open, after any fill.
  exec(db, "PRAGMA cache_size = 64");
  return db;
}

// One iteration is a transaction of 100 rows, and the item count turns that into rows per second.
// The table keeps growing from call to call.
void BM_InsertTransactions(benchmark::State &state, Mode mode) {
  sqlite3 *db = open(mode, "insert.db");
  exec(db, "CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, body TEXT NOT NULL)");
  sqlite3_stmt *insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t(body) VALUES (?)", -1, &insert, nullptr);
  const std::string body(180, 'x');
  for (auto _ : state) {
    exec(db, "BEGIN");
    for (int i = 0; i < 100; ++i) {
      // SQLITE_STATIC spares SQLite a copy; `body` must therefore outlive the statement's use of
      // it.
      sqlite3_bind_text(insert, 1, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
      must(sqlite3_step(insert), db, "insert");
      // Without the reset, the next bind on this statement would be refused.
      sqlite3_reset(insert);
    }
    exec(db, "COMMIT");
  }
  state.SetItemsProcessed(state.iterations() * 100);
  // Statements go before the connection: sqlite3_close refuses to close while one is still open.
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

void BM_PointReads(benchmark::State &state, Mode mode) {
  sqlite3 *db = open_filled(mode);
  sqlite3_stmt *read = nullptr;
  sqlite3_prepare_v2(db, "SELECT body FROM t WHERE id = ?", -1, &read, nullptr);
  // The fixed seed gives both modes the same sequence of ids. The remainder is 0 to 19,999, so
  // adding one hits exactly the ids 1 to 20,000.
  std::mt19937 random(1);
  for (auto _ : state) {
    sqlite3_bind_int(read, 1, static_cast<int>(random() % rows) + 1);
    must(sqlite3_step(read), db, "read");
    benchmark::DoNotOptimize(sqlite3_column_bytes(read, 0));
    sqlite3_reset(read);
  }
  sqlite3_finalize(read);
  sqlite3_close(db);
}

// For queries that give a single aggregate row: the first step does all the work, and the reset
// makes the next iteration compute it afresh.
void run_query(benchmark::State &state, Mode mode, const char *sql) {
  sqlite3 *db = open_filled(mode);
  sqlite3_stmt *stmt = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  for (auto _ : state) {
    must(sqlite3_step(stmt), db, sql);
    benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 0));
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

void BM_FullScan(benchmark::State &state, Mode mode) {
  // Summing the lengths makes the scan read the bodies, which a bare count would not need.
  run_query(state, mode, "SELECT count(*), sum(length(body)) FROM t");
}

// A different term each time (every row has its own number), so the index pages come from the file.
void BM_Fts5Query(benchmark::State &state, Mode mode) {
  sqlite3 *db = open_filled(mode);
  sqlite3_stmt *stmt = nullptr;
  // The concatenation binds tighter than MATCH, so a bound 123 searches for "123 AND task". Every
  // row holds "task" but only row 123 holds that number, so the count is 1.
  sqlite3_prepare_v2(db, "SELECT count(*) FROM docs WHERE docs MATCH ? || ' AND task'", -1, &stmt, nullptr);
  std::mt19937 random(1);
  for (auto _ : state) {
    sqlite3_bind_int(stmt, 1, static_cast<int>(random() % rows) + 1);
    must(sqlite3_step(stmt), db, "match");
    benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 0));
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// The second argument becomes the part of the name after the slash, as in "BM_PointReads/cipher",
// by which RatioReporter pairs the runs.
BENCHMARK_CAPTURE(BM_InsertTransactions, plain, Mode::Plain);
BENCHMARK_CAPTURE(BM_InsertTransactions, cipher, Mode::Cipher);
BENCHMARK_CAPTURE(BM_PointReads, plain, Mode::Plain);
BENCHMARK_CAPTURE(BM_PointReads, cipher, Mode::Cipher);
BENCHMARK_CAPTURE(BM_FullScan, plain, Mode::Plain);
BENCHMARK_CAPTURE(BM_FullScan, cipher, Mode::Cipher);
BENCHMARK_CAPTURE(BM_Fts5Query, plain, Mode::Plain);
BENCHMARK_CAPTURE(BM_Fts5Query, cipher, Mode::Cipher);

// Prints the usual table, then cipher time over plain time for each workload.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      std::string name = run.benchmark_name();
      auto slash = name.find('/');
      // Aggregates such as a mean are left out, so they can't overwrite a measured time. With
      // repetitions, the last run stays.
      if (slash == std::string::npos || run.run_type != Run::RT_Iteration) continue;
      (name.substr(slash + 1) == "cipher" ? _times[name.substr(0, slash)].second : _times[name.substr(0, slash)].first) =
          run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-24s %s\n", "workload", "encrypted / plain");
    for (const auto &[name, pair] : _times) {
      // A workload run in only one mode, for instance through a filter, has 0 for the other and
      // gets no line. Times of 200 and 250 print 1.25x.
      if (pair.first > 0 && pair.second > 0) std::printf("%-24s %.2fx\n", name.c_str(), pair.second / pair.first);
    }
  }

 private:
  std::map<std::string, std::pair<double, double>> _times;  // plain, cipher
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already taken out the library's own flags, so whatever remains is a mistake on
  // the command line.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
