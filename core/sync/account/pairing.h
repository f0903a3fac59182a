// Device pairing: a device without an account joins one with the help of a signed-in device.
// The new device shows a QR text (`NewDeviceSide::start`); the existing device reads it
// (`ExistingSide::scan`) and posts a hello to the session's mailbox; both derive the same
// `PairingSession` from fresh X25519 keys and show its six-digit code; once the user has compared
// the codes and the server has accepted the existing device's approval, the existing device posts
// the master key wrapped under the session's pair key, and the new device unwraps it and signs its
// device login (`NewDeviceSide::receive`).
//
// Nothing here touches the network or logs anything; the sides keep no state between calls apart
// from themselves. Every key (pairing keys, sessions, the shared secret, derived scratch bytes and
// the device key unless handed out) lives in wiping memory and is overwritten with zeros when it
// goes, on success, on failure and when the caller drops a side. Plain move-only values, one
// thread at a time; the caller serialises all use of a side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/crypto/ed25519.h"
#include "core/crypto/secret.h"
#include "core/crypto/x25519.h"
#include "core/sync/keys/crypto_error.h"
#include "core/sync/keys/device.h"
#include "core/sync/keys/keys.h"
#include "core/sync/keys/wrap.h"
#include "core/sync/protocol/api.h"
#include "core/sync/run/sync_error.h"

namespace gornbrim {
class Store;
}

namespace gornbrim::sync {

// One device's X25519 key for one pairing; never stored or sent.
class PairingKey {
 public:
  // 32 bytes of the entropy source, used as the scalar (clamped by X25519 itself), or Rng.
  static std::expected<PairingKey, CryptoError> generate();

  // X25519 of the secret and the base point.
  const crypto::x25519::PublicKey &public_key() const { return _public; }

  friend void PrintTo(const PairingKey &, std::ostream *out) { *out << "PairingKey"; }

 private:
  friend class PairingSession;
  explicit PairingKey(crypto::KeyBox<crypto::x25519::key_size> secret);

  crypto::KeyBox<crypto::x25519::key_size> _secret;
  crypto::x25519::PublicKey _public{};
};

// What both devices derive from their own key and the other's public key: the pair key that wraps
// the master key in the mailbox, and the code the user compares on both screens.
class PairingSession {
 public:
  static constexpr std::size_t code_digits = 6;

  // X25519(own, other) as the input keying material of HKDF-SHA256, salted with the two public
  // keys in role order (new device's, then existing device's), so both sides feed the same 64
  // bytes. Kdf when the shared secret is all zeros (a low-order `other_public`).
  static std::expected<PairingSession, CryptoError> derive(const PairingKey &own,
                                                           std::span<const std::uint8_t, 32> other_public,
                                                           std::span<const std::uint8_t, 32> new_device_public,
                                                           std::span<const std::uint8_t, 32> existing_device_public);

  // Six ASCII digits, leading zeros kept.
  const std::string &code() const { return _code; }
  std::span<const std::uint8_t, key_size> pair_key() const { return _pair_key.bytes(); }

  // The 73-byte wrapping of purpose MkPair under the pair key, with a fresh nonce each time:
  // Rng or Encrypt.
  std::expected<wrap::WrappedKey, CryptoError> wrap_master_key(const MasterKey &master) const;
  // Malformed (not 73 bytes, not version 1) or Decrypt (another session, another purpose,
  // changed bytes).
  std::expected<MasterKey, CryptoError> unwrap_master_key(std::span<const std::uint8_t> wrapped) const;

  friend void PrintTo(const PairingSession &s, std::ostream *out) { *out << "PairingSession(" << s._code << ")"; }

 private:
  PairingSession(std::string code, crypto::KeyBox<key_size> pair_key)
      : _code(std::move(code)), _pair_key(std::move(pair_key)) {}

  std::string _code;
  crypto::KeyBox<key_size> _pair_key;
};

namespace pairing {

inline constexpr std::size_t code_bytes_size = 8;

// The code of the 8 bytes HKDF gives for it: big-endian n, n mod 1,000,000 as six digits.
std::string comparison_code(std::span<const std::uint8_t, code_bytes_size> code_bytes);

// Whether `text` is a mailbox session: exactly 64 characters of 0-9 and a-f.
bool is_session_text(std::string_view text);

// A pairing payload as the compact UTF-8 JSON a mailbox message carries ("t" first). The writer
// cannot fail into memory; should it, the error is Inconsistent.
std::expected<std::vector<std::uint8_t>, SyncError> encode(const api::PairPayload &payload);

}  // namespace pairing

// The new device's account keys and signed device login, once the key message has arrived.
// `public_key`, `timestamp_ms` and `signature` make the DeviceLoginRequest; `email`, `master_key`
// and `device` the PendingAccount that finishes the sign-in with the server's Session.
struct PairingDone {
  crypto::ed25519::PublicKey public_key{};
  crypto::ed25519::Signature signature{};  // over api::device_login_message(public_key, timestamp_ms)
  std::int64_t timestamp_ms = 0;
  std::string email;  // as the key message carried it, unchecked
  MasterKey master_key;
  DeviceKey device;
};

struct PairStep;

// The side of the device that joins. `start` once; then `receive` once for each mailbox message in
// sequence order, each time with the side the previous Waiting handed back, until Done or an
// error; messages after the one that gave Done are not read. The core never checks the code: the
// user compares it before approving on the other device.
class NewDeviceSide {
 public:
  // A fresh pairing key, a fresh device key and a fresh session text (two random version-4 UUIDs
  // as 32 lowercase hex digits each). The name travels in the QR code in clear. Crypto (Rng).
  static std::expected<NewDeviceSide, SyncError> start(std::string_view name, api::Platform platform);

