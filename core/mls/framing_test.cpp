/*
 * Exercises sealing and opening of messages with two copies of one epoch: a fixture derives a
 * sending and a receiving secret tree from the same encryption secret, so what one seals the other
 * can open while each keeps its own ratchet state. The tests build a genuine message, alter one
 * thing and expect one particular error. They then open the genuine message to show that the
 * refusals used up no key. Order matters, because sending advances the sender's ratchet and
 * opening spends a key of the receiver's.
 */
#include "core/mls/framing.h"

#include <gtest/gtest.h>

#include "tests/support/hex.h"

namespace gornbrim::mls {
namespace framing_test {

using gornbrim::testing::from_hex;

// A fixed seed gives the same key pair in each run, and different fill bytes give different
// signers.
SigningKey key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> seed;
  seed.fill(fill);
  return SigningKey::from_seed(seed);
}

// A group of four leaves in one epoch: leaf 1 sends, a receiver with its own secret tree
// unprotects. Leaf 3 is blank.
struct Group {
  // Members are initialised in the order they are declared, so the suite, the encryption secret
  // and the window must stay above the two trees that are built from them.
  CipherSuite suite = CipherSuite::standard();
  GroupContext context;
  Bytes membership_key = Bytes(32, 0x4d);
  Bytes sender_data_secret = Bytes(32, 0x5d);
  Bytes encryption_secret = Bytes(32, 0x6e);
  SigningKey alice = key_of(1), bob = key_of(2);
  RatchetWindow window{.out_of_order_tolerance = 2, .maximum_forward_distance = 10};
  SecretTree sending = SecretTree::make(suite, encryption_secret, 4, window).value();
  SecretTree receiving = SecretTree::make(suite, encryption_secret, 4, window).value();
  // Leaf 1 resolves to alice, leaves 0 and 2 to bob, and anything else to no key. The lambda holds
  // `this`, so a copied Group would still read the keys of the object it was copied from.
  SignatureKeyLookup lookup = [this](const Sender &s) -> std::optional<Bytes> {
    if (s.sender_type != SenderType::member || s.index > 2) return std::nullopt;
    const SigningKey &k = s.index == 1 ? alice : bob;
    return Bytes(k.public_key().begin(), k.public_key().end());
  };

