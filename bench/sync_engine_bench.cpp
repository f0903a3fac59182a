// The sync run over real HTTP to the protocol test server: the first push of 10,000 tasks from
// one device and their first pull into a fresh one (aim: 2,000 records a second each way on two
// cores), each as one run. Beside them, the engine's own share of that work on the same records
// (sealing with encoding, opening with decoding, the JSON of requests and pages), and the store's
// merge of the pulled pages, so a slow run shows where its time goes.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <type_traits>

#include "core/domain/codec.h"
#include "core/domain/list.h"
#include "core/domain/task.h"
#include "core/storage/store.h"
#include "core/storage/sync_support.h"
#include "core/sync/protocol/api.h"
#include "core/sync/run/engine.h"
#include "core/sync/run/seal.h"
#include "tests/support/sync_devices.h"
#include "tests/support/test_server.h"

namespace {

using namespace gornbrim;
using namespace gornbrim::testing;
using brimgorn::testing::TestServer;

constexpr int record_count = 10'000;

QCoreApplication &application() {
  static int argc = 1;
  static char name[] = "sync_engine_bench";
  static char *argv[] = {name, nullptr};
  static auto *app = new QCoreApplication(argc, argv);
  return *app;
}

template <class T, class E>
T must(std::expected<T, E> result, const char *what) {
  if (!result) {
    std::cerr << what << " failed\n";
    std::abort();
  }
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

RecordId id_from(std::mt19937_64 &random) {
  RecordId::Bytes bytes;
  for (auto &byte : bytes) byte = static_cast<std::uint8_t>(random());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return RecordId(bytes);
}

// One server, a device that queued one list and 9,999 tasks (titles of a few words, short
// notes), and, once pushed, what the server holds of them.
struct Account {
  QCoreApplication &app = application();  // before the server's thread
  TestServer server{TestServer::Options{.cap = std::chrono::minutes(30)}};
  std::optional<SyncDevice> writer;
  std::optional<SyncDevice> reader;
  std::vector<Record> records;
  std::vector<sync::api::StoredRecord> stored;

  Account() {
    writer.emplace(sign_in_device(server));
    std::mt19937_64 random(10'000);
    const RecordId list_id = id_from(random);
    must(writer->store->store().write([&](Writer &w) -> std::expected<void, StoreError> {
      List list{.id = list_id, .name = "Inbox", .sort_key = SortKey::default_key()};
      records.push_back(list.to_record(w.stamp()));
      for (int i = 1; i < record_count; ++i) {
        Task task{.id = id_from(random),
                  .list_id = list_id,
                  .title = "Task number " + std::to_string(i) + " of the long list",
                  .notes = "A few words of notes",
                  .sort_key = SortKey::default_key()};
        records.push_back(task.to_record(w.stamp()));
      }
      for (const Record &record : records) {
        if (auto put = w.put(record); !put) return put;
      }
      return {};
    }),
         "queue the records");
  }
};

Account &account() {
  static Account made;
  return made;
}

void report_rate(benchmark::State &state, std::int64_t records) {
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(records * state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FirstPushOfTenThousandTasks(benchmark::State &state) {
  Account &a = account();
  for (auto _ : state) {
    auto report = must(sync::engine::sync(**a.writer, a.writer->transport), "push");
    if (report.pushed != record_count) std::abort();
  }
  report_rate(state, record_count);
}
BENCHMARK(BM_FirstPushOfTenThousandTasks)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_FirstPullOfTenThousandTasksIntoAFreshDevice(benchmark::State &state) {
  Account &a = account();
  if (a.server.records(QUuid::fromRfc4122(QByteArray(reinterpret_cast<const char *>(a.writer->vault_id.data()), 16)))
          .size() < record_count) {
    state.SkipWithError("the push benchmark runs first");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    a.reader.emplace(sign_in_device(a.server));
    state.ResumeTiming();
    auto report = must(sync::engine::sync(**a.reader, a.reader->transport), "pull");
    if (report.pulled != record_count) std::abort();
  }
  report_rate(state, record_count);
}
BENCHMARK(BM_FirstPullOfTenThousandTasksIntoAFreshDevice)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The engine's share: what the push did to each record before it left (encoding and sealing).
void BM_EngineSealsTenThousand(benchmark::State &state) {
  Account &a = account();
  auto secrets = must(sync::VaultSecrets::load(**a.writer), "secrets");
  for (auto _ : state) {
    a.stored.clear();
    for (const Record &record : a.records) {
      auto encoded = must(codec::encode_record(record), "encode");
      auto sealed = must(sync::seal::seal_record(*secrets, record, encoded, 0), "seal");
      a.stored.push_back({sealed.record_id, sealed.list_id, sealed.key_id, 1, a.stored.size() + 1, sealed.blob});
    }
  }
  report_rate(state, record_count);
}
BENCHMARK(BM_EngineSealsTenThousand)->Unit(benchmark::kMillisecond)->UseRealTime();

// And what the pull did to each record after it came (opening, decoding, the checks).
void BM_EngineOpensTenThousand(benchmark::State &state) {
  Account &a = account();
  auto secrets = must(sync::VaultSecrets::load(**a.writer), "secrets");
  for (auto _ : state) {
    for (const auto &stored : a.stored) benchmark::DoNotOptimize(must(sync::seal::open(*secrets, stored), "open"));
  }
  report_rate(state, record_count);
}
BENCHMARK(BM_EngineOpensTenThousand)->Unit(benchmark::kMillisecond)->UseRealTime();

// The JSON of the same records: 50 push requests of 200 written, 100 pages of 100 read.
void BM_EngineJsonOfTenThousand(benchmark::State &state) {
  Account &a = account();
  std::vector<std::string> pages;
  for (std::size_t first = 0; first < a.stored.size(); first += 100) {
    sync::api::PullPage page;
    page.records.assign(a.stored.begin() + static_cast<std::ptrdiff_t>(first),
                        a.stored.begin() + static_cast<std::ptrdiff_t>(std::min(first + 100, a.stored.size())));
    page.cursor = first + 100;
    page.has_more = true;
    pages.push_back(must(sync::api::encode(sync::api::PullResponse(page)), "page"));
  }
  for (auto _ : state) {
    for (std::size_t first = 0; first < a.stored.size(); first += 200) {
      sync::api::PushRequest request;
      for (std::size_t i = first; i < std::min(first + 200, a.stored.size()); ++i) {
        const auto &s = a.stored[i];
        request.records.push_back({s.record_id, s.list_id, s.key_id, 0, s.blob});
      }
      benchmark::DoNotOptimize(must(sync::api::encode(request), "request"));
    }
    for (const std::string &page : pages) {
      benchmark::DoNotOptimize(must(sync::api::decode<sync::api::PullResponse>(page), "read"));
    }
  }
  report_rate(state, record_count);
}
BENCHMARK(BM_EngineJsonOfTenThousand)->Unit(benchmark::kMillisecond)->UseRealTime();

// The store's share of a first pull: 100 pages of 100 merged into a fresh store.
void BM_StoreMergesTenThousandInPages(benchmark::State &state) {
  Account &a = account();
  for (auto _ : state) {
    state.PauseTiming();
    SyncDevice fresh = sign_in_device(a.server);
    state.ResumeTiming();
    for (std::size_t first = 0; first < a.records.size(); first += 100) {
      std::vector<Pulled> page;
      for (std::size_t i = first; i < std::min(first + 100, a.records.size()); ++i) page.push_back({a.records[i], 1});
      must(store::apply_remote(*fresh, fresh.vault_id, page, first + 100), "merge");
    }
  }
  report_rate(state, record_count);
}
BENCHMARK(BM_StoreMergesTenThousandInPages)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
