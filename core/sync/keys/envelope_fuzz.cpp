// Arbitrary bytes as an envelope, and as a padded plaintext: key_id, open and unpad must refuse
// or accept without reading out of bounds, and open may only ever give a plaintext that pad
// would make again.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/sync/keys/envelope.h"

using namespace gornbrim;
using namespace gornbrim::sync;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  auto id = envelope::key_id(input);

  std::array<std::uint8_t, key_size> key{};
  RecordAad aad;
  if (id) aad.key_id = *id;  // past the key id check, so the tag is what refuses
  auto opened = envelope::open(key, aad, input);
  if (opened && !id) std::abort();

  crypto::SecretBuffer padded(size);
  if (size > 0) std::memcpy(padded.data(), data, size);
  auto plain = envelope::unpad(std::move(padded));
  if (plain) {
    auto again = envelope::pad(plain->span());
    if (size <= envelope::max_padded && (!again || !std::ranges::equal(again->span(), input))) {
      std::abort();
    }
  }
  return 0;
}
