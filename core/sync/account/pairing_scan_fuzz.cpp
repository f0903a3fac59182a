// Arbitrary text as a scanned QR code: refused or read, never out of bounds. What is read is a
// version-1 QR with a session of 64 lowercase hex digits, and the hello it gives reads back as
// one. Only the scanning device's own key is random, and no check depends on it.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "core/sync/account/pairing.h"

using namespace gornbrim;
using namespace gornbrim::sync;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  auto scan = ExistingSide::scan(std::string_view(reinterpret_cast<const char *>(data), size));
  if (!scan) return 0;
  const api::PairQr &qr = scan->side.pair_qr();
  if (qr.v != 1 || !pairing::is_session_text(qr.session)) std::abort();
  auto hello = api::read_pair_payload(scan->hello);
  if (!hello || !std::holds_alternative<api::PairHello>(*hello)) std::abort();
  if (scan->side.session().code().size() != PairingSession::code_digits) std::abort();
  return 0;
}
