/*
 * Sets up HPKE contexts for a sender and a recipient, then encrypts, decrypts and exports with
 * them. Both sides run one Diffie-Hellman exchange, or two in the auth modes, hash the result with
 * the public keys into a shared secret, and feed that to key_schedule, which derives the key, base
 * nonce and exporter secret. The ordinary setup functions share their code with the testing ones
 * and pass null for the values to record. A Context counts its messages, so the recipient must
 * open them in the order they were sealed.
 */
#include "core/mls/hpke.h"

#include <algorithm>
#include <string_view>

#include "core/crypto/aes128gcm.h"
#include "core/crypto/hkdf.h"
#include "core/crypto/random.h"
#include "core/crypto/x25519.h"
#include "core/mls/hpke_testing.h"

namespace gornbrim::mls::hpke {

struct ContextAccess {
  static Context make(Context::Role role, crypto::KeyBox<Nk> key, crypto::KeyBox<Nn> nonce,
                      crypto::KeyBox<Nh> exporter) {
    return Context(role, std::move(key), std::move(nonce), std::move(exporter));
  }
  // Going back to a number already used makes the next seal repeat a nonce under the same key,
  // which breaks AES-GCM.
  static void set_sequence(Context &c, std::uint32_t high, std::uint64_t low) {
    c._seq_high = high;
    c._seq_low = low;
  }
};

namespace {

using crypto::Hkdf;
using crypto::KeyBox;
using crypto::SecretBuffer;

// Ids go in as two bytes, high byte first. The KEM steps and the key schedule use different
// suites, so their derivations stay apart even for equal labels and input.
constexpr std::uint8_t kem_suite[] = {'K', 'E', 'M', kem_id >> 8, kem_id & 0xff};
constexpr std::uint8_t hpke_suite[] = {'H', 'P', 'K', 'E', kem_id >> 8, kem_id & 0xff,
                                       kdf_id >> 8, kdf_id & 0xff, aead_id >> 8, aead_id & 0xff};
constexpr std::string_view version_label = "HPKE-v1";

ByteView text(std::string_view s) { return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()}; }

// Hashes version, suite, label and ikm as one string, which ties the result to its purpose. The
// ikm can be a DH result or a psk, hence the SecretBuffer.
Hkdf labeled_extract(ByteView suite, ByteView salt, std::string_view label, ByteView ikm) {
  SecretBuffer labeled;
  labeled.reserve(version_label.size() + suite.size() + label.size() + ikm.size());
  labeled.append(text(version_label));
  labeled.append(suite);
  labeled.append(text(label));
  labeled.append(ikm);
  return Hkdf::extract(salt, labeled.span());
}

// L is at most 255 * Nh, as every caller makes sure.
void labeled_expand(const Hkdf &prk, ByteView suite, std::string_view label, ByteView info,
                    std::span<std::uint8_t> out) {
  Bytes labeled;
  labeled.reserve(2 + version_label.size() + suite.size() + label.size() + info.size());
  // The output length leads the hashed input as two big-endian bytes, 0x00 0x20 for 32 bytes.
  // Asking for a different length therefore gives unrelated output, not a prefix of the longer
  // one.
  labeled.push_back(static_cast<std::uint8_t>(out.size() >> 8));
  labeled.push_back(static_cast<std::uint8_t>(out.size()));
  labeled.insert(labeled.end(), version_label.begin(), version_label.end());
  labeled.insert(labeled.end(), suite.begin(), suite.end());
  labeled.insert(labeled.end(), label.begin(), label.end());
  labeled.insert(labeled.end(), info.begin(), info.end());
  (void)prk.expand(labeled, out);
}

// Here dh is one exchange's result, or two joined in the auth modes. Passing the public keys as
// kem_context makes the secret depend on them too, so a swapped key gives a different secret.
KeyBox<Nsecret> extract_and_expand(ByteView dh, ByteView kem_context) {
  Hkdf eae_prk = labeled_extract(kem_suite, {}, "eae_prk", dh);
  KeyBox<Nsecret> shared;
  labeled_expand(eae_prk, kem_suite, "shared_secret", kem_context, shared.bytes());
  return shared;
}

std::expected<KeyBox<crypto::x25519::key_size>, MlsError> dh(PrivateKeyView own, ByteView peer) {
  // Must come before the fixed-size span below, which takes Npk bytes from the pointer without
  // checking and would read past a shorter key.
  if (peer.size() != Npk) return std::unexpected(MlsError::BadLength);
  auto shared = crypto::x25519::shared_secret(own, std::span<const std::uint8_t, Npk>(peer.data(), Npk));
  if (!shared) return std::unexpected(MlsError::BadKey);
  return std::move(*shared);
}

bool is_auth(Mode mode) { return mode == Mode::auth || mode == Mode::auth_psk; }

std::expected<Context, MlsError> key_schedule(Context::Role role, Mode mode, ByteView shared_secret, ByteView info,
                                              Psk psk, testing::SetupValues *values) {
  // VerifyPSKInputs: the default psk and psk_id are empty.
  bool got_psk = !psk.key.empty(), got_psk_id = !psk.id.empty();
  bool psk_mode = mode == Mode::psk || mode == Mode::auth_psk;
  // Key and id must come together, and exactly in the psk modes. A key without an id fails the
  // first test; a complete psk in base mode passes it but fails the second, since got_psk is true
  // and psk_mode false.
  if (got_psk != got_psk_id || got_psk != psk_mode) return std::unexpected(MlsError::BadPsk);

  Hkdf psk_id_hash = labeled_extract(hpke_suite, {}, "psk_id_hash", psk.id);
  Hkdf info_hash = labeled_extract(hpke_suite, {}, "info_hash", info);
  // Laid out as the mode byte, psk_id_hash, then info_hash. Both sides must build the same bytes:
  // a different mode, id or info gives different keys, and the recipient's first open fails.
  std::array<std::uint8_t, 1 + 2 * Nh> context;
  context[0] = static_cast<std::uint8_t>(mode);
  std::ranges::copy(psk_id_hash.prk(), context.begin() + 1);
  std::ranges::copy(info_hash.prk(), context.begin() + 1 + Nh);

  // The shared secret is the salt and the psk the input, so outside the psk modes the input is
  // just the labels with an empty psk.
  Hkdf secret = labeled_extract(hpke_suite, shared_secret, "secret", psk.key);
  KeyBox<Nk> key;
  KeyBox<Nn> base_nonce;
  KeyBox<Nh> exporter;
  labeled_expand(secret, hpke_suite, "key", context, key.bytes());
  labeled_expand(secret, hpke_suite, "base_nonce", context, base_nonce.bytes());
  labeled_expand(secret, hpke_suite, "exp", context, exporter.bytes());
  if (values) {
    values->shared_secret.assign(shared_secret.begin(), shared_secret.end());
    values->key_schedule_context.assign(context.begin(), context.end());
    values->secret.assign(secret.prk().begin(), secret.prk().end());
  }
  return ContextAccess::make(role, std::move(key), std::move(base_nonce), std::move(exporter));
}

std::expected<Sender, MlsError> setup_sender_from(const KeyPair &ephemeral, Mode mode, ByteView pk_r, ByteView info,
                                                  Psk psk, const KeyBox<Nsk> *sender_private,
                                                  testing::SetupValues *values) {
  // The auth branch below dereferences sender_private. In the other modes a key passed here is
  // ignored.
  if (is_auth(mode) && sender_private == nullptr) return std::unexpected(MlsError::BadLength);
  auto first = dh(ephemeral.private_key.bytes(), pk_r);
  if (!first) return std::unexpected(first.error());
  Bytes enc(ephemeral.public_key.begin(), ephemeral.public_key.end());
  // The order is enc, pk_r, then pk_s in the auth modes, and setup_recipient_traced must append
  // them in the same order or the two shared secrets differ.
  Bytes kem_context = enc;
  kem_context.insert(kem_context.end(), pk_r.begin(), pk_r.end());
  SecretBuffer dh_bytes;
  dh_bytes.append(first->bytes());
  if (is_auth(mode)) {
    auto second = dh(sender_private->bytes(), pk_r);
    if (!second) return std::unexpected(second.error());
    dh_bytes.append(second->bytes());
    PublicKey pk_s = public_key_of(sender_private->bytes());
    kem_context.insert(kem_context.end(), pk_s.begin(), pk_s.end());
  }
  KeyBox<Nsecret> shared = extract_and_expand(dh_bytes.span(), kem_context);
  auto context = key_schedule(Context::Role::sender, mode, shared.bytes(), info, psk, values);
  if (!context) return std::unexpected(context.error());
  return Sender{std::move(enc), std::move(*context)};
}

}  // namespace

