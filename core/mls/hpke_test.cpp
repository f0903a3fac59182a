/*
 * Runs HPKE setup, sealing, opening and exporting in all four modes, then the inputs each step has
 * to refuse. The tests build a Parties of their own, let setup_sender produce an enc, and hand
 * that enc to setup_recipient so the two contexts can be compared. Each context counts its
 * messages by itself, so a recipient has to open in the order the sender sealed, unless
 * set_sequence moves its counter. Most refusals are matched against an exact MlsError, which shows
 * the check that stopped the call.
 */
#include "core/mls/hpke.h"

#include <gtest/gtest.h>

#include "core/mls/hpke_testing.h"
#include "tests/support/hex.h"
#include "tests/support/wipe_recorder.h"

namespace gornbrim::mls::hpke {
namespace {

using gornbrim::testing::from_hex;

// The key pairs come from fixed keying material, so they are the same on every run; setup_sender
// still makes a fresh ephemeral key, so enc and the ciphertexts differ. Psk holds only views, so a
// Parties must outlive each Psk built from its psk and psk_id.
struct Parties {
  KeyPair recipient = derive_key_pair(from_hex("6db9df30aa07dd42ee5e8181afdb977e538f5e1fec8a06223f33f7013e525037"));
  KeyPair sender = derive_key_pair(from_hex("f4ec9b33b792c372c1d2c2063507b684ef925b8c75a42dbcbf57d63ccd381600"));
  Bytes info = from_hex("4f6465206f6e2061204772656369616e2055726e");
  Bytes psk = from_hex("0247fd33b913760fa1fa51e1892d9f307fbe65eb171e8132c2af18555a738b82");
  Bytes psk_id = from_hex("456e6e796e20447572696e206172616e204d6f726961");
};

TEST(Hpke, EveryModeSealsAndOpensInSequence) {
  Parties p;
  struct Case {
    Mode mode;
    bool psk;
    bool auth;
  };
  for (const Case &c : {Case{Mode::base, false, false}, Case{Mode::psk, true, false}, Case{Mode::auth, false, true},
                        Case{Mode::auth_psk, true, true}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    Psk psk = c.psk ? Psk{p.psk, p.psk_id} : Psk{};
    auto s = setup_sender(c.mode, p.recipient.public_key, p.info, psk, c.auth ? &p.sender.private_key : nullptr);
    ASSERT_TRUE(s.has_value());
    auto r = setup_recipient(c.mode, s->enc, p.recipient.private_key.bytes(), p.info, psk,
                             c.auth ? ByteView(p.sender.public_key) : ByteView());
    ASSERT_TRUE(r.has_value());
    Bytes first = s->context.seal(from_hex("01"), from_hex("aa")).value();
    Bytes second = s->context.seal(from_hex("02"), from_hex("aa")).value();
    EXPECT_NE(first, second);  // a new nonce for each message
    // The failed open must leave the recipient's counter at 0. If it advanced, the next line would
    // try the first message under nonce 1 and fail.
    EXPECT_FALSE(r->open(from_hex("01"), second).has_value());  // out of order: the counter says 0
    EXPECT_EQ(r->open(from_hex("01"), first).value().span()[0], 0xaa);
    EXPECT_EQ(r->open(from_hex("02"), second).value().span()[0], 0xaa);
    // 64 bytes is two SHA-256 blocks, so the expansion has to go past its first block. Exporting
    // is const and uses up no sequence number.
    EXPECT_EQ(s->context.export_secret(from_hex("00"), 64).value().size(), 64u);
    EXPECT_TRUE(std::ranges::equal(s->context.export_secret(from_hex("00"), 64)->span(),
                                   r->export_secret(from_hex("00"), 64)->span()));
  }
}

TEST(Hpke, RefusesPskInputsThatDoNotFitTheMode) {
  Parties p;
  struct Case {
    const char *what;
    Mode mode;
    Psk psk;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"a PSK in base mode", Mode::base, Psk{p.psk, p.psk_id}},
           {"a PSK in auth mode", Mode::auth, Psk{p.psk, p.psk_id}},
           {"no PSK in psk mode", Mode::psk, Psk{}},
           {"no PSK in auth_psk mode", Mode::auth_psk, Psk{}},
           {"a PSK without its id", Mode::psk, Psk{p.psk, {}}},
           {"an id without its PSK", Mode::psk, Psk{{}, p.psk_id}},
           {"an id alone in base mode", Mode::base, Psk{{}, p.psk_id}},
       }) {
    SCOPED_TRACE(c.what);
    // The sender's private key is passed in every case, so a missing key cannot cause the refusal
    // in the auth modes; the base and psk modes ignore it.
    auto s = setup_sender(c.mode, p.recipient.public_key, p.info, c.psk, &p.sender.private_key);
    EXPECT_EQ(s.error(), MlsError::BadPsk);
    // The sender's public key serves as enc because it is a well-formed 32-byte key. Neither its
    // length nor its order can then be refused in place of the PSK.
    auto r = setup_recipient(c.mode, Bytes(p.sender.public_key.begin(), p.sender.public_key.end()),
                             p.recipient.private_key.bytes(), p.info, c.psk, p.sender.public_key);
    EXPECT_EQ(r.error(), MlsError::BadPsk);
  }
}

TEST(Hpke, RefusesAFlippedBitInCiphertextAadOrEnc) {
  Parties p;
  auto sealed = seal_base(p.recipient.public_key, p.info, from_hex("0a0b"), from_hex("68656c6c6f")).value();
  auto open = [&](const Bytes &enc, const Bytes &aad, const Bytes &ct) {
    return open_base(enc, p.recipient.private_key.bytes(), p.info, aad, ct);
  };
  ASSERT_TRUE(open(sealed.enc, from_hex("0a0b"), sealed.ciphertext).has_value());
  // The 5-byte plaintext seals to 21 bytes with its 16-byte tag, which is 168 bits. A step of 7 is
  // shorter than a byte, so each byte of text and tag is hit at least once; bit 14, for example,
  // is bit 6 of byte 1.
  for (std::size_t bit = 0; bit < sealed.ciphertext.size() * 8; bit += 7) {
    Bytes ct = sealed.ciphertext;
    ct[bit / 8] ^= static_cast<std::uint8_t>(1 << bit % 8);
    EXPECT_EQ(open(sealed.enc, from_hex("0a0b"), ct).error(), MlsError::DecryptionFailed) << bit;
  }
  EXPECT_EQ(open(sealed.enc, from_hex("0a0a"), sealed.ciphertext).error(), MlsError::DecryptionFailed);
  for (std::size_t bit = 0; bit < 255; bit += 13) {  // the top bit of an X25519 key is ignored
    Bytes enc = sealed.enc;
    enc[bit / 8] ^= static_cast<std::uint8_t>(1 << bit % 8);
    // A changed enc may be refused in setup or only when the tag is checked, so no particular
    // error is asked for.
    auto opened = open(enc, from_hex("0a0b"), sealed.ciphertext);
    EXPECT_FALSE(opened.has_value()) << bit;
  }
  // An enc of 31 bytes is reported as a length error, not as a failed decryption.
  EXPECT_EQ(open(Bytes(sealed.enc.begin(), sealed.enc.end() - 1), from_hex("0a0b"), sealed.ciphertext).error(),
            MlsError::BadLength);
}

// With a point of low order X25519 gives an all-zero result whatever the private key, so the
// shared secret would not depend on it. The loop feeds each point in by the three ways a peer's
// key arrives: as recipient key, as enc and as sender key.
TEST(Hpke, RefusesPublicKeysOfLowOrder) {
  Parties p;
  for (std::string_view point : {
           "0000000000000000000000000000000000000000000000000000000000000000",
           "0100000000000000000000000000000000000000000000000000000000000000",
           "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
           "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
           "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
       }) {
    SCOPED_TRACE(point);
    Bytes key = from_hex(point);
    EXPECT_EQ(setup_sender(Mode::base, key, p.info).error(), MlsError::BadKey);
    EXPECT_EQ(setup_recipient(Mode::base, key, p.recipient.private_key.bytes(), p.info).error(), MlsError::BadKey);
    // The enc has to be a good one here, so that BadKey can only come from the sender's public
    // key. That it was made in base mode does not matter, since setup alone cannot notice a mode
    // mismatch.
    auto honest = setup_sender(Mode::base, p.recipient.public_key, p.info).value();
    EXPECT_EQ(setup_recipient(Mode::auth, honest.enc, p.recipient.private_key.bytes(), p.info, {}, key).error(),
              MlsError::BadKey);
  }
}

TEST(Hpke, RefusesLongExportsAndASpentCounter) {
  Parties p;
  auto s = setup_sender(Mode::base, p.recipient.public_key, p.info).value();
  auto r = setup_recipient(Mode::base, s.enc, p.recipient.private_key.bytes(), p.info).value();
  // HKDF-Expand numbers its blocks with one byte, so it yields at most 255 blocks of 32 bytes,
  // 8160 in all.
  EXPECT_EQ(s.context.export_secret({}, max_export)->size(), 8160u);
  EXPECT_EQ(s.context.export_secret({}, max_export + 1).error(), MlsError::BadLength);
  EXPECT_EQ(r.export_secret({}, max_export + 1).error(), MlsError::BadLength);

  // The last sequence number, 2^96 - 1, may never be used: the one before it is the last message.
  testing::set_sequence(s.context, 0xffff'ffffu, ~std::uint64_t{0} - 1);
  // Both contexts now stand at 2^96 - 2. One message uses that number and advances to 2^96 - 1,
  // where the next call is refused.
  testing::set_sequence(r, 0xffff'ffffu, ~std::uint64_t{0} - 1);
  Bytes last = s.context.seal({}, from_hex("01")).value();
  EXPECT_EQ(s.context.seal({}, from_hex("01")).error(), MlsError::MessageLimit);
  EXPECT_TRUE(r.open({}, last).has_value());
  // The same ciphertext now gives MessageLimit and not DecryptionFailed, so the spent counter is
  // reported ahead of any tag mismatch.
  EXPECT_EQ(r.open({}, last).error(), MlsError::MessageLimit);

  // The counter carries into its high word.
  auto s2 = setup_sender(Mode::base, p.recipient.public_key, p.info).value();
  auto r2 = setup_recipient(Mode::base, s2.enc, p.recipient.private_key.bytes(), p.info).value();
  testing::set_sequence(s2.context, 0, ~std::uint64_t{0});
  testing::set_sequence(r2, 0, ~std::uint64_t{0});
  // This message uses high 0 and low 2^64 - 1, so advancing has to make the counter high 1 and low
  // 0.
  s2.context.seal({}, {}).value();
  Bytes carried = s2.context.seal({}, {}).value();
  // The recipient is placed at high 1, low 0 by hand. Had the sender's low word wrapped without a
  // carry, its nonce would be that of number 0 and the open below would fail.
  testing::set_sequence(r2, 1, 0);
  EXPECT_TRUE(r2.open({}, carried).has_value());
}

TEST(Hpke, ASenderOnlySealsAndARecipientOnlyOpens) {
  Parties p;
  auto s = setup_sender(Mode::base, p.recipient.public_key, p.info).value();
  auto r = setup_recipient(Mode::base, s.enc, p.recipient.private_key.bytes(), p.info).value();
  // 16 bytes is the length of a sealed empty message, a bare tag, so the input is not too short to
  // be a ciphertext.
  EXPECT_FALSE(s.context.open({}, Bytes(16, 0)).has_value());
  EXPECT_FALSE(r.seal({}, {}).has_value());
  // An absent sender key in an auth mode counts as a key of the wrong length, on the sender's side
  // as on the recipient's.
  EXPECT_EQ(setup_sender(Mode::auth, p.recipient.public_key, p.info).error(), MlsError::BadLength);
  EXPECT_EQ(setup_recipient(Mode::auth, s.enc, p.recipient.private_key.bytes(), p.info).error(), MlsError::BadLength);
}

TEST(Hpke, ADroppedContextAndKeyPairLeaveEveryKeyBufferZeroed) {
  Parties p;
  gornbrim::testing::WipeRecorder recorder;
  {
    // The pair and the context live in an inner scope so that they are destroyed before the counts
    // are read. The keys in p outlive the recorder, so their destruction adds nothing to the
    // counts.
    KeyPair pair = derive_key_pair(from_hex("00112233445566778899aabbccddeeff"));
    auto s = setup_sender(Mode::auth_psk, p.recipient.public_key, p.info, {p.psk, p.psk_id}, &pair.private_key).value();
    s.context.seal({}, from_hex("01")).value();
    s.context.export_secret({}, 32).value();
  }
  EXPECT_GE(recorder.count(Nk), 1u);   // the context's key
  EXPECT_GE(recorder.count(Nn), 1u);   // its base nonce
  // Nsk, Nsecret and Nh are all 32, so private keys and secrets of different kinds fall under this
  // one count.
  EXPECT_GE(recorder.count(Nh), 4u);   // exporter secret, private keys, shared secret, PRKs
  EXPECT_TRUE(recorder.all_zeroed());
}

}  // namespace
}  // namespace gornbrim::mls::hpke
