// Unprotecting under the fixed keys of the message-protection vectors. Mode byte 0: the rest is
// an MLSMessage, unprotected as it is. Mode byte 1: a content type byte, then a
// PrivateMessageContent that the target encrypts properly as leaf 1's first message, so the
// fuzzer reaches content decoding, the padding check and the signature check. Nothing may read
// out of bounds, and the ratchet key is consumed exactly when the message is accepted.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/mls/framing.h"
#include "core/mls/hex_testing.h"

using namespace gornbrim::mls;

namespace {

using gornbrim::mls::testing::hex;

struct Fixture {
  CipherSuite suite = CipherSuite::standard();
  GroupContext context;
  Bytes membership_key = hex("1f338b39337d019ab52c797bc836875998387e88fe711287df2258bc8f9967fb");
  Bytes sender_data_secret = hex("b21dfbbf69da2fec93299d8bd0795ad0aec22b42d83ff10a2e5e3f997672b8b3");
  Bytes encryption_secret = hex("4db33574f514024e61e2a15e71527182f62561d84b4d8230501b623d848df998");
  Bytes signature_pub = hex("62087f5b047e5292d5d29ded0977442788633c196a607988238b8c4374b4b4be");
  SignatureKeyLookup lookup = [this](const Sender &s) -> std::optional<Bytes> {
    if (s.sender_type == SenderType::member && s.index == 1) return signature_pub;
    return std::nullopt;
  };

  Fixture() {
    context.cipher_suite = 1;
    context.group_id = hex("42e4c3a73738d838cb4f9dc550cb81406206943f9e6870ee150f2000ae8aa780");
    context.epoch = 1184274;
    context.tree_hash = hex("a257a326c7b632ce7ccdea8d3a3b5c3c2daa53a21029b3673ee05e9a3cea5934");
    context.confirmed_transcript_hash = hex("59b10f7a137e853c4ef7ce43d2fe0a481bb80652f648c5efab11c3141a1ba60c");
  }
  EpochView epoch() const { return EpochView{suite, context, membership_key, sender_data_secret}; }
};

// plaintext sealed as leaf 1's generation 0, with a zero reuse guard.
PrivateMessage seal_content(const Fixture &f, ContentType type, ByteView plaintext) {
  PrivateMessage m;
  m.group_id = f.context.group_id;
  m.epoch = f.context.epoch;
  m.content_type = type;
  SecretTree tree = SecretTree::make(f.suite, f.encryption_secret, 2).value();
  RatchetKey key = tree.next_key(1, type == ContentType::application ? RatchetType::application
                                                                     : RatchetType::handshake)
                       .value();
  Writer aad;
  aad.opaque(m.group_id);
  aad.u64(m.epoch);
  aad.u8(static_cast<std::uint8_t>(type));
  Bytes sender_aad = aad.finish();
  aad.opaque(m.authenticated_data);
  m.ciphertext = f.suite.seal(key.key.span(), key.nonce.span(), aad.view(), plaintext).value();
  auto sender_key = sender_data_key_nonce(f.suite, f.sender_data_secret, m.ciphertext).value();
  const std::uint8_t sender[12] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  m.encrypted_sender_data = f.suite.seal(sender_key.key.span(), sender_key.nonce.span(), sender_aad, sender).value();
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const Fixture f;
  if (size < 2) return 0;
  SecretTree tree = SecretTree::make(f.suite, f.encryption_secret, 2).value();
  if (data[0] % 2 == 0) {
    auto message = decode<MlsMessage>(ByteView(data + 1, size - 1));
    if (!message) return 0;
    if (auto *pub = std::get_if<PublicMessage>(&message->message)) {
      (void)unprotect_public(f.epoch(), *pub, f.lookup);
    } else if (auto *priv = std::get_if<PrivateMessage>(&message->message)) {
      (void)unprotect_private(f.epoch(), tree, *priv, f.lookup);
    }
    return 0;
  }
  auto type = static_cast<ContentType>(data[1] % 3 + 1);
  PrivateMessage m = seal_content(f, type, ByteView(data + 2, size - 2));
  auto got = unprotect_private(f.epoch(), tree, m, f.lookup);
  // The key is consumed exactly when the message is accepted.
  bool still_there =
      tree.key_for(1, type == ContentType::application ? RatchetType::application : RatchetType::handshake, 0)
          .has_value();
  if (got.has_value() == still_there) std::abort();
  return 0;
}