// Deterministic: the same ikm gives the same pair. X25519 clamps the scalar when it is used, so
// the expanded bytes need no range check.
KeyPair derive_key_pair(ByteView ikm) {
  Hkdf dkp_prk = labeled_extract(kem_suite, {}, "dkp_prk", ikm);
  KeyPair pair;
  labeled_expand(dkp_prk, kem_suite, "sk", {}, pair.private_key.bytes());
  pair.public_key = public_key_of(pair.private_key.bytes());
  return pair;
}

std::expected<KeyPair, MlsError> generate_key_pair() {
  KeyBox<Nsk> ikm;
  if (!crypto::random::fill(ikm.bytes())) return std::unexpected(MlsError::RandomUnavailable);
  return derive_key_pair(ikm.bytes());
}

PublicKey public_key_of(PrivateKeyView private_key) { return crypto::x25519::public_key(private_key); }

// XORs the 96-bit sequence, big-endian, into the base nonce: high covers bytes 0 to 3, low bytes 4
// to 11. With high 0 and low 0x0102, byte 10 is XORed with 1 and byte 11 with 2.
bool Context::nonce(std::span<std::uint8_t, Nn> out) const {
  // The largest number is refused, never used: advancing past it would wrap to zero and repeat the
  // first nonce.
  if (_seq_high == 0xffff'ffffu && _seq_low == ~std::uint64_t{0}) return false;
  std::ranges::copy(_base_nonce.bytes(), out.begin());
  for (int i = 0; i < 4; ++i) out[i] ^= static_cast<std::uint8_t>(_seq_high >> (24 - 8 * i));
  for (int i = 0; i < 8; ++i) out[4 + i] ^= static_cast<std::uint8_t>(_seq_low >> (56 - 8 * i));
  return true;
}

void Context::advance() {
  // When low wraps to zero, the carry goes into high. High itself can't wrap here, because seal
  // and open stop at the nonce check first.
  if (++_seq_low == 0) ++_seq_high;
}

std::expected<Bytes, MlsError> Context::seal(ByteView aad, ByteView plaintext) {
  if (_role != Role::sender) return std::unexpected(MlsError::ContentNotAllowed);
  KeyBox<Nn> n;
  if (!nonce(n.bytes())) return std::unexpected(MlsError::MessageLimit);
  Bytes out(plaintext.size() + Nt);
  if (!crypto::aes128gcm::seal(out, plaintext, aad, n.bytes(), _key.bytes())) {
    return std::unexpected(MlsError::BadLength);
  }
  // Runs only once the cipher has succeeded, so a failed seal uses up no number and the recipient
  // stays in step.
  advance();
  return out;
}

std::expected<SecretBuffer, MlsError> Context::open(ByteView aad, ByteView ciphertext) {
  if (_role != Role::recipient) return std::unexpected(MlsError::ContentNotAllowed);
  // Without this check the subtraction below would wrap to a huge size for input shorter than the
  // tag.
  if (ciphertext.size() < Nt) return std::unexpected(MlsError::DecryptionFailed);
  KeyBox<Nn> n;
  if (!nonce(n.bytes())) return std::unexpected(MlsError::MessageLimit);
  SecretBuffer out(ciphertext.size() - Nt);
  if (!crypto::aes128gcm::open(out.span(), ciphertext, aad, n.bytes(), _key.bytes())) {
    return std::unexpected(MlsError::DecryptionFailed);
  }
  // A message that fails to decrypt leaves the sequence alone, so the genuine message with that
  // number can still be opened.
  advance();
  return out;
}

// Works for either role and leaves the sequence untouched, so the same context and length give the
// same secret at any time. Length zero skips the expansion and returns an empty buffer.
std::expected<SecretBuffer, MlsError> Context::export_secret(ByteView exporter_context, std::size_t length) const {
  if (length > max_export) return std::unexpected(MlsError::BadLength);
  // Works on a copy, so the context keeps its exporter secret for later exports.
  Hkdf prk(KeyBox<Nh>::copy_of(_exporter_secret.bytes()));
  SecretBuffer out(length);
  if (length > 0) labeled_expand(prk, hpke_suite, "sec", exporter_context, out.span());
  return out;
}

std::expected<Sender, MlsError> setup_sender(Mode mode, ByteView recipient_public, ByteView info, Psk psk,
                                             const KeyBox<Nsk> *sender_private) {
  auto ephemeral = generate_key_pair();
  if (!ephemeral) return std::unexpected(ephemeral.error());
  return setup_sender_from(*ephemeral, mode, recipient_public, info, psk, sender_private, nullptr);
}

std::expected<Context, MlsError> setup_recipient(Mode mode, ByteView enc, PrivateKeyView recipient_private,
                                                 ByteView info, Psk psk, ByteView sender_public) {
  return testing::setup_recipient_traced(mode, enc, recipient_private, info, psk, sender_public, nullptr);
}

// Encrypts a single message under a context made for it alone. The new ephemeral key gives each
// call its own keys, so enc must travel with the ciphertext.
std::expected<Sealed, MlsError> seal_base(ByteView recipient_public, ByteView info, ByteView aad,
                                          ByteView plaintext) {
  auto sender = setup_sender(Mode::base, recipient_public, info);
  if (!sender) return std::unexpected(sender.error());
  auto ct = sender->context.seal(aad, plaintext);
  if (!ct) return std::unexpected(ct.error());
  return Sealed{std::move(sender->enc), std::move(*ct)};
}

// Opens only the first message of a sender's context, since the recipient context is built anew on
// each call.
std::expected<SecretBuffer, MlsError> open_base(ByteView enc, PrivateKeyView recipient_private, ByteView info,
                                                ByteView aad, ByteView ciphertext) {
  auto context = setup_recipient(Mode::base, enc, recipient_private, info);
  if (!context) return std::unexpected(context.error());
  return context->open(aad, ciphertext);
}

namespace testing {

// Fixing ikm_e fixes the ephemeral key, so enc and the derived keys can be compared with known
// answers. Reusing it with the same other inputs repeats key and nonces.
std::expected<Sender, MlsError> setup_sender_with_ephemeral(Mode mode, ByteView recipient_public, ByteView info,
                                                            ByteView ikm_e, Psk psk,
                                                            const KeyBox<Nsk> *sender_private,
                                                            SetupValues *values) {
  KeyPair ephemeral = derive_key_pair(ikm_e);
  return setup_sender_from(ephemeral, mode, recipient_public, info, psk, sender_private, values);
}

std::expected<Context, MlsError> setup_recipient_traced(Mode mode, ByteView enc, PrivateKeyView recipient_private,
                                                        ByteView info, Psk psk, ByteView sender_public,
                                                        SetupValues *values) {
  if (is_auth(mode) && sender_public.size() != Npk) return std::unexpected(MlsError::BadLength);
  auto first = dh(recipient_private, enc);
  if (!first) return std::unexpected(first.error());
  // Computed from the private key, so it always matches the key used in the exchange.
  PublicKey pk_r = public_key_of(recipient_private);
  Bytes kem_context(enc.begin(), enc.end());
  kem_context.insert(kem_context.end(), pk_r.begin(), pk_r.end());
  SecretBuffer dh_bytes;
  dh_bytes.append(first->bytes());
  if (is_auth(mode)) {
    // Gives the same value as the sender's second exchange, which used its own private key with
    // pk_r.
    auto second = dh(recipient_private, sender_public);
    if (!second) return std::unexpected(second.error());
    dh_bytes.append(second->bytes());
    kem_context.insert(kem_context.end(), sender_public.begin(), sender_public.end());
  }
  KeyBox<Nsecret> shared = extract_and_expand(dh_bytes.span(), kem_context);
  return key_schedule(Context::Role::recipient, mode, shared.bytes(), info, psk, values);
}

// Lets a test reach the limit without sealing 2^96 messages. With high at its maximum and low one
// below, one seal succeeds and the next returns MessageLimit.
void set_sequence(Context &context, std::uint32_t high, std::uint64_t low) {
  ContextAccess::set_sequence(context, high, low);
}

}  // namespace testing
}  // namespace gornbrim::mls::hpke
