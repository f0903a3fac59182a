// Arbitrary bytes as a mailbox message to the new device's side, in both of its states. The
// first byte picks the state: 0 waiting for the hello, 1 after the existing device's hello; 2
// builds a genuine key message carrying the rest as the e-mail address, so the end of the
// pairing is reached too. The side answers or fails, never reads out of bounds, and what it
// answers holds: a six-digit code, the hello's session kept, a login signed by the QR's device
// key. The entropy source counts up from the same start for every input, so a run repeats.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/crypto/random.h"
#include "core/sync/account/pairing.h"

using namespace gornbrim;
using namespace gornbrim::sync;

namespace {

std::uint8_t next_byte = 0;

int counting_source(void *buffer, std::size_t length) {
  auto *bytes = static_cast<std::uint8_t *>(buffer);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = next_byte++;
  return 0;
}

void check_done(const PairingDone &done, const api::PairQr &qr, std::int64_t now_ms) {
  const crypto::SecretBuffer login = api::device_login_message(done.public_key, now_ms);
  if (done.public_key != qr.device_key || done.timestamp_ms != now_ms ||
      !crypto::ed25519::verify(done.public_key, login.span(), done.signature)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  crypto::random::set_source_for_testing(&counting_source);
  next_byte = 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::int64_t now_ms = 1767225600123;

  auto side = NewDeviceSide::start("Mac", api::Platform::Macos);
  if (!side) std::abort();
  const api::PairQr qr = side->pair_qr();
  std::optional<ExistingSide> existing;
  if (data[0] % 3 != 0) {
    auto scan = ExistingSide::scan(api::encode(qr).value());
    if (!scan) std::abort();
    auto step = NewDeviceSide::receive(std::move(*side), scan->hello, now_ms);
    if (!step) std::abort();
    auto &waiting = std::get<PairStep::Waiting>(step->step);
    if (waiting.code != scan->side.session().code()) std::abort();
    side.emplace(std::move(waiting.side));
    existing.emplace(std::move(scan->side));
  }

  std::vector<std::uint8_t> payload(rest.begin(), rest.end());
  if (data[0] % 3 == 2) {
    std::array<std::uint8_t, key_size> bytes{};
    bytes.fill(0x3c);
    const MasterKey master = MasterKey::from_bytes(bytes);
    auto wrapped = existing->session().wrap_master_key(master).value();
    auto built =
        pairing::encode(api::PairKey{.wrapped_mk = Blob(wrapped), .email = std::string(rest.begin(), rest.end())});
    if (!built) return 0;  // an address that is not UTF-8 cannot be written
    payload = std::move(*built);
  }

  const std::string code = existing ? existing->session().code() : std::string();
  auto step = NewDeviceSide::receive(std::move(*side), payload, now_ms);
  if (!step) return 0;
  if (const auto *waiting = std::get_if<PairStep::Waiting>(&step->step)) {
    if (waiting->code.size() != PairingSession::code_digits) std::abort();
    if (existing && waiting->code != code) std::abort();  // a session once fixed stays
  } else {
    check_done(std::get<PairingDone>(step->step), qr, now_ms);
  }
  return 0;
}