  Group() {
    context.cipher_suite = 1;
    context.group_id = from_hex("67726f7570");
    context.epoch = 4;
    context.tree_hash = Bytes(32, 1);
    context.confirmed_transcript_hash = Bytes(32, 2);
  }
  // The view refers to this object's context instead of copying it, so it must not outlive the
  // Group.
  EpochView epoch() const { return EpochView{suite, context, membership_key, sender_data_secret}; }
  FramedContent content(std::variant<ApplicationData, Proposal, Commit> body, std::uint32_t leaf = 1) const {
    FramedContent c;
    c.group_id = context.group_id;
    c.epoch = context.epoch;
    c.sender = {SenderType::member, leaf};
    c.authenticated_data = from_hex("aad0");
    c.content = std::move(body);
    return c;
  }
  // Takes the next application generation of the leaf's sending ratchet, so the order of calls
  // fixes the generation each message carries. Leaf 3 signs with alice's key, which has no effect
  // on the result because the lookup knows no key for that leaf.
  PrivateMessage send(std::string_view text, std::size_t padding = 0, std::uint32_t leaf = 1) {
    ApplicationData data{Bytes(text.begin(), text.end())};
    const SigningKey &signer = leaf == 2 ? bob : alice;
    return protect_private(epoch(), sending, content(data, leaf), {}, signer, padding).value();
  }
  std::expected<AuthenticatedContent, MlsError> receive(const PrivateMessage &m) {
    return unprotect_private(epoch(), receiving, m, lookup);
  }
  std::string text_of(const AuthenticatedContent &a) {
    const Bytes &b = std::get<ApplicationData>(a.content.content).bytes;
    return std::string(b.begin(), b.end());
  }
};

TEST(PrivateMessage, RoundTripsEveryContentTypeWithPadding) {
  Group g;
  PrivateMessage plain = g.send("hello");
  PrivateMessage padded = g.send("hello", 100);
  // Both messages carry the same text and the encryption adds a fixed overhead, so 100 bytes of
  // padding show up as exactly 100 more bytes of ciphertext.
  EXPECT_EQ(padded.ciphertext.size(), plain.ciphertext.size() + 100);
  EXPECT_EQ(g.text_of(g.receive(plain).value()), "hello");
  auto got = g.receive(padded).value();
  EXPECT_EQ(g.text_of(got), "hello");
  EXPECT_EQ(got.content.sender, (Sender{SenderType::member, 1}));
  EXPECT_EQ(got.content.authenticated_data, from_hex("aad0"));

  Proposal remove{Remove{2}};
  auto sealed = protect_private(g.epoch(), g.sending, g.content(remove), {}, g.alice).value();
  EXPECT_EQ(sealed.content_type, ContentType::proposal);
  EXPECT_EQ(std::get<Proposal>(g.receive(sealed).value().content.content), remove);
  Commit commit{{ProposalOrRef{remove}}, std::nullopt};
  Bytes tag(32, 0x77);
  // Framing carries the confirmation tag without judging it, so an arbitrary 32-byte value is
  // enough to show that it arrives unchanged.
  auto committed = protect_private(g.epoch(), g.sending, g.content(commit), tag, g.alice).value();
  auto opened = g.receive(committed).value();
  EXPECT_EQ(std::get<Commit>(opened.content.content), commit);
  EXPECT_EQ(opened.auth.confirmation_tag, tag);
  // The same content twice gives different bytes: a new key and a random reuse guard.
  EXPECT_NE(g.send("hello").ciphertext, plain.ciphertext);
}

// Every refusal leaves the receiving ratchet as it was: the genuine message still opens once.
TEST(PrivateMessage, RefusalsLeaveTheRatchetUnchanged) {
  Group g;
  PrivateMessage genuine = g.send("genuine");
  // Takes a pointer to the field to damage, so one helper serves all the byte fields. Flipping one
  // bit guarantees that the byte differs from the genuine one.
  auto flipped = [&](Bytes PrivateMessage::*field, std::size_t at) {
    PrivateMessage m = genuine;
    (m.*field)[at] ^= 1;
    return m;
  };
  struct Case {
    const char *what;
    PrivateMessage message;
    MlsError error;
  };
  PrivateMessage other_group = genuine, other_epoch = genuine;
  other_group.group_id = from_hex("6f74686572");
  other_epoch.epoch = 5;
  // Where the bit is flipped decides which layer fails. The sender data key is derived from the
  // first 32 bytes of the ciphertext, so byte 0 spoils the sender data, while byte 40 lies beyond
  // that sample and spoils only the content.
  for (const Case &c : std::initializer_list<Case>{
           {"another group", other_group, MlsError::WrongGroup},
           {"another epoch", other_epoch, MlsError::WrongEpoch},
           {"tampered sender data", flipped(&PrivateMessage::encrypted_sender_data, 3), MlsError::DecryptionFailed},
           {"tampered content", flipped(&PrivateMessage::ciphertext, 40), MlsError::DecryptionFailed},
           {"tampered tag", flipped(&PrivateMessage::ciphertext, genuine.ciphertext.size() - 1),
            MlsError::DecryptionFailed},
           {"tampered sample", flipped(&PrivateMessage::ciphertext, 0), MlsError::DecryptionFailed},
           {"tampered authenticated data", flipped(&PrivateMessage::authenticated_data, 0),
            MlsError::DecryptionFailed},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(g.receive(c.message).error(), c.error);
  }
  // A sender whose key the group does not know, and a signature under another key.
  SignatureKeyLookup nobody = [](const Sender &) { return std::optional<Bytes>(); };
  EXPECT_EQ(unprotect_private(g.epoch(), g.receiving, genuine, nobody).error(), MlsError::UnknownSender);
  SignatureKeyLookup wrong = [&](const Sender &) {
    return std::optional<Bytes>(Bytes(g.bob.public_key().begin(), g.bob.public_key().end()));
  };
  // The signature travels inside the ciphertext, so this refusal comes after the content has been
  // decrypted, when the key has been derived but must not yet be spent.
  EXPECT_EQ(unprotect_private(g.epoch(), g.receiving, genuine, wrong).error(), MlsError::BadSignature);

  // Nine refusals have gone before: seven from the table and two from the lookups. Had one of them
  // consumed the key, this would report KeyUsed.
  EXPECT_EQ(g.text_of(g.receive(genuine).value()), "genuine");
  EXPECT_EQ(g.receive(genuine).error(), MlsError::KeyUsed);  // a replay finds no key
}

TEST(PrivateMessage, RefusesUnknownLeavesAndGenerationsOutsideTheWindow) {
  Group g;
  PrivateMessage blank = g.send("from a blank leaf", 0, 3);
  EXPECT_EQ(g.receive(blank).error(), MlsError::UnknownSender);
  // A bigger tree on the sending side names a leaf the receiver does not have.
  SecretTree bigger = SecretTree::make(g.suite, g.encryption_secret, 8).value();
  // The sender data secret is shared, so the receiver can read index 6, but its own tree of four
  // leaves ends at index 3.
  auto outside = protect_private(g.epoch(), bigger, g.content(ApplicationData{}, 6), {}, g.alice).value();
  EXPECT_EQ(g.receive(outside).error(), MlsError::UnknownSender);

  // The messages above used the ratchets of other leaves, so leaf 1 starts here at generation 0.
  // With 10 steps allowed forward, generation 10 opens and 11 does not. Once 10 is the newest, 8
  // is two behind and opens, while 7 is three behind and is refused.
  std::vector<PrivateMessage> sent;
  for (int i = 0; i < 12; ++i) sent.push_back(g.send("m" + std::to_string(i)));
  EXPECT_EQ(g.receive(sent[11]).error(), MlsError::OutOfWindow);  // 11 past the next generation, 0
  EXPECT_EQ(g.text_of(g.receive(sent[10]).value()), "m10");
  EXPECT_EQ(g.receive(sent[7]).error(), MlsError::OutOfWindow);   // 3 behind the newest
  EXPECT_EQ(g.text_of(g.receive(sent[8]).value()), "m8");
  EXPECT_EQ(g.receive(sent[8]).error(), MlsError::KeyUsed);
  EXPECT_EQ(g.text_of(g.receive(sent[11]).value()), "m11");
  // Opening 11 moved the window, and 9 is now exactly two behind, the last generation still kept.
  EXPECT_EQ(g.text_of(g.receive(sent[9]).value()), "m9");
}

TEST(PrivateMessage, RefusesNonZeroPaddingAsMalformed) {
  Group g;
  PrivateMessage genuine = g.send("padded", 8);
  // Re-encrypt the content with one padding byte set, under the same keys, as a sender might.
  CipherSuite suite = g.suite;
  auto sender_key = sender_data_key_nonce(suite, g.sender_data_secret, genuine.ciphertext).value();
  // One writer serves both inputs: the sender data covers group id, epoch and content type, and
  // the content covers the same bytes followed by the authenticated data, appended further down.
  Writer aad;
  aad.opaque(genuine.group_id);
  aad.u64(genuine.epoch);
  aad.u8(static_cast<std::uint8_t>(genuine.content_type));
  Bytes sender_aad = aad.finish();
  auto sender = suite.open(sender_key.key.span(), sender_key.nonce.span(), sender_aad, genuine.encrypted_sender_data)
                    .value();
  // The sender data holds the leaf index, the generation and the four-byte reuse guard, and must
  // be read in that order.
  Reader sr(sender.span());
  std::uint32_t leaf = sr.u32(), generation = sr.u32();
  ByteView guard = sr.raw(4);
  // A separate tree from the same secret yields the same key without touching the receiving
  // ratchet, which has to be unspent for the checks at the end.
  SecretTree spare = SecretTree::make(suite, g.encryption_secret, 4).value();
  RatchetKey key = spare.take_key(leaf, RatchetType::application, generation).value();
  // The sender mixed the guard into the first four nonce bytes, so the same step is needed to get
  // the nonce that was really used.
  for (int i = 0; i < 4; ++i) key.nonce[i] ^= guard[i];
  aad.opaque(genuine.authenticated_data);
  Bytes content_aad = aad.finish();
  auto plain = suite.open(key.key.span(), key.nonce.span(), content_aad, genuine.ciphertext).value();
  // The plaintext ends in the eight padding bytes, so the third from the end is the sixth of them,
  // and nothing but padding changes.
  plain[plain.size() - 3] = 1;
  PrivateMessage forged = genuine;
  forged.ciphertext = suite.seal(key.key.span(), key.nonce.span(), content_aad, plain.span()).value();
  // The sender data key depends on the ciphertext it travels with, so it is derived again from the
  // forged one before the sender data is sealed.
  auto forged_key = sender_data_key_nonce(suite, g.sender_data_secret, forged.ciphertext).value();
  forged.encrypted_sender_data =
      suite.seal(forged_key.key.span(), forged_key.nonce.span(), sender_aad, sender.span()).value();

  EXPECT_EQ(g.receive(forged).error(), MlsError::BadPadding);
  EXPECT_EQ(g.text_of(g.receive(genuine).value()), "padded");
}

TEST(PublicMessage, VerifiesMembershipTagAndSignatureAndRefusesApplicationData) {
  Group g;
  Proposal remove{Remove{2}};
  PublicMessage m = protect_public(g.epoch(), g.content(remove), {}, g.alice).value();
  EXPECT_EQ(m.membership_tag.size(), 32u);
  EXPECT_EQ(std::get<Proposal>(unprotect_public(g.epoch(), m, g.lookup).value().content.content), remove);

  PublicMessage bad_tag = m, bad_signature = m, other_epoch = m, other_group = m, application = m;
  bad_tag.membership_tag[0] ^= 1;
  bad_signature.auth.signature[5] ^= 1;  // under a membership tag that matches it
  // The membership tag covers the signature too. Without a new tag the message would stop at
  // BadMac and the signature check would never be reached.
  bad_signature.membership_tag = g.suite.mac(
      g.membership_key,
      authenticated_content_tbm(framed_content_tbs(WireFormat::public_message, m.content, encode(g.context)),
                                bad_signature.auth, ContentType::proposal));
  // This copy and the two below keep their old membership tag and still expect errors other than
  // BadMac, which pins the checks of epoch, group and content type ahead of the tag.
  other_epoch.content.epoch = 3;
  other_group.content.group_id = from_hex("00");
  application.content.content = ApplicationData{from_hex("01")};
  struct Case {
    const char *what;
    PublicMessage message;
    MlsError error;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"tag", bad_tag, MlsError::BadMac},
           {"signature", bad_signature, MlsError::BadSignature},
           {"epoch", other_epoch, MlsError::WrongEpoch},
           {"group", other_group, MlsError::WrongGroup},
           {"application data", application, MlsError::ContentNotAllowed},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(unprotect_public(g.epoch(), c.message, g.lookup).error(), c.error);
  }
  // A membership key of another epoch fails the tag.
  Bytes other_key(32, 0x4e);
  EpochView other{g.suite, g.context, other_key, g.sender_data_secret};
  EXPECT_EQ(unprotect_public(other, m, g.lookup).error(), MlsError::BadMac);
  EXPECT_EQ(protect_public(g.epoch(), g.content(ApplicationData{from_hex("01")}), {}, g.alice).error(),
            MlsError::ContentNotAllowed);

  // An external sender has no membership tag, and is known by the lookup or not at all.
  FramedContent external = g.content(remove);
  // The lookup answers for member senders only, so an external one is unknown even though alice's
  // signature on it is genuine.
  external.sender = {SenderType::external, 0};
  PublicMessage from_outside = protect_public(g.epoch(), external, {}, g.alice).value();
  EXPECT_TRUE(from_outside.membership_tag.empty());
  EXPECT_EQ(unprotect_public(g.epoch(), from_outside, g.lookup).error(), MlsError::UnknownSender);
}

}  // namespace
}  // namespace gornbrim::mls
