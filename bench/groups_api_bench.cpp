// list_groups through the core library, as the groups service asks it, uncached, on every sync:
// a signed-in device in 10 groups of six members, each log 1,000 entries long, a fifth of them
// bills of the six people, the rest the debtors' answers and greetings. Aim: under 100 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bridge_store.h"
#include "core/domain/group_event.h"
#include "core/groups/engine.h"
#include "core/storage/group_tables.h"
#include "core/storage/sync_support.h"

namespace {

using namespace gornbrim;
using namespace gornbrim::bench;

// groups_store writes one bill and four answers per five entries, so entries_per_group has to be a
// multiple of five: 1,000 entries hold 200 bills, 2,000 over the ten groups. Devices 1 to 4
// answer, so people can't fall below five.
constexpr int group_count = 10, entries_per_group = 1'000, people = 6;

// An error ends the process with its message, so a half-built store is never timed. The value is
// moved out, which lets move-only types through.
template <class T>
T must_group(std::expected<T, groups::GroupError> value, const char *what) {
  if (!value) {
    std::fprintf(stderr, "%s: %s\n", what, std::string(groups::message(value.error())).c_str());
    std::abort();
  }
  return std::move(*value);
}

void must_group(std::expected<void, groups::GroupError> done, const char *what) {
  if (!done) {
    std::fprintf(stderr, "%s: %s\n", what, std::string(groups::message(done.error())).c_str());
    std::abort();
  }
}

mls::ByteView text_bytes(const std::string &text) {
  return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

std::string written(const GroupEvent &event) {
  auto text = group_event::write(event);
  if (!text) std::abort();
  return *text;
}

// Paid by this device, shared by the six people item by item, each other person owing a part.
GroupEvent::Bill bill(int n, const std::vector<std::string> &devices) {
  // The amounts agree: eight items of 60,000 make 480,000, an equal part for six people is 80,000,
  // and that is the debt of each of the five others. Changing the item count, the price or people
  // means changing the debt too.
  SplitBody body;
  for (int p = 0; p < people; ++p) body.people.push_back({.name = "Bạn " + std::to_string(p), .me = p == 0});
  for (int i = 0; i < 8; ++i) {
    Item item{.name = "Món " + std::to_string(i), .qty = 1, .amount = 60'000, .shares = {}};
    for (std::uint8_t p = 0; p < people; ++p) item.shares.push_back({p, 1});
    body.items.push_back(std::move(item));
  }
  for (std::uint8_t p = 1; p < people; ++p)
    body.debts.push_back({.person = p, .amount = 80'000, .adjusted = false, .task_id = {}});
  return {
      .id = "bill-" + std::to_string(n),
      .title = "Bữa tối " + std::to_string(n),
      .date = Date{std::chrono::year{2026}, std::chrono::December, std::chrono::day{static_cast<unsigned>(1 + n % 28)}},
      .devices = devices,
      .body = std::move(body)};
}

// The store file, built once: the vault, the engine holding every group, the logs.
const std::filesystem::path &groups_store() {
  // Built on the first call; later calls return the same path, since the benchmark library can
  // enter the function several times for one result. The store is local to the lambda, so it is
  // destroyed before the core opens the file.
  static const std::filesystem::path path = [] {
    std::filesystem::path file = folder() / "groups.db";
    Store store = open_store(file);
    VaultRow row;
    row.server_url = "https://sync.example";
    row.email = "me@example.com";
    row.vault_id.fill(1);
    row.device_id.fill(0x65);
    for (auto &b : row.master_key.bytes()) b = 2;
    for (auto &b : row.device_key.bytes()) b = 3;
    row.access_token = sync_support::secret_text("access");
    row.refresh_token = sync_support::secret_text("refresh");
    must(store::save_vault(store, row, 1), "vault");

    // The engine is named after the vault's device_id, and the bills below are logged under the
    // same text, so vault, engine and log agree on which device is this one.
    std::vector<std::string> devices{RecordId(row.device_id).fmt()};
    groups::Engine me = must_group(groups::Engine::create(devices[0]), "engine");
    std::vector<groups::Engine> others;
    for (int p = 1; p < people; ++p) {
      devices.push_back(fmt::format("{:08x}-0000-4000-8000-{:012x}", p, p));
      others.push_back(must_group(groups::Engine::create(devices.back()), "peer"));
    }
    for (int g = 0; g < group_count; ++g) {
      const std::string id = fmt::format("{:08x}-1111-4000-8000-000000000000", g);
      must_group(me.create_group(text_bytes(id)), "create");
      std::vector<mls::Bytes> packages;
      std::vector<groups::Member> members;
      // Package i and member i have to come from the same peer, so both are pushed in one turn.
      // Each group takes new packages, as MLS means a KeyPackage for a single use.
      for (groups::Engine &o : others) {
        packages.push_back(must_group(o.key_packages(1), "package").at(0));
        members.push_back({o.device(), o.identity_key()});
      }
      (void)must_group(me.add_members(text_bytes(id), packages, members), "add");
      must_group(me.merge_pending(text_bytes(id)), "merge");
      must(store.write([&](Writer &w) -> std::expected<void, StoreError> {
        if (auto added = store::add_local_group(w, id); !added) return added;
        // Each turn fills five consecutive numbers: n = 0 gives 1 to 5, n = 995 gives 996 to
        // 1,000, so a log has neither gaps nor duplicates.
        for (int n = 0; n < entries_per_group; n += 5) {
          const std::string bill_id = "bill-" + std::to_string(n);
          const std::int64_t seq = n + 1;
          if (auto put =
                  store::add_group_message(w, id, seq, devices[0], written(GroupEvent{.kind = bill(n, devices)}));
              !put)
            return put;
          for (int k = 1; k <= 4; ++k) {
            const std::string &from = devices[static_cast<std::size_t>(k)];
            // n is a multiple of five, so greetings follow the bills at multiples of 15: 67 of a
            // group's 200. The other 133 get four replies each.
            GroupEvent answer = n % 3 == 0 ? GroupEvent{GroupEvent::Hello{"Bạn " + std::to_string(k)}}
                                           : GroupEvent{GroupEvent::Reply{bill_id, 1, k % 2 == 0, ""}};
            if (auto put = store::add_group_message(w, id, seq + k, from, written(answer)); !put) return put;
          }
        }
        return {};
      }),
           "log");
    }
    // One snapshot covers the whole engine, so it is taken after the last group has been merged.
    auto snapshot = must_group(me.snapshot(), "snapshot");
    must(store::save_mls_state(store, snapshot.span()), "state");
    return file;
  }();
  return path;
}

void BM_ListGroups(benchmark::State &state) {
  must_reply(core().call<fn::open_store>({.path = groups_store().string(),
                                          .key = bridge::SecretBytes(std::vector<std::uint8_t>(32, key_fill)),
                                          .zone = "UTC"}),
             "bridge open");
  std::size_t bills = 0;
  for (auto _ : state) {
    // Reset each turn, so the check after the loop sees one reply's count and not a sum over
    // iterations.
    bills = 0;
    for (const bridge::GroupDto &group : must_reply(core().call<fn::list_groups>(), "list"))
      bills += group.bills.size();
  }
  if (bills != group_count * entries_per_group / 5) {
    std::fprintf(stderr, "list: %zu bills\n", bills);
    std::abort();
  }
  state.counters["bills"] = static_cast<double>(bills);
  must_reply(core().call<fn::close_store>(), "bridge close");
}
// CPU time is taken for the whole process, so work on threads other than the calling one counts;
// wall time decides the number of iterations.
BENCHMARK(BM_ListGroups)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
