/*
 * Checks the envelope code from the inside out: the padding rule, the associated data bytes, then
 * whole envelopes sealed and opened through the Sealed fixture, whose key and RecordAad serve both
 * directions. Most refusals come from changing one thing in a good envelope or its RecordAad, and
 * seal_raw goes round pad to put wrong padding behind a valid tag. WipeRecorder lists the secret
 * blocks freed while it watches, which shows both whether a plaintext block existed and whether it
 * was zeroed.
 */
#include "core/sync/keys/envelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/crypto/aead.h"
#include "tests/support/random_source.h"
#include "tests/support/wipe_recorder.h"

namespace gornbrim::sync {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Sixteen equal bytes, so that a single byte of the associated data tells which id lies there.
RecordId id_of(std::uint8_t fill) {
  RecordId::Bytes bytes;
  bytes.fill(fill);
  return RecordId(bytes);
}

TEST(Padding, PutsEveryLengthInItsBucket) {
  struct Case {
    std::size_t n, padded;
  };
  // The lengths sit on both sides of each bucket's edge: 255 bytes and the marker fill 256, and
  // 256 bytes move on to 1024. The last three rows need more than max_padded, which padded_len
  // still computes but pad refuses.
  for (const Case &c :
       {Case{0, 256}, Case{255, 256}, Case{256, 1024}, Case{1023, 1024}, Case{1024, 4096}, Case{4095, 4096},
        Case{4096, 16384}, Case{16383, 16384}, Case{16384, 32768}, Case{32767, 32768}, Case{32768, 49152},
        Case{49151, 49152}, Case{49152, 65536}, Case{65535, 65536}, Case{65536, 81920}}) {
    EXPECT_EQ(envelope::padded_len(c.n), c.padded) << c.n;
    if (c.padded > envelope::max_padded) {
      EXPECT_EQ(message(envelope::pad(Bytes(c.n)).error()), "encryption failed") << c.n;
      continue;
    }
    // The filler is neither 0x80 nor zero, so the marker and zeros checked below cannot be
    // plaintext bytes.
    auto padded = envelope::pad(Bytes(c.n, 0x61));
    ASSERT_TRUE(padded.has_value()) << c.n;
    EXPECT_EQ(padded->size(), c.padded);
    EXPECT_EQ(padded->capacity(), c.padded);  // allocated once at its final size
    EXPECT_EQ((*padded)[c.n], 0x80);
    EXPECT_TRUE(
        std::all_of(padded->data() + c.n + 1, padded->data() + c.padded, [](std::uint8_t b) { return b == 0; }));
  }
  // An empty plaintext still takes a whole block: the marker at index 0, then 255 zeros.
  auto empty = envelope::pad({});
  ASSERT_TRUE(empty.has_value());
  Bytes expected(256, 0);
  expected[0] = 0x80;
  EXPECT_TRUE(std::ranges::equal(empty->span(), expected));
}

TEST(Padding, UnpadCutsTheBufferInPlaceAndRefusesAnythingPadWouldNotMake) {
  auto padded = envelope::pad(text("hello"));
  ASSERT_TRUE(padded.has_value());
  // Remembered across the move, to show that unpad returns this same block and not a copy.
  const std::uint8_t *block = padded->data();
  auto plain = envelope::unpad(std::move(*padded));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->data(), block);
  EXPECT_TRUE(std::ranges::equal(plain->span(), text("hello")));
  // Reads beyond size() up to capacity(), where the marker was, to see that the cut zeroed it.
  EXPECT_TRUE(std::all_of(plain->data() + 5, plain->data() + plain->capacity(), [](std::uint8_t b) { return b == 0; }));

