// One sync request's round trip through the core library, without HTTP: the engine's pull posted
// as a stream item, the answer handed back with sync_reply, the engine taking the page (empty,
// so only its cursor is stored) and posting its next pull. The store is signed in to a vault
// that no server holds; the page says more follows, so the sync keeps asking.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/task_store_shape.h"
#include "bridge_core/functions.h"
#include "core/storage/sync_support.h"
#include "core/sync/protocol/api.h"
#include "tests/support/bridge_harness.h"

namespace {

using namespace gornbrim;
using namespace gornbrim::bench;
using gornbrim::testing::CoreLibrary;
using gornbrim::testing::Stream;
namespace fn = gornbrim::bridge::fn;

CoreLibrary &core() { return CoreLibrary::shipped(); }

template <typename Reply>
void must_reply(const Reply &reply, const char *what) {
  if (!reply.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, reply.describe().c_str());
    std::abort();
  }
}

// A signed-in store, opened by the core.
void open_signed_in() {
  const std::filesystem::path path = folder() / "sync-driver.db";
  {
    Store store = open_store(path);
    VaultRow row;
    row.server_url = "http://127.0.0.1:9";
    row.email = "bench@example.com";
    row.vault_id.fill(1);
    row.device_id.fill(2);
    std::ranges::fill(row.master_key.bytes(), 3);
    std::ranges::fill(row.device_key.bytes(), 4);
    row.access_token = sync_support::secret_text("access");
    row.refresh_token = sync_support::secret_text("refresh");
    must(store::save_vault(store, row, 1), "sign in");
  }
  must_reply(
      core().call<fn::open_store>(
          {.path = path.string(), .key = bridge::SecretBytes(std::vector<std::uint8_t>(32, key_fill)), .zone = "UTC"}),
      "open");
}

std::string page_after(std::uint64_t cursor) {
  return sync::api::encode(sync::api::PullResponse(sync::api::PullPage{{}, cursor + 1, true})).value();
}

void BM_SyncRequestRoundTrip(benchmark::State &state) {
  open_signed_in();
  Stream<bridge::SyncCallDto> stream = core().open_stream<fn::run_sync>();
  must_reply(stream.started, "run_sync");
  bridge::SyncCallDto call = stream.next().value();
  for (auto _ : state) {
    must_reply(core().call<fn::sync_reply>({.id = call.id, .status = 200, .body = page_after(call.cursor)}),
               "sync_reply");
    call = stream.next().value();
  }
  // A failed answer ends the sync; its done item and the end of the stream follow.
  must_reply(core().call<fn::sync_reply>({.id = call.id, .status = 500, .body = ""}), "last reply");
  benchmark::DoNotOptimize(stream.next());
  benchmark::DoNotOptimize(stream.next());
  must_reply(core().call<fn::close_store>(), "close");
}
BENCHMARK(BM_SyncRequestRoundTrip)->UseRealTime();

}  // namespace
