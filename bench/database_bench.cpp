// Opening the database and taking pooled connections: what every store operation pays before
// its own statements run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench/bench_folder.h"
#include "core/storage/db.h"

namespace {

using gornbrim::Database;
using gornbrim::DbKey;
using gornbrim::bench::folder;

DbKey key() {
  DbKey::Bytes bytes;
  bytes.fill(0x5a);
  return DbKey::from_bytes(bytes);
}

Database open() {
  auto db = Database::open(folder() / "gornbrim.db", key());
  if (!db) {
    std::fprintf(stderr, "open: %s\n", gornbrim::message(db.error()).c_str());
    std::abort();
  }
  return *db;
}

// An existing, migrated file: key check, WAL, history check, and the pool's four connections.
void BM_OpenExisting(benchmark::State &state) {
  open();
  for (auto _ : state) benchmark::DoNotOptimize(open());
}
BENCHMARK(BM_OpenExisting)->Unit(benchmark::kMillisecond);

// Take and give back one connection, with the validity check on the way out.
void BM_Conn(benchmark::State &state) {
  Database db = open();
  for (auto _ : state) benchmark::DoNotOptimize(db.conn());
}
BENCHMARK(BM_Conn)->Unit(benchmark::kMicrosecond);

// A store read at its smallest: a connection, a cached statement, one row.
void BM_ConnAndCachedRead(benchmark::State &state) {
  Database db = open();
  for (auto _ : state) {
    auto conn = db.conn();
    auto stmt = (*conn)->prepare_cached("SELECT last_hlc, device_index FROM sync_state WHERE id = 1");
    benchmark::DoNotOptimize(sqlite3_step(stmt->get()));
  }
}
BENCHMARK(BM_ConnAndCachedRead)->Unit(benchmark::kMicrosecond);

}  // namespace
