// Relayed bytes against bob's engine of fuzz_fixture.h. The first byte picks the operation: 0,
// receive; 1, join; 2, add_members with the rest as one KeyPackage for a fixed contact. No input
// may abort the engine, and whatever it takes must leave a state that snapshots, restores and
// snapshots to the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "core/groups/fuzz_fixture.h"

using namespace gornbrim;
using namespace gornbrim::groups;
using fuzzing::clock_at;
using fuzzing::group_id;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  ByteView rest(data + 1, size - 1);
  auto bob = Engine::restore(fuzzing::three().bob.span(), clock_at);
  if (!bob) std::abort();
  bool taken = false;
  switch (data[0] % 3) {
    case 0:
      taken = bob->receive(group_id, rest).has_value();
      break;
    case 1:
      taken = bob->join(rest).has_value();
      break;
    default:
      taken = bob->add_members(group_id, {Bytes(rest.begin(), rest.end())}, {Member{"dave", Bytes(32, 7)}})
                  .has_value();
  }
  if (!taken) return 0;
  auto first = bob->snapshot();
  if (!first) std::abort();
  auto again = Engine::restore(first->span(), clock_at);
  if (!again) std::abort();
  auto second = again->snapshot();
  if (!second || !std::ranges::equal(first->span(), second->span())) std::abort();
  return 0;
}
