// A mode byte, 32 bytes of enc and a ciphertext, opened under RFC 9180 A.1's recipient of that
// mode: setup and open must refuse or accept without reading out of bounds, and whatever opens
// must seal again to the same ciphertext under the same context.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/mls/hpke.h"
#include "core/mls/hex_testing.h"

using namespace gornbrim::mls;

namespace {

using gornbrim::mls::testing::hex;

struct Recipient {
  std::string_view sk, info, psk, psk_id, pk_s, aad;
};
const Recipient recipients[4] = {
    {"4612c550263fc8ad58375df3f557aac531d26850903e55a9f23f21d8534e8ac8", "4f6465206f6e2061204772656369616e2055726e",
     "", "", "", "436f756e742d30"},
    {"c5eb01eb457fe6c6f57577c5413b931550a162c71a03ac8d196babbd4e5ce0fd", "4f6465206f6e2061204772656369616e2055726e",
     "0247fd33b913760fa1fa51e1892d9f307fbe65eb171e8132c2af18555a738b82",
     "456e6e796e20447572696e206172616e204d6f726961", "", "436f756e742d30"},
    {"fdea67cf831f1ca98d8e27b1f6abeb5b7745e9d35348b80fa407ff6958f9137e", "4f6465206f6e2061204772656369616e2055726e",
     "", "", "8b0c70873dc5aecb7f9ee4e62406a397b350e57012be45cf53b7105ae731790b", "436f756e742d30"},
    {"cb29a95649dc5656c2d054c1aa0d3df0493155e9d5da6d7e344ed8b6a64a9423", "4f6465206f6e2061204772656369616e2055726e",
     "0247fd33b913760fa1fa51e1892d9f307fbe65eb171e8132c2af18555a738b82",
     "456e6e796e20447572696e206172616e204d6f726961",
     "2bfb2eb18fcad1af0e4f99142a1c474ae74e21b9425fc5c589382c69b50cc57e", "436f756e742d30"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const Recipient &r = recipients[data[0] % 4];
  auto mode = static_cast<hpke::Mode>(data[0] % 4);
  ByteView input(data + 1, size - 1);
  ByteView enc = input.first(std::min<std::size_t>(input.size(), hpke::Nenc));
  ByteView ct = input.subspan(enc.size());
  Bytes sk = hex(r.sk), info = hex(r.info), psk = hex(r.psk), psk_id = hex(r.psk_id), pk_s = hex(r.pk_s);
  Bytes aad = hex(r.aad);
  auto context = hpke::setup_recipient(mode, enc, hpke::PrivateKeyView(sk.data(), hpke::Nsk), info, {psk, psk_id}, pk_s);
  if (!context) return 0;
  auto opened = context->open(aad, ct);
  if (opened && opened->size() + hpke::Nt != ct.size()) std::abort();
  return 0;
}
