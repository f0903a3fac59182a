// What a sync asks of the store, on the stores of task_store_shape.h: merging a pulled page of
// 200 tasks into 10,000 (aim: under 100 ms), taking 200 records from a queue of 100,000 (under
// 10 ms), signing in over 100,000 records (under 1 s), and folding default lists among 1,000
// lists of which 50 were merged (under 200 ms).
#include <benchmark/benchmark.h>

#include "bench/task_store_shape.h"
#include "core/storage/join.h"
#include "core/storage/sync_support.h"
#include "core/storage/tasks.h"

namespace {

using namespace gornbrim;
using namespace gornbrim::bench;

const VaultId vault = [] {
  VaultId id;
  id.fill(0x5A);
  return id;
}();

VaultRow session() {
  VaultRow row;
  row.server_url = "https://sync.example";
  row.email = "bench@example.com";
  row.vault_id = vault;
  row.device_id.fill(1);
  row.access_token = sync_support::secret_text("access");
  row.refresh_token = sync_support::secret_text("refresh");
  return row;
}

void run(Store &store, const char *sql) {
  must(store.read([&](Connection &conn) -> std::expected<void, StoreError> {
    if (auto done = sql::execute(conn, sql); !done) return std::unexpected(StoreError::sqlite(done.error()));
    return {};
  }),
       sql);
}

// Each round pulls the same 200 tasks again, each with a newer title and version, as another
// device's edits arrive.
void BM_ApplyRemotePage(benchmark::State &state) {
  Built &b = built(10'000);
  static bool signed_in = false;
  if (!signed_in) must(store::save_vault(*b.store, session(), 1), "sign in");
  signed_in = true;
  std::vector<Pulled> page;
  for (const RecordId &id : b.any) {
    if (page.size() == 200) break;
    page.push_back(
        {must(b.store->read([&](Connection &conn) { return store::load(conn, id, RecordKind::Task); }), "load"), 0});
  }
  static std::uint64_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++round;
    Hlc stamp{.ms = 1'800'000'000'000 + round, .counter = 0, .node = 9};
    for (Pulled &p : page) {
      p.record.set("title", "Pulled " + std::to_string(round), stamp);
      p.version = round;
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(must(store::apply_remote(*b.store, vault, page, round), "apply"));
  }
}
BENCHMARK(BM_ApplyRemotePage)->Unit(benchmark::kMillisecond);

void BM_PendingPushesFromALongQueue(benchmark::State &state) {
  Built &b = built(100'000);
  if (must(b.store->outbox_len(), "queue") < 100'000) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(must(store::pending_pushes(*b.store, 200), "pending"));
}
BENCHMARK(BM_PendingPushesFromALongQueue)->Unit(benchmark::kMillisecond);

// A sign-in to the vault the data was kept from: every record queued anew.
void BM_SaveVaultOverManyRecords(benchmark::State &state) {
  Built &b = built(100'000);
  for (auto _ : state) {
    state.PauseTiming();
    must(store::forget_vault(*b.store, false), "sign out");
    run(*b.store, "DELETE FROM outbox");
    state.ResumeTiming();
    must(store::save_vault(*b.store, session(), 1), "sign in");
  }
}
BENCHMARK(BM_SaveVaultOverManyRecords)->Unit(benchmark::kMillisecond)->Iterations(5);

// 1,000 lists, 50 of them merged into others earlier, each with two live tasks that arrived
// after the merge; two untouched personal lists to fold.
Store &fold_store() {
  static std::unique_ptr<Store> store;
  if (store) return *store;
  store = std::make_unique<Store>(open_store(folder() / "fold.db"));
  std::mt19937_64 random(1000);
  auto id = [&] { return random_id(random); };
  auto keys = SortKey::evenly_spaced(1000);
  std::vector<RecordId> lists;
  for (int i = 0; i < 1000; ++i) lists.push_back(id());
  must(store->write([&](Writer &w) -> std::expected<void, StoreError> {
    for (int i = 0; i < 1000; ++i) {
      List list{.id = lists[i], .name = "List " + std::to_string(i), .sort_key = keys[i]};
      Record record = list.to_record(w.stamp());
      if (i < 50) {
        record.set("deleted", true, w.stamp());
        record.set("merged_into", lists[static_cast<std::size_t>(100 + i)], w.stamp());
      }
      if (auto put = w.put(record); !put) return put;
      for (int t = 0; i < 50 && t < 2; ++t) {
        Task task{.id = id(), .list_id = lists[i], .title = "Task", .sort_key = SortKey::default_key()};
        if (auto put = w.put(task.to_record(w.stamp())); !put) return put;
      }
    }
    return {};
  }),
       "build");
  for (int i = 0; i < 2; ++i)
    must(store::create_default_list(*store, "Personal", default_list::Kind::Personal), "default");
  return *store;
}

void BM_FoldDuplicateDefaults(benchmark::State &state) {
  Store &store = fold_store();
  for (auto _ : state) benchmark::DoNotOptimize(must(store::fold_duplicate_defaults(store), "fold"));
}
BENCHMARK(BM_FoldDuplicateDefaults)->Unit(benchmark::kMillisecond);

}  // namespace
