// Arbitrary bytes as a wrapped master key, for each purpose: refused or not, never out of bounds.
// The first byte picks the purpose; the rest is the wrapped key.
#include <cstdint>

#include "core/sync/keys/wrap.h"

using namespace gornbrim::sync;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  std::array<std::uint8_t, key_size> wrapping{};
  auto purpose = static_cast<WrapPurpose>(data[0] % 3);
  (void)wrap::unwrap_master_key(wrapping, std::span<const std::uint8_t>(data + 1, size - 1), purpose);
  return 0;
}
