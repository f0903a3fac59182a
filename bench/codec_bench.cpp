// Every store write encodes a record and every query decodes the records it returns, so the
// codec sits on the path of each list the user opens.
#include <benchmark/benchmark.h>

#include "core/domain/codec.h"

using namespace gornbrim;
using namespace std::chrono_literals;

namespace {

// A task as the store writes it: the always-written fields, a timed due and two reminders.
Record typical_task() {
  const Hlc stamp{1'700'000'000'000, 3, 1};
  auto date = [](int y, unsigned m, unsigned d) {
    return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  };
  Record r{RecordId(RecordId::Bytes{0x0f, 0x8e, 0x2c, 0x4a, 0x1b, 0x2c, 0x4d, 0x5e, 0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4,
                                    0xe5, 0xf6}),
           RecordKind::Task,
           {}};
  r.set("list_id", RecordId(RecordId::Bytes{0x11, 0x22, 0x33}), stamp);
  r.set("title", std::string("Buy milk and bread for the weekend"), stamp);
  r.set("notes", std::string("Oat milk if they have it; the bakery on the corner closes at six."), stamp);
  r.set("parent_id", Null{}, stamp);
  r.set("sort_key", std::string("V"), stamp);
  r.set("starred", false, stamp);
  r.set("priority", std::int64_t{2}, stamp);
  r.set("due", Due{DueDateTime{{date(2024, 5, 1), 9h + 30min}, "Europe/Berlin"}}, stamp);
  r.set("reminders", Offsets{0, -60}, stamp);
  r.set("rrule", Null{}, stamp);
  r.set("completed_at", Null{}, stamp);
  r.set("completed_until", Null{}, stamp);
  r.set("deleted", false, stamp);
  return r;
}

void BM_EncodeTask(benchmark::State &state) {
  const Record task = typical_task();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto doc = codec::encode_record(task);
    bytes = doc->size();
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["document_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeTask);

void BM_DecodeTask(benchmark::State &state) {
  const auto doc = codec::encode_record(typical_task()).value();
  for (auto _ : state) {
    auto record = codec::decode_record(doc);
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_DecodeTask);

// The sync path reads pulled records through decode_any.
void BM_DecodeAnyTask(benchmark::State &state) {
  const auto doc = codec::encode_record(typical_task()).value();
  for (auto _ : state) {
    auto record = codec::decode_any(doc);
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_DecodeAnyTask);

}  // namespace