  // An index equal to the size sets no byte, which is how the all-zero and empty buffers are made.
  auto buffer = [](std::size_t size, std::size_t at, std::uint8_t byte) {
    crypto::SecretBuffer b(size);
    if (at < size) b[at] = byte;
    return b;
  };
  struct Case {
    const char *what;
    std::size_t size, at;
    std::uint8_t byte;
  };
  testing::WipeRecorder recorder;
  // Two cases have a proper marker in the wrong bucket: 200 bytes belong in 256, not 1024, and 100
  // bytes belong in 256, not 65536.
  for (const Case &c :
       {Case{"marker at index 200 of 1024", 1024, 200, 0x80}, Case{"last non-zero byte 0x01", 256, 10, 0x01},
        Case{"all zeros", 256, 256, 0}, Case{"empty", 0, 0, 0}, Case{"not a bucket size", 300, 10, 0x80},
        Case{"a bucket beyond the largest padding but not this plaintext's", 65536, 100, 0x80}}) {
    auto refused = envelope::unpad(buffer(c.size, c.at, c.byte));
    ASSERT_FALSE(refused.has_value()) << c.what;
    EXPECT_EQ(message(refused.error()), "malformed encrypted data") << c.what;
  }
  EXPECT_EQ(recorder.freed().size(), 5u);  // every refused buffer but the empty one had a block
  EXPECT_TRUE(recorder.all_zeroed());
}

TEST(RecordAad, HasItsNinetyByteLayoutAndAnAbsentListIsZeros) {
  RecordAad aad{.vault_id = {},
                .record_id = id_of(0xB0),
                .list_id = id_of(0xC0),
                .key_id = KeyId(KeyId::Bytes{}),
                .version = 0x0102030405060708};
  aad.vault_id.fill(0xA0);
  KeyId::Bytes key_id;
  key_id.fill(0xD0);
  aad.key_id = KeyId(key_id);
  auto bytes = aad.to_bytes();
  std::string_view label(reinterpret_cast<const char *>(bytes.data()), 18);
  EXPECT_EQ(label, "gornbrim/record/v1");
  // After the 18-byte label the ids take 16 bytes each, starting at 18, 34, 50 and 66, and the
  // version starts at 82. Each id has its own fill, so two swapped fields would show.
  EXPECT_EQ(bytes[18], 0xA0);
  EXPECT_EQ(bytes[33], 0xA0);
  EXPECT_EQ(bytes[34], 0xB0);
  EXPECT_EQ(bytes[50], 0xC0);
  EXPECT_EQ(bytes[66], 0xD0);
  EXPECT_EQ(Bytes(bytes.begin() + 82, bytes.end()), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));

  RecordAad absent = aad, zeros = aad;
  absent.list_id.reset();
  // A default RecordId is sixteen zero bytes here, so a list with that id and no list at all
  // encode alike.
  zeros.list_id = RecordId();
  EXPECT_EQ(absent.to_bytes(), zeros.to_bytes());
  EXPECT_NE(absent.to_bytes(), aad.to_bytes());
}

// Holds one key and one RecordAad for both sealing and opening. A test that changes aad between
// the two calls makes the opener disagree with the sealer.
struct Sealed : ::testing::Test {
  std::array<std::uint8_t, key_size> key{};
  RecordAad aad;

  Sealed() {
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(3 * i);
    aad.vault_id.fill(0x0A);
    aad.record_id = id_of(0x0B);
    aad.list_id = id_of(0x0C);
    KeyId::Bytes id;
    id.fill(0x0D);
    aad.key_id = KeyId(id);
    aad.version = 42;
  }
  Bytes seal(std::span<const std::uint8_t> plaintext) {
    auto out = envelope::seal(key, aad, plaintext);
    EXPECT_TRUE(out.has_value());
    // EXPECT does not stop the test, so a failed seal gives an empty vector instead of reading a
    // missing value.
    return out.value_or(Bytes{});
  }
  std::expected<crypto::SecretBuffer, CryptoError> open(std::span<const std::uint8_t> env) {
    return envelope::open(key, aad, env);
  }
  // An envelope whose padded plaintext is given as is, sealed with the raw AEAD under the right
  // associated data: what a faulty or hostile sealer holding the key could send.
  Bytes seal_raw(const Bytes &padded) {
    Bytes out(envelope::ciphertext_offset + padded.size() + crypto::aead::tag_size);
    out[0] = 0x01;
    std::ranges::copy(aad.key_id.bytes(), out.begin() + 1);
    // The nonce is read from its place in the output, still zeros from the vector's construction,
    // so it needs no copying in.
    std::span<const std::uint8_t, 24> nonce(out.data() + 17, 24);
    EXPECT_TRUE(crypto::aead::seal(std::span(out).subspan(41), padded, aad.to_bytes(), nonce, key));
    return out;
  }
};

