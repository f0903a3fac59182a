// The stored-state decoders. First byte: 0, (position, value) pairs written over Carol's stored
// group state (group_fuzz_fixture.h); 1, bytes read as a stored group state; 2, bytes read as a
// stored KeyPackage with its private keys; 3, bytes read as a stored signature key pair. What
// decodes must encode back to the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/mls/group_fuzz_fixture.h"

using namespace gornbrim::mls;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const testing::ThreeMembers f;
  if (size < 1) return 0;
  ByteView rest(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
    case 1: {
      Bytes bytes(rest.begin(), rest.end());
      if (data[0] % 4 == 0) {
        bytes.assign(f.carol_state.span().begin(), f.carol_state.span().end());
        for (std::size_t i = 0; i + 2 < rest.size(); i += 3) {
          std::size_t at = (static_cast<std::size_t>(rest[i]) << 8 | rest[i + 1]) % bytes.size();
          bytes[at] = rest[i + 2];
        }
      }
      auto g = Group::decode_state(bytes, f.storage, f.config);
      if (g && !std::ranges::equal(g->encode_state().span(), bytes)) std::abort();
      break;
    }
    case 2: {
      auto held = decode_held_key_package(rest);
      if (held && !std::ranges::equal(encode_held_key_package(*held).span(), rest)) std::abort();
      break;
    }
    default: {
      MemoryStorage storage;
      SigningKey nine = testing::signer_of(9);
      Bytes public_key(nine.public_key().begin(), nine.public_key().end());
      storage.put(storage_key::signature_key(storage_key::ed25519, public_key), rest);
      (void)load_signature_key(storage, public_key);
    }
  }
  return 0;
}
