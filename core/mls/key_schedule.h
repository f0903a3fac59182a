// The MLS key schedule (RFC 9420 sections 8, 8.1 to 8.7): one epoch's secrets from the previous
// init secret, the commit secret, the PSK secret and the epoch's GroupContext, or from a
// Welcome's joiner secret; the PSK secret of a list of pre-shared keys; the exporter; the
// external key pair; the Welcome's key and nonce. Every secret lives in a wiping buffer and goes
// when the epoch does; the intermediate ones are wiped as soon as they are used. An epoch is a
// plain value for one thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "core/crypto/secret.h"
#include "core/mls/error.h"
#include "core/mls/messages.h"
#include "core/mls/suite.h"

namespace gornbrim::mls {

class KeyScheduleEpoch {
 public:
  // joiner_secret = ExpandWithLabel(Extract(init_secret, commit_secret), "joiner", context, Nh),
  // then as from_joiner_secret. `group_context` is the encoded GroupContext of the new epoch;
  // an empty psk_secret stands for Nh zero bytes.
  static std::expected<KeyScheduleEpoch, MlsError> from_init_secret(const CipherSuite &suite, ByteView init_secret,
                                                                    ByteView commit_secret, ByteView psk_secret,
                                                                    ByteView group_context);
  static std::expected<KeyScheduleEpoch, MlsError> from_joiner_secret(const CipherSuite &suite,
                                                                      ByteView joiner_secret, ByteView psk_secret,
                                                                      ByteView group_context);

  ByteView joiner_secret() const { return _joiner.span(); }
  ByteView welcome_secret() const { return _welcome.span(); }
  ByteView sender_data_secret() const { return _sender_data.span(); }
  ByteView encryption_secret() const { return _encryption.span(); }
  ByteView exporter_secret() const { return _exporter.span(); }
  ByteView external_secret() const { return _external.span(); }
  ByteView confirmation_key() const { return _confirmation_key.span(); }
  ByteView membership_key() const { return _membership_key.span(); }
  ByteView resumption_psk() const { return _resumption_psk.span(); }
  ByteView epoch_authenticator() const { return _epoch_authenticator.span(); }
  // The next epoch's init secret.
  ByteView init_secret() const { return _init.span(); }

  // The epoch's secrets in a stored state, and back; read() takes exactly what write() wrote.
  void write(Writer &w) const;
  static std::expected<KeyScheduleEpoch, MlsError> read(Reader &r, const CipherSuite &suite);

  // KEM.DeriveKeyPair(external_secret): the group's external key pair; its public key is the
  // external_pub extension.
  hpke::KeyPair external_key_pair() const;
  // MLS-Exporter(label, context, length).
  std::expected<crypto::SecretBuffer, MlsError> export_secret(std::string_view label, ByteView context,
                                                              std::size_t length) const;

 private:
  explicit KeyScheduleEpoch(const CipherSuite &suite) : _suite(suite) {}

  CipherSuite _suite;
  crypto::SecretBuffer _joiner, _welcome, _sender_data, _encryption, _exporter, _external, _confirmation_key,
      _membership_key, _resumption_psk, _epoch_authenticator, _init;
};

// One pre-shared key with its id, as a Commit or GroupSecrets lists them.
struct PskWithId {
  PreSharedKeyId id;
  ByteView psk;
};
// psk_secret (section 8.4): Nh zero bytes when the list is empty.
std::expected<crypto::SecretBuffer, MlsError> psk_secret(const CipherSuite &suite, std::span<const PskWithId> psks);

// welcome_secret = DeriveSecret(Extract(joiner_secret, psk_secret), "welcome"), and the key and
// nonce that encrypt a Welcome's GroupInfo (section 12.4.3.1).
std::expected<crypto::SecretBuffer, MlsError> welcome_secret(const CipherSuite &suite, ByteView joiner_secret,
                                                             ByteView psk_secret);
struct AeadKeyNonce {
  crypto::SecretBuffer key;
  crypto::SecretBuffer nonce;
};
std::expected<AeadKeyNonce, MlsError> welcome_key_nonce(const CipherSuite &suite, ByteView welcome_secret);

}  // namespace gornbrim::mls
