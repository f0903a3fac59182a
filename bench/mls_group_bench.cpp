// MLS groups: a commit adding one member (with its Welcome) to groups of 2, 8, 64 and 256, its
// processing by another member, and the newcomer's join. The groups are in the steady state of a
// real group: the members on the committer's copath have committed once, so every copath node
// holds a key and a path needs one encryption per level. Counters report the public-key work:
// HPKE encryptions of the commit (path and Welcome) and the leaf signatures the joiner checks.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "core/mls/group.h"

using namespace gornbrim;
using namespace gornbrim::mls;

namespace {

SigningKey signer_of(std::uint32_t i) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(0x42);
  seed[0] = static_cast<std::uint8_t>(i);
  seed[1] = static_cast<std::uint8_t>(i >> 8);
  return SigningKey::from_seed(seed);
}

HeldKeyPackage held_for(std::uint32_t i) {
  KeyPackageOptions o;
  o.credential.content = BasicCredential{Bytes{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)}};
  o.lifetime = {0, ~std::uint64_t{0}};
  return *build_key_package(CipherSuite::standard(), signer_of(i), std::move(o));
}

struct Setup {
  std::uint32_t n;
  std::unique_ptr<Group> alice;
  MemoryStorage receiver_storage;  // leaf 1's stored state, reloaded for every processing
  HeldKeyPackage newcomer = held_for(60000);
  MlsMessage commit;  // Alice's commit adding the newcomer
  Welcome welcome;
  std::size_t encryptions = 0;

  explicit Setup(std::uint32_t size) : n(size) {
    GroupConfig config;
    alice = std::make_unique<Group>(
        *Group::create(config, Bytes{'b', 'e', 'n', 'c', 'h'}, signer_of(0), Credential{BasicCredential{Bytes{0, 0}}}));
    std::vector<HeldKeyPackage> held;
    std::vector<Proposal> adds;
    for (std::uint32_t i = 1; i < n; ++i) {
      held.push_back(held_for(i));
      adds.push_back(Proposal{Add{held.back().key_package}});
    }
    auto out = *alice->commit(std::move(adds));
    (void)alice->merge_staged_commit();
    // Leaf 1 receives; leaves 2, 4, 8, … commit once so every node on Alice's copath has a key.
    std::map<std::uint32_t, Group> members;
    for (std::uint32_t i = 1; i < n; i = i == 1 ? 2 : i * 2) {
      const HeldKeyPackage *mine[] = {&held[i - 1]};
      members.emplace(i, *Group::join(config, std::get<Welcome>(out.welcome->message), mine, signer_of(i)));
    }
    for (auto &[leaf, committer] : members) {
      if (leaf == 1) continue;
      auto c = *committer.commit();
      (void)committer.merge_staged_commit();
      for (auto &[other, m] : members) {
        if (other != leaf) (void)m.process(c.commit);
      }
      (void)alice->process(c.commit);
    }
    if (n > 1) members.at(1).save(receiver_storage);
    auto add = *alice->commit({Proposal{Add{newcomer.key_package}}});
    commit = add.commit;
    welcome = std::get<Welcome>(add.welcome->message);
    encryptions = welcome.secrets.size();
    alice->discard_staged_commit();
  }
};

Setup &setup(std::uint32_t n) {
  static std::map<std::uint32_t, std::unique_ptr<Setup>> made;
  auto &s = made[n];
  if (!s) s = std::make_unique<Setup>(n);
  return *s;
}

void BM_CommitAddingOne(benchmark::State &state) {
  Setup &s = setup(static_cast<std::uint32_t>(state.range(0)));
  std::size_t path_encryptions = 0;
  for (auto _ : state) {
    auto out = s.alice->commit({Proposal{Add{s.newcomer.key_package}}});
    if (!out) state.SkipWithError("commit");
    benchmark::DoNotOptimize(out);
    state.PauseTiming();
    s.alice->discard_staged_commit();
    state.ResumeTiming();
  }
  // Path encryptions follow from the tree after the Add: one per copath resolution node, the new
  // leaf left out.
  Tree after = s.alice->tree();
  const std::uint32_t added[] = {after.add_leaf(s.newcomer.key_package.leaf_node)};
  for (std::uint32_t node : after.filtered_copath(0)) path_encryptions += after.resolution(node, added).size();
  state.counters["path_encryptions"] = static_cast<double>(path_encryptions);
  state.counters["welcome_encryptions"] = static_cast<double>(s.encryptions);
}
BENCHMARK(BM_CommitAddingOne)->Arg(2)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_ProcessCommitAddingOne(benchmark::State &state) {
  Setup &s = setup(static_cast<std::uint32_t>(state.range(0)));
  GroupConfig config;
  for (auto _ : state) {
    state.PauseTiming();
    auto receiver = Group::load(s.receiver_storage, Bytes{'b', 'e', 'n', 'c', 'h'}, config);
    state.ResumeTiming();
    auto got = receiver->process(s.commit);
    if (!got) state.SkipWithError("process");
    benchmark::DoNotOptimize(got);
  }
  state.counters["path_decryptions"] = 1;
}
BENCHMARK(BM_ProcessCommitAddingOne)->Arg(2)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_JoinFromWelcome(benchmark::State &state) {
  Setup &s = setup(static_cast<std::uint32_t>(state.range(0)));
  GroupConfig config;
  const HeldKeyPackage *mine[] = {&s.newcomer};
  for (auto _ : state) {
    auto joined = Group::join(config, s.welcome, mine, signer_of(60000));
    if (!joined) state.SkipWithError("join");
    benchmark::DoNotOptimize(joined);
  }
  state.counters["leaf_signatures"] = static_cast<double>(s.n + 1);
}
BENCHMARK(BM_JoinFromWelcome)->Arg(2)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
