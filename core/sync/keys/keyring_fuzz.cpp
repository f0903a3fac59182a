// The keyring reader behind the tag: the input is sealed as an envelope under a fixed key first,
// so Keyring::open parses arbitrary plaintext. What it accepts must seal back to the same
// plaintext.
#include <cstdint>
#include <cstdlib>

#include "core/sync/keys/keyring.h"

using namespace gornbrim;
using namespace gornbrim::sync;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::array<std::uint8_t, key_size> bytes;
  bytes.fill(0x4B);
  MasterKey master = MasterKey::from_bytes(bytes);
  RecordAad aad;
  std::span<const std::uint8_t> plaintext(data, size);
  auto sealed = envelope::seal(master.bytes(), aad, plaintext);
  if (!sealed) return 0;  // 49152 bytes or more: pad refuses
  auto keyring = Keyring::open(master, aad, *sealed);
  if (!keyring) return 0;
  auto resealed = keyring->seal(master, aad);
  if (!resealed) std::abort();
  auto reopened = envelope::open(master.bytes(), aad, *resealed);
  if (!reopened || !std::ranges::equal(reopened->span(), plaintext)) std::abort();
  return 0;
}