TEST_F(Sealed, EnvelopesComeInSixSizesAndOpenToTheirPlaintext) {
  struct Case {
    std::size_t n, size;
  };
  // Each size is the bucket plus 57 bytes of header and tag: 256 + 57 = 313, 49152 + 57 = 49209.
  for (const Case &c : {Case{0, 313}, Case{255, 313}, Case{256, 1081}, Case{1024, 4153}, Case{4096, 16441},
                        Case{16384, 32825}, Case{32768, 49209}, Case{49151, 49209}}) {
    Bytes plaintext(c.n);
    // The bytes vary with their position, so a plaintext shifted by a few bytes would not compare
    // equal.
    for (std::size_t i = 0; i < c.n; ++i) plaintext[i] = static_cast<std::uint8_t>(i * 31 + 7);
    Bytes env = seal(plaintext);
    EXPECT_EQ(env.size(), c.size) << c.n;
    EXPECT_EQ(env[0], 0x01);
    EXPECT_EQ(envelope::key_id(env), aad.key_id);
    auto opened = open(env);
    ASSERT_TRUE(opened.has_value()) << c.n;
    EXPECT_TRUE(std::ranges::equal(opened->span(), plaintext)) << c.n;
  }
  EXPECT_EQ(message(envelope::seal(key, aad, Bytes(49152)).error()), "encryption failed");
}

TEST_F(Sealed, TwoSealsOfOnePlaintextDifferAndBothOpen) {
  // Key, associated data and plaintext are the same in both calls, so only the fresh nonce can
  // make the envelopes differ.
  Bytes first = seal(text("same")), second = seal(text("same"));
  EXPECT_NE(first, second);
  EXPECT_TRUE(std::ranges::equal(open(first)->span(), text("same")));
  EXPECT_TRUE(std::ranges::equal(open(second)->span(), text("same")));
}

TEST_F(Sealed, EverySingleByteFlipIsRefusedWithItsError) {
  Bytes env = seal(text("a task title"));
  ASSERT_EQ(env.size(), 313u);
  testing::WipeRecorder recorder;
  for (std::size_t i = 0; i < env.size(); ++i) {
    Bytes changed = env;
    changed[i] ^= 0x01;
    // Clears what the previous round freed, so the count below belongs to this one open.
    recorder.reset();
    auto refused = open(changed);
    ASSERT_FALSE(refused.has_value()) << i;
    // Byte 0 is the version, which key_id checks. Bytes 1 to 16 fail the key id comparison, and
    // from 17 on a changed nonce, ciphertext or tag fails the tag check.
    if (i == 0) {
      EXPECT_EQ(refused.error(), CryptoError::Malformed);
    } else {
      EXPECT_EQ(refused.error(), CryptoError::Decrypt) << i;
    }
    // A changed key id is refused before anything is decrypted: no plaintext block exists.
    bool decrypted = i >= envelope::nonce_offset;
    EXPECT_EQ(recorder.freed().size(), decrypted ? 1u : 0u) << i;
    EXPECT_TRUE(recorder.all_zeroed()) << i;
  }
}

TEST_F(Sealed, AForeignKeyIdIsRefusedEvenWhereTheTagWouldVerify) {
  // The tag covers aad.key_id, not the envelope's copy of it: only the comparison stops this.
  Bytes env = seal(text("secret"));
  // aad keeps the right id, so the tag's inputs are still those of the seal.
  env[1] ^= 0xFF;
  testing::WipeRecorder recorder;
  EXPECT_EQ(open(env).error(), CryptoError::Decrypt);
  EXPECT_TRUE(recorder.freed().empty());
}

TEST_F(Sealed, EveryTruncationAndAnAppendedByteAreRefused) {
  // An empty plaintext gives the smallest envelope, which keeps the loop over its prefixes short.
  Bytes env = seal({});
  ASSERT_EQ(env.size(), 313u);
  for (std::size_t length = 0; length < env.size(); ++length) {
    auto refused = open(std::span(env).first(length));
    ASSERT_FALSE(refused.has_value()) << length;
    // From 57 bytes on there is a full header and a tag's worth of data, so the refusal moves from
    // the length check to the tag.
    EXPECT_EQ(refused.error(), length <= 56 ? CryptoError::Malformed : CryptoError::Decrypt) << length;
    if (length <= 56) {
      EXPECT_EQ(envelope::key_id(std::span(env).first(length)).error(), CryptoError::Malformed);
    }
  }
  Bytes longer = env;
  longer.push_back(0);
  // The extra byte makes the ciphertext 257 bytes long and shifts which 16 bytes are taken as the
  // tag.
  EXPECT_EQ(open(longer).error(), CryptoError::Decrypt);
}

