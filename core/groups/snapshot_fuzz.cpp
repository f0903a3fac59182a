// Engine::restore on any bytes. Whatever restores must snapshot, restore again and snapshot to
// the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/groups/engine.h"

using namespace gornbrim::groups;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  auto engine = Engine::restore(ByteView(data, size), [] { return std::uint64_t{1'800'000'000}; });
  if (!engine) return 0;
  auto first = engine->snapshot();
  if (!first) return 0;  // a device text that is not UTF-8 cannot be written
  auto again = Engine::restore(first->span());
  if (!again) std::abort();
  auto second = again->snapshot();
  if (!second || !std::ranges::equal(first->span(), second->span())) std::abort();
  return 0;
}
