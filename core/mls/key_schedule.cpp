/*
 * Derives an epoch's secrets as a chain: init and commit secrets give the joiner secret, joiner
 * and PSK secrets give a member secret, and that with the GroupContext gives the epoch secret,
 * from which the named secrets branch off. A committer enters at the init secret and a new member
 * at the joiner secret; both run through from_joiner_secret and so reach the same values. The free
 * functions serve the steps around it, folding PSKs into one secret and opening a Welcome before
 * its GroupContext is known. Errors travel as std::expected, and no partly derived epoch is
 * returned.
 */
#include "core/mls/key_schedule.h"

namespace gornbrim::mls {
namespace {

// Unwraps a derivation into `out`, or keeps its error.
bool into(std::expected<crypto::SecretBuffer, MlsError> &&derived, crypto::SecretBuffer &out, MlsError &error) {
  // On failure `out` keeps its old content; on success `error` is left alone, so an earlier error
  // is not lost.
  if (!derived) {
    error = derived.error();
    return false;
  }
  out = std::move(*derived);
  return true;
}

// The joiner secret is the salt and the PSK secret the input. The zero buffer is a named local
// because the span passed to extract points into it.
crypto::SecretBuffer member_secret(const CipherSuite &suite, ByteView joiner_secret, ByteView psk_secret) {
  crypto::SecretBuffer zeros(suite.hash_size());
  return suite.extract(joiner_secret, psk_secret.empty() ? zeros.span() : psk_secret);
}

}  // namespace

std::expected<KeyScheduleEpoch, MlsError> KeyScheduleEpoch::from_init_secret(const CipherSuite &suite,
                                                                             ByteView init_secret,
                                                                             ByteView commit_secret,
                                                                             ByteView psk_secret,
                                                                             ByteView group_context) {
  // The init secret is the salt here and the commit secret the input; swapping them would give
  // another epoch than the other members have.
  crypto::SecretBuffer extracted = suite.extract(init_secret, commit_secret);
  auto joiner = suite.expand_with_label(extracted.span(), "joiner", group_context, suite.hash_size());
  if (!joiner) return std::unexpected(joiner.error());
  return from_joiner_secret(suite, joiner->span(), psk_secret, group_context);
}

std::expected<KeyScheduleEpoch, MlsError> KeyScheduleEpoch::from_joiner_secret(const CipherSuite &suite,
                                                                               ByteView joiner_secret,
                                                                               ByteView psk_secret,
                                                                               ByteView group_context) {
  // Both lengths are checked before anything is derived. With a 32-byte hash, a PSK secret of 0 or
  // 32 bytes passes and one of 31 is refused.
  if (joiner_secret.size() != suite.hash_size() || (!psk_secret.empty() && psk_secret.size() != suite.hash_size())) {
    return std::unexpected(MlsError::BadLength);
  }
  KeyScheduleEpoch e(suite);
  e._joiner.append(joiner_secret);
  crypto::SecretBuffer member = member_secret(suite, joiner_secret, psk_secret);
  crypto::SecretBuffer epoch;
  MlsError error = MlsError::BadLength;
  // The welcome secret comes from the member secret, without the GroupContext, because a joiner
  // needs it to decrypt the GroupInfo that holds that context. The epoch secret does bind the
  // context.
  bool ok = into(suite.derive_secret(member.span(), "welcome"), e._welcome, error) &&
            into(suite.expand_with_label(member.span(), "epoch", group_context, suite.hash_size()), epoch, error);
  struct Derived {
    std::string_view label;
    crypto::SecretBuffer *out;
  };
  // Each label is paired with the field it fills. The derivations are independent, so their order
  // does not matter, but the label strings decide the values.
  for (const Derived &d : {Derived{"sender data", &e._sender_data}, Derived{"encryption", &e._encryption},
                           Derived{"exporter", &e._exporter}, Derived{"external", &e._external},
                           Derived{"confirm", &e._confirmation_key}, Derived{"membership", &e._membership_key},
                           Derived{"resumption", &e._resumption_psk},
                           Derived{"authentication", &e._epoch_authenticator}, Derived{"init", &e._init}}) {
    // After the first failure the remaining derivations are skipped, and `error` still holds that
    // first cause.
    ok = ok && into(suite.derive_secret(epoch.span(), d.label), *d.out, error);
  }
  if (!ok) return std::unexpected(error);
  return e;
}

hpke::KeyPair KeyScheduleEpoch::external_key_pair() const { return _suite.derive_key_pair(_external.span()); }

std::expected<crypto::SecretBuffer, MlsError> KeyScheduleEpoch::export_secret(std::string_view label,
                                                                              ByteView context,
                                                                              std::size_t length) const {
  // The label picks a secret of its own first; the context then enters only as a hash, so it may
  // have any length.
  auto secret = _suite.derive_secret(_exporter.span(), label);
  if (!secret) return std::unexpected(secret.error());
  return _suite.expand_with_label(secret->span(), "exported", _suite.hash(context), length);
}

std::expected<crypto::SecretBuffer, MlsError> psk_secret(const CipherSuite &suite, std::span<const PskWithId> psks) {
  // Index and count are written as 16-bit numbers, so 65535 keys fit and 65536 would wrap.
  if (psks.size() > 0xffff) return std::unexpected(MlsError::BadLength);
  crypto::SecretBuffer secret(suite.hash_size());
  crypto::SecretBuffer zeros(suite.hash_size());
  // Each round mixes one key into the running secret, so order matters. Two keys get the labels
  // (id, 0, 2) and (id, 1, 2), which bind position and count; an empty list leaves the initial
  // zeros.
  for (std::size_t i = 0; i < psks.size(); ++i) {
    crypto::SecretBuffer extracted = suite.extract(zeros.span(), psks[i].psk);
    Writer label;
    write(label, psks[i].id);
    label.u16(static_cast<std::uint16_t>(i));
    label.u16(static_cast<std::uint16_t>(psks.size()));
    auto input = suite.expand_with_label(extracted.span(), "derived psk", label.view(), suite.hash_size());
    if (!input) return std::unexpected(input.error());
    // The new key's input is the salt and the running secret the input material.
    secret = suite.extract(input->span(), secret.span());
  }
  return secret;
}

std::expected<crypto::SecretBuffer, MlsError> welcome_secret(const CipherSuite &suite, ByteView joiner_secret,
                                                             ByteView psk_secret) {
  crypto::SecretBuffer member = member_secret(suite, joiner_secret, psk_secret);
  return suite.derive_secret(member.span(), "welcome");
}

std::expected<AeadKeyNonce, MlsError> welcome_key_nonce(const CipherSuite &suite, ByteView welcome_secret) {
  auto key = suite.expand_with_label(welcome_secret, "key", {}, suite.key_size());
  if (!key) return std::unexpected(key.error());
  auto nonce = suite.expand_with_label(welcome_secret, "nonce", {}, suite.nonce_size());
  if (!nonce) return std::unexpected(nonce.error());
  return AeadKeyNonce{std::move(*key), std::move(*nonce)};
}

void KeyScheduleEpoch::write(Writer &w) const {
  // The order here must stay that of read(): the fields carry a length but no name, so a swap
  // would load one secret as another.
  for (const crypto::SecretBuffer *s :
       {&_joiner, &_welcome, &_sender_data, &_encryption, &_exporter, &_external, &_confirmation_key, &_membership_key,
        &_resumption_psk, &_epoch_authenticator, &_init}) {
    w.opaque(s->span());
  }
}

std::expected<KeyScheduleEpoch, MlsError> KeyScheduleEpoch::read(Reader &r, const CipherSuite &suite) {
  KeyScheduleEpoch e(suite);
  for (crypto::SecretBuffer *s :
       {&e._joiner, &e._welcome, &e._sender_data, &e._encryption, &e._exporter, &e._external, &e._confirmation_key,
        &e._membership_key, &e._resumption_psk, &e._epoch_authenticator, &e._init}) {
    *s = r.opaque_secret();
    // A length is judged only while the reader is still good. Stored secrets of another hash size
    // are refused here instead of failing in a later derivation.
    if (r.ok() && s->size() != suite.hash_size()) r.fail(MlsError::BadLength);
  }
  if (!r.ok()) return std::unexpected(r.error());
  return e;
}

}  // namespace gornbrim::mls