  // One mailbox message's payload bytes at `now_ms`. The first hello fixes the session (Waiting
  // with its code); the same hello again is accepted unchanged; a different hello fails with
  // Inconsistent, because a session swapped after the user compared the codes must not go on.
  // A key message once the session is fixed unwraps the master key and signs the login (Done).
  // Failures: Inconsistent (not exactly one PairPayload, a hello key that is not 32 bytes, a
  // different hello, a key message before any hello), Crypto (Kdf) for a low-order hello key,
  // VaultKeysMismatch when "wrapped_mk" does not unwrap. Every failure ends the side: its keys are
  // wiped and the user starts over with a new QR code.
  static std::expected<PairStep, SyncError> receive(NewDeviceSide side, std::span<const std::uint8_t> payload,
                                                    std::int64_t now_ms);

  // The QR data: "v" 1, the session text, both public keys, the name and the platform.
  const api::PairQr &pair_qr() const { return _pair_qr; }
  // None until the first hello.
  const std::optional<PairingSession> &session() const { return _session; }

  friend void PrintTo(const NewDeviceSide &, std::ostream *out) { *out << "NewDeviceSide"; }

 private:
  NewDeviceSide(api::PairQr pair_qr, PairingKey secret, DeviceKey device);

  api::PairQr _pair_qr;
  std::optional<PairingSession> _session;
  std::optional<crypto::x25519::PublicKey> _hello_key;  // the hello that fixed the session
  PairingKey _secret;
  DeviceKey _device;
};

// What `NewDeviceSide::receive` hands back.
struct PairStep {
  // The side, for the next message, and the code of its session.
  struct Waiting {
    NewDeviceSide side;
    std::string code;
  };
  using Done = PairingDone;

  std::variant<Waiting, Done> step;
};

// The side of the signed-in device. `scan`, then, after the user has compared the codes,
// `approve`, as often as needed (say after the server refused an approval); each approval wraps
// the master key afresh.
class ExistingSide {
 public:
  struct Scanned;
  struct Approval;

  // Reads the QR text: exactly one JSON PairQr, "v" 1, both keys 32 bytes and the session exactly
  // 64 characters of 0-9 and a-f (it becomes a path on the server); otherwise Inconsistent (which
  // the caller shows as "not a pairing code"). Derives the session with a pairing key of its own,
  // wiped before returning, and gives the hello to post. Crypto (Rng, or Kdf for a low-order QR
  // key). A failing scan leaves nothing behind.
  static std::expected<Scanned, SyncError> scan(std::string_view qr_text);

  // The approval for the server and the key message for the mailbox. The passphrase is not checked
  // here (it is taken over and wiped): the server checks the auth key in the request. So the key
  // message may be posted to the mailbox only after the server has accepted the approval; posted
  // before, it would hand the master key to a device that nobody with the passphrase approved.
  // Failures, first one wins: NotSignedIn, Storage, Crypto (WeakKdfParams), Inconsistent (salt not
  // 16 bytes), Crypto (Kdf, sealing the name, wrapping). The side is not changed.
  std::expected<Approval, SyncError> approve(const Store &store, Passphrase passphrase,
                                             const api::PreloginResponse &prelogin) const;

  // The new device's QR data as read.
  const api::PairQr &pair_qr() const { return _pair_qr; }
  const PairingSession &session() const { return _session; }

  friend void PrintTo(const ExistingSide &, std::ostream *out) { *out << "ExistingSide"; }

 private:
  ExistingSide(api::PairQr pair_qr, PairingSession session)
      : _pair_qr(std::move(pair_qr)), _session(std::move(session)) {}

  api::PairQr _pair_qr;
  PairingSession _session;
};

struct ExistingSide::Scanned {
  ExistingSide side;
  std::vector<std::uint8_t> hello;  // the PairPayload bytes to post as the mailbox's PairMessage
};

struct ExistingSide::Approval {
  api::ApproveDeviceRequest request;      // the new device's key, sealed name and platform; the auth key
  std::vector<std::uint8_t> key_message;  // the PairPayload bytes; post only after the server accepted
};

}  // namespace gornbrim::sync
