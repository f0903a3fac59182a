// Arbitrary bytes as a sealed device name under a fixed key: a name that does not open is simply
// absent, never out of bounds. A first byte of 0 seals the rest as a name instead, which must
// open again to itself whenever it is UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/common/utf8.h"
#include "core/sync/account/account.h"

using namespace gornbrim;
using namespace gornbrim::sync;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  std::array<std::uint8_t, key_size> bytes;
  bytes.fill(0x5a);
  const MasterKey key = MasterKey::from_bytes(bytes);
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  if (data[0] != 0) {
    (void)account::open_device_name(key, rest);
    return 0;
  }
  const std::string_view name(reinterpret_cast<const char *>(rest.data()), rest.size());
  auto sealed = account::sealed_device_name(key.bytes(), name);
  if (!sealed) return 0;
  const auto opened = account::open_device_name(key, *sealed);
  if (utf8::is_valid(name) != opened.has_value() || (opened && *opened != name)) std::abort();
  return 0;
}
