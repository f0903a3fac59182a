// A selector byte, then bytes for the structure it names: every decoder must refuse or accept
// without reading out of bounds, and what it accepts must encode to exactly the bytes it read.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/mls/messages.h"

using namespace gornbrim::mls;

namespace {

template <class T>
void round_trip(ByteView bytes) {
  auto value = decode<T>(bytes);
  if (!value) return;
  if constexpr (std::is_same_v<T, GroupSecrets>) {
    auto again = encode_secret(*value);
    if (!std::ranges::equal(again.span(), bytes)) std::abort();
  } else {
    Bytes again = encode(*value);
    if (!std::ranges::equal(again, bytes)) std::abort();
  }
}

void varint_header(ByteView bytes) {
  Reader r(bytes);
  std::uint32_t n = r.varint();
  if (!r.finish()) return;
  Writer w;
  w.varint(n);
  if (!std::ranges::equal(w.view(), bytes)) std::abort();
}

using Decoder = void (*)(ByteView);
// The order is the selector, as testdata/make_fuzz_seeds.py writes it.
const Decoder decoders[] = {
    round_trip<MlsMessage>, round_trip<RatchetTree>, round_trip<GroupSecrets>, round_trip<Add>,
    round_trip<Update>, round_trip<Remove>, round_trip<PreSharedKey>, round_trip<ReInit>,
    round_trip<ExternalInit>, round_trip<GroupContextExtensions>, round_trip<Commit>, round_trip<Proposal>,
    round_trip<GroupContext>, round_trip<AuthenticatedContent>, round_trip<KeyPackage>, round_trip<LeafNode>,
    round_trip<GroupInfo>, round_trip<Welcome>, round_trip<Credential>, round_trip<Capabilities>,
    round_trip<ExternalSendersExtension>, round_trip<RequiredCapabilitiesExtension>, round_trip<UpdatePath>,
    round_trip<PreSharedKeyId>, round_trip<PublicMessage>, round_trip<PrivateMessage>, varint_header,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  decoders[data[0] % std::size(decoders)](ByteView(data + 1, size - 1));
  return 0;
}