TEST_F(Sealed, EveryChangedAssociatedDataFieldIsRefused) {
  Bytes env = seal(text("bound"));
  struct Case {
    const char *what;
    void (*change)(RecordAad &);
  };
  // The key id case is stopped by the comparison in open, the others by the tag. The lambdas
  // capture nothing, which lets them convert to the plain function pointer in Case.
  for (const Case &c : std::initializer_list<Case>{
           {"vault", [](RecordAad &a) { a.vault_id[5] ^= 1; }},
           {"record", [](RecordAad &a) { a.record_id = id_of(0x0E); }},
           {"list absent", [](RecordAad &a) { a.list_id.reset(); }},
           {"other list", [](RecordAad &a) { a.list_id = id_of(0x0F); }},
           {"key id", [](RecordAad &a) { a.key_id = KeyId(); }},
           {"version + 1", [](RecordAad &a) { ++a.version; }},
           {"version - 1", [](RecordAad &a) { --a.version; }},
       }) {
    RecordAad changed = aad;
    c.change(changed);
    auto refused = envelope::open(key, changed, env);
    ASSERT_FALSE(refused.has_value()) << c.what;
    EXPECT_EQ(message(refused.error()), "decryption failed") << c.what;
  }
  // And the other way round: sealed without a list, opened with one.
  aad.list_id.reset();
  Bytes unlisted = seal(text("bound"));
  aad.list_id = id_of(0x0C);
  EXPECT_EQ(open(unlisted).error(), CryptoError::Decrypt);
  std::array<std::uint8_t, key_size> other_key = key;
  // aad has its list back and matches env again, so this key byte is the only difference.
  other_key[0] ^= 1;
  EXPECT_EQ(envelope::open(other_key, aad, env).error(), CryptoError::Decrypt);
}

TEST_F(Sealed, BadPaddingBehindAValidTagIsMalformedAndWiped) {
  auto padded_with_marker_at = [](std::size_t size, std::size_t at, std::uint8_t marker) {
    Bytes b(size, 0);
    for (std::size_t i = 0; i < std::min(at, size); ++i) b[i] = 0x55;
    if (at < size) b[at] = marker;
    return b;
  };
  testing::WipeRecorder recorder;
  // The empty buffer and the all-zero one have no marker to find. The last one has 0x81 in its
  // final byte, so unpad has no zeros to skip and refuses at once.
  for (const Bytes &padded :
       {padded_with_marker_at(1024, 200, 0x80), padded_with_marker_at(256, 20, 0x01), Bytes(256, 0), Bytes{},
        padded_with_marker_at(300, 20, 0x80), padded_with_marker_at(256, 255, 0x81)}) {
    auto refused = open(seal_raw(padded));
    ASSERT_FALSE(refused.has_value()) << padded.size();
    EXPECT_EQ(refused.error(), CryptoError::Malformed) << padded.size();
  }
  EXPECT_EQ(recorder.freed().size(), 5u);  // the empty plaintext has no block
  EXPECT_TRUE(recorder.all_zeroed());
}

TEST_F(Sealed, OpenedPlaintextsAreWipedWhenReleased) {
  Bytes env = seal(Bytes(300, 0x66));
  // Created after sealing, so the one block it sees is the one open decrypts into.
  testing::WipeRecorder recorder;
  { auto opened = open(env); }
  ASSERT_EQ(recorder.freed().size(), 1u);
  EXPECT_EQ(recorder.freed()[0].size, 1024u);  // the whole block, though the plaintext is 300 bytes
  EXPECT_TRUE(recorder.all_zeroed());
}

TEST_F(Sealed, AFailedEntropySourceIsReported) {
  // Drawing the nonce is the first step of a seal, so the error comes back before an output buffer
  // exists.
  testing::FailingRandom failing;
  EXPECT_EQ(message(envelope::seal(key, aad, text("x")).error()), "system random number generator failed");
}

}  // namespace
}  // namespace gornbrim::sync
