// For the fuzz targets and their seed writer: three engines (alice made the group "fuzz" and
// added bob and carol) built from a counting random source, so every process builds the same
// keys and states and a finding reproduces. Production code never includes this.
#pragma once

#include <cstdlib>

#include "core/groups/engine.h"
#include "core/mls/group_fuzz_fixture.h"

namespace gornbrim::groups::fuzzing {

inline std::uint64_t clock_at() { return 1'800'000'000; }

inline const Bytes group_id{'f', 'u', 'z', 'z'};

struct Three {
  crypto::SecretBuffer alice, bob, carol;  // snapshots
};

inline const Three &three() {
  static const Three made = [] {
    crypto::random::set_source_for_testing(mls::testing::counting_source);
    Engine alice = std::move(*Engine::create("alice", clock_at));
    Engine bob = std::move(*Engine::create("bob", clock_at));
    Engine carol = std::move(*Engine::create("carol", clock_at));
    (void)alice.create_group(group_id);
    auto out = alice.add_members(group_id, {(*bob.key_packages(1))[0], (*carol.key_packages(1))[0]},
                                 {Member{"bob", bob.identity_key()}, Member{"carol", carol.identity_key()}});
    if (!out || !alice.merge_pending(group_id) || !bob.join(*out->welcome) || !carol.join(*out->welcome)) {
      std::abort();
    }
    crypto::random::set_source_for_testing(nullptr);
    return Three{std::move(*alice.snapshot()), std::move(*bob.snapshot()), std::move(*carol.snapshot())};
  }();
  return made;
}

}  // namespace gornbrim::groups::fuzzing
