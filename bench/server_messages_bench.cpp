// Server messages: reading a pull page of 1,000 records in the 1 KiB envelope bucket, against a
// bare pass of nlohmann's SAX parser over the same text with a handler that does nothing (the
// floor any reader on that parser pays); and writing a push request of 2 MiB of text.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/sync/protocol/api.h"

using namespace gornbrim;
using namespace gornbrim::sync;
using namespace gornbrim::sync::api;

namespace {

// Builds its messages before timing starts, from records whose ids, keys and blobs follow from a
// counter, so each run works on the same data. Both read benchmarks take the same page text and
// count its length as the bytes processed, so their rates compare directly. The write benchmark
// encodes one prepared request repeatedly and counts the length really written.
constexpr std::size_t kib_bucket_envelope = 1081;

// Puts n big-endian into the last eight bytes, then sets bytes 6 and 8 to the version 4 and
// variant marks of a UUID. Byte 8 would hold n's top byte, so ids stay distinct only below 2^56.
// For n = 258, byte 14 is 1 and byte 15 is 2.
RecordId id_of(std::size_t n) {
  RecordId::Bytes bytes{};
  for (std::size_t i = 0; i < 8; ++i) bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return RecordId(bytes);
}

// No cipher runs: byte i is seed * 31 + i * 7 modulo 256, so seed 1 starts 31, 38, 45. As 7 is
// odd, the bytes pass through all 256 values before they repeat.
Blob envelope_like(std::size_t n, std::size_t seed) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
  return Blob(std::move(bytes));
}

std::string pull_page_text() {
  PullPage page{.records = {}, .cursor = 5000, .has_more = true};
  for (std::size_t i = 0; i < 1000; ++i) {
    // Every third record has no list; the two after it share one, so 4 and 5 are both in id_of(1).
    // The seqs run from 4000 to 4999, just under the page's cursor.
    page.records.push_back(StoredRecord{.record_id = id_of(i),
                                        .list_id = i % 3 == 0 ? std::nullopt : std::optional(id_of(i / 3)),
                                        .key_id = KeyId(KeyId::Bytes{static_cast<std::uint8_t>(i)}),
                                        .version = i + 1,
                                        .seq = 4000 + i,
                                        .blob = envelope_like(kib_bucket_envelope, i)});
  }
  return encode(PullResponse(std::move(page))).value();
}

// True tells the parser to go on; parse_error returns false, which sax_parse hands back as its
// failure.
struct NoOp {
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(std::int64_t) { return true; }
  bool number_unsigned(std::uint64_t) { return true; }
  bool number_float(double, const std::string &) { return true; }
  bool string(std::string &) { return true; }
  bool binary(nlohmann::json::binary_t &) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(std::string &) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }
};

void BM_DecodePullPage(benchmark::State &state) {
  const std::string text = pull_page_text();
  for (auto _ : state) {
    auto page = decode<PullResponse>(text);
    if (!page) state.SkipWithError("the page did not read");
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_DecodePullPage)->Unit(benchmark::kMillisecond);

void BM_BareSaxPassOverPullPage(benchmark::State &state) {
  const std::string text = pull_page_text();
  for (auto _ : state) {
    NoOp handler;
    bool ok = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &handler);
    if (!ok) state.SkipWithError("the page did not parse");
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_BareSaxPassOverPullPage)->Unit(benchmark::kMillisecond);

void BM_EncodePushRequest2MiB(benchmark::State &state) {
  PushRequest request;
  std::size_t text_size = 0;
  for (std::size_t i = 0; text_size < (std::size_t{2} << 20); ++i) {
    request.records.push_back(PushRecord{.record_id = id_of(i),
                                         .list_id = id_of(i / 10),
                                         .key_id = KeyId(KeyId::Bytes{static_cast<std::uint8_t>(i)}),
                                         .base_version = i,
                                         .blob = envelope_like(kib_bucket_envelope, i)});
    // An estimate, so that building the request needs no encoding; the loop ends with the first
    // record that brings the sum to 2 MiB.
    text_size += base64::encoded_size(kib_bucket_envelope) + 170;
  }
  std::size_t written = 0;
  for (auto _ : state) {
    auto text = encode(request);
    if (!text) state.SkipWithError("the request did not write");
    written = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["records"] = static_cast<double>(request.records.size());
  state.counters["text_MiB"] = static_cast<double>(written) / (1 << 20);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(written));
}
BENCHMARK(BM_EncodePushRequest2MiB)->Unit(benchmark::kMillisecond);

}  // namespace
