/*
 * Carries out both ends of device pairing as values that are moved from step to step. The joining
 * side draws its keys and describes them in QR data; the signed-in side answers that data with a
 * hello, and each then derives the same session from its own private key and the other's public
 * key. The master key crosses wrapped under that session, and the joining side finishes by signing
 * a device login. The return value says what comes next: the side to use for the next message, a
 * finished result, or an error after which a moved-in side is gone. The session functions report
 * CryptoError, which the two sides turn into SyncError.
 */
#include "core/sync/account/pairing.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/crypto/hkdf.h"
#include "core/crypto/random.h"
#include "core/domain/ids.h"
#include "core/storage/hex.h"
#include "core/storage/sync_support.h"
#include "core/sync/account/account.h"
#include "core/sync/keys/labels.h"
#include "core/sync/run/vault_secrets.h"

namespace gornbrim::sync {
namespace {

using Kind = SyncError::Kind;
namespace x25519 = crypto::x25519;

std::unexpected<SyncError> failure(Kind kind) { return std::unexpected(SyncError::of(kind)); }
std::unexpected<SyncError> crypto_failure(CryptoError e) { return std::unexpected(SyncError::from_crypto(e)); }

// Two random version-4 UUIDs, each as its 32 lowercase hex digits.
std::expected<std::string, CryptoError> new_session_text() {
  // The string gets its full length first because the digits are written through raw pointers. One
  // id gives 32 digits, so the halves begin at 0 and 32.
  std::string text(64, '0');
  for (char *half : {text.data(), text.data() + 32}) {
    auto id = RecordId::new_random();
    if (!id) return std::unexpected(crypto_error(id.error()));
    write_hex(id->bytes(), half);
  }
  return text;
}

}  // namespace

// Members are initialised in the order of their declaration, so `_secret` is in place when
// `_public` is computed from it. Declaring `_public` first would read a box that does not exist
// yet.
PairingKey::PairingKey(crypto::KeyBox<x25519::key_size> secret)
    : _secret(std::move(secret)), _public(x25519::public_key(_secret.bytes())) {}

std::expected<PairingKey, CryptoError> PairingKey::generate() {
  crypto::KeyBox<x25519::key_size> secret;
  // The entropy goes straight into the wiping box, so no plain copy of the scalar is made and a
  // failed fill drops the box with whatever it holds.
  if (auto filled = crypto::random::fill(secret.bytes()); !filled) return std::unexpected(crypto_error(filled.error()));
  return PairingKey(std::move(secret));
}

std::expected<PairingSession, CryptoError> PairingSession::derive(
    const PairingKey &own, std::span<const std::uint8_t, 32> other_public,
    std::span<const std::uint8_t, 32> new_device_public, std::span<const std::uint8_t, 32> existing_device_public) {
  // OpenSSL refuses the all-zero result of a low-order key; the box wipes the secret on every path.
  auto shared = x25519::shared_secret(own._secret.bytes(), other_public);
  if (!shared) return std::unexpected(CryptoError::Kdf);
  // The halves follow the roles, not who is calling. Both devices pass the same two keys in the
  // same places; a salt of own key, then other key would give each device a different pair key and
  // code.
  std::array<std::uint8_t, 64> salt{};
  std::ranges::copy(new_device_public, salt.begin());
  std::ranges::copy(existing_device_public, salt.begin() + 32);
  const crypto::Hkdf prk = crypto::Hkdf::extract(salt, shared->bytes());

  crypto::KeyBox<key_size> pair_key;
  crypto::KeyBox<pairing::code_bytes_size> code_bytes;
  // One PRK is expanded under two labels, so the code shown on the screen is an output of its own
  // and not a piece of the pair key.
  if (!prk.expand(labels::bytes(labels::pair_key), pair_key.bytes()) ||
      !prk.expand(labels::bytes(labels::pair_code), code_bytes.bytes())) {
    return std::unexpected(CryptoError::Kdf);
  }
  return PairingSession(pairing::comparison_code(code_bytes.bytes()), std::move(pair_key));
}

std::expected<wrap::WrappedKey, CryptoError> PairingSession::wrap_master_key(const MasterKey &master) const {
  return wrap::wrap_master_key(_pair_key.bytes(), master, WrapPurpose::MkPair);
}

std::expected<MasterKey, CryptoError> PairingSession::unwrap_master_key(std::span<const std::uint8_t> wrapped) const {
  // The purpose must be the one used for wrapping: a master key wrapped under this same pair key
  // for MkPw fails here with Decrypt.
  return wrap::unwrap_master_key(_pair_key.bytes(), wrapped, WrapPurpose::MkPair);
}

namespace pairing {

std::string comparison_code(std::span<const std::uint8_t, code_bytes_size> code_bytes) {
  std::uint64_t n = 0;
  // Eight bytes fill the 64 bits exactly, the first byte ending up highest. For example
  // 00000000000f426a is 1,000,042, which leaves 42 and is printed as 000042.
  for (std::uint8_t b : code_bytes) n = n << 8 | b;
  std::string code = fmt::format("{:06}", n % 1'000'000);
  crypto::wipe(&n, sizeof n);  // the code bytes' whole value, not only the digits shown
  return code;
}

bool is_session_text(std::string_view text) {
  return text.size() == 64 &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::expected<std::vector<std::uint8_t>, SyncError> encode(const api::PairPayload &payload) {
  auto text = api::encode(payload);
  // Text that is not UTF-8 is one way to get here, for instance an e-mail address holding the byte
  // 0xff.
  if (!text) return failure(Kind::Inconsistent);
  return std::vector<std::uint8_t>(text->begin(), text->end());
}

}  // namespace pairing

NewDeviceSide::NewDeviceSide(api::PairQr pair_qr, PairingKey secret, DeviceKey device)
    : _pair_qr(std::move(pair_qr)), _secret(std::move(secret)), _device(std::move(device)) {}

std::expected<NewDeviceSide, SyncError> NewDeviceSide::start(std::string_view name, api::Platform platform) {
  // The draws come in a fixed order: pairing key, device key, then the two halves of the session
  // text. The tests replay or cut off the entropy source at a given draw and depend on it.
  auto secret = PairingKey::generate();
  if (!secret) return crypto_failure(secret.error());
  auto device = DeviceKey::generate();
  if (!device) return crypto_failure(device.error());
  auto session = new_session_text();
  if (!session) return crypto_failure(session.error());
  api::PairQr qr{.v = api::pair_qr_version,
                 .session = std::move(*session),
                 .pairing_key = secret->public_key(),
                 .device_key = device->public_key(),
                 .name = std::string(name),
                 .platform = platform};
  return NewDeviceSide(std::move(qr), std::move(*secret), std::move(*device));
}

std::expected<PairStep, SyncError> NewDeviceSide::receive(NewDeviceSide side, std::span<const std::uint8_t> payload,
                                                          std::int64_t now_ms) {
  // Every return below that is not the side handed back drops it, and its keys with it.
  auto read = api::read_pair_payload(payload);
  if (!read) return failure(Kind::Inconsistent);

  if (const auto *hello = std::get_if<api::PairHello>(&*read)) {
    // `_hello_key` and `_session` are set together further down, so a stored hello key means there
    // is a session to take the code from.
    if (side._hello_key) {
      // The session the user compared stays: a repeated hello changes nothing, another one ends
      // the pairing rather than swap the session behind the user's back.
      if (*side._hello_key != hello->pairing_key) return failure(Kind::Inconsistent);
      // Copied out before the next line moves the side, and the session with it, into the result.
      std::string code = side._session->code();
      return PairStep{PairStep::Waiting{std::move(side), std::move(code)}};
    }
    auto session =
        PairingSession::derive(side._secret, hello->pairing_key, side._pair_qr.pairing_key, hello->pairing_key);
    if (!session) return crypto_failure(session.error());
    std::string code = session->code();
    side._session.emplace(std::move(*session));
    side._hello_key = hello->pairing_key;
    return PairStep{PairStep::Waiting{std::move(side), std::move(code)}};
  }

  // Whatever is not a hello is taken for a key message. A further alternative in the payload
  // variant would make this std::get throw, so it needs a branch of its own first.
  const auto &key = std::get<api::PairKey>(*read);
  if (!side._session) return failure(Kind::Inconsistent);
  auto master = side._session->unwrap_master_key(key.wrapped_mk.span());
  // A wrong length, another session and changed bytes all end in this one error; the CryptoError
  // behind it is dropped.
  if (!master) return failure(Kind::VaultKeysMismatch);
  // The public key and the signature are taken while the side still owns the device key, which the
  // return below moves out.
  const crypto::ed25519::PublicKey public_key = side._device.public_key();
  const crypto::SecretBuffer message = api::device_login_message(public_key, now_ms);
  const crypto::ed25519::Signature signature = side._device.sign(message.span());
  return PairStep{PairingDone{.public_key = public_key,
                              .signature = signature,
                              .timestamp_ms = now_ms,
                              .email = key.email,
                              .master_key = std::move(*master),
                              .device = std::move(side._device)}};
}

std::expected<ExistingSide::Scanned, SyncError> ExistingSide::scan(std::string_view qr_text) {
  auto qr = api::decode<api::PairQr>(qr_text);
  if (!qr) return failure(Kind::Inconsistent);
  // The keys are 32 bytes by the reader. The session goes into a server path, so nothing but the
  // 64 hex digits a new device makes is taken.
  if (qr->v != api::pair_qr_version || !pairing::is_session_text(qr->session)) return failure(Kind::Inconsistent);
  // The own key lives only in this scope: wiped on every path out.
  auto own = PairingKey::generate();
  if (!own) return crypto_failure(own.error());
  // Here the own key plays the existing device, so the QR's key is passed twice: as the peer, and
  // as the new device's half of the salt.
  auto session = PairingSession::derive(*own, qr->pairing_key, qr->pairing_key, own->public_key());
  if (!session) return crypto_failure(session.error());
  auto hello = pairing::encode(api::PairHello{.pairing_key = own->public_key()});
  if (!hello) return std::unexpected(hello.error());
  return Scanned{ExistingSide(std::move(*qr), std::move(*session)), std::move(*hello)};
}

std::expected<ExistingSide::Approval, SyncError> ExistingSide::approve(const Store &store, Passphrase passphrase,
                                                                       const api::PreloginResponse &prelogin) const {
  // The store is asked before any key is derived from the passphrase, so a signed-out device is
  // told so whatever the prelogin answer holds.
  auto secrets = VaultSecrets::load(store);
  if (!secrets) return std::unexpected(secrets.error());
  if (!*secrets) return failure(Kind::NotSignedIn);
  auto row = store::vault(store);
  if (!row) return std::unexpected(SyncError::from_store(row.error()));
  if (!*row) return failure(Kind::NotSignedIn);
  // Only the auth key is used; kek_pw goes with the keys.
  auto keys = account::passphrase_keys(passphrase, prelogin);
  if (!keys) return std::unexpected(keys.error());
  const MasterKey &master = (*secrets)->master_key();
  // The name came in clear through the QR code; from here on it goes to the server only sealed
  // under the master key.
  auto sealed_name = account::sealed_device_name(master.bytes(), _pair_qr.name);
  if (!sealed_name) return std::unexpected(sealed_name.error());
  api::ApproveDeviceRequest request{
      .auth_key = std::move(keys->auth_key),
      .device = api::NewDevice{
          .public_key = _pair_qr.device_key, .name = Blob(std::move(*sealed_name)), .platform = _pair_qr.platform}};
  auto wrapped = _session.wrap_master_key(master);
  if (!wrapped) return crypto_failure(wrapped.error());
  auto key_message = pairing::encode(api::PairKey{.wrapped_mk = Blob(*wrapped), .email = (*row)->email});
  if (!key_message) return std::unexpected(key_message.error());
  return Approval{std::move(request), std::move(*key_message)};
}

}  // namespace gornbrim::sync
