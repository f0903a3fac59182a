// Card texts arrive pasted or scanned: any text. An accepted card encodes to a text that reads
// back as the same four texts, and its comparison code with itself is six digits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/groups/card.h"

using namespace gornbrim::connect;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  auto card = Card::decode(std::string_view(reinterpret_cast<const char *>(data), size));
  if (!card) return 0;
  auto text = card->encode();
  if (!text || Card::decode(*text) != card) std::abort();
  if (!card->key_bytes() || code(*card, *card).size() != 6) std::abort();
  return 0;
}
