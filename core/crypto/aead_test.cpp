/*
 * Holds the XChaCha20-Poly1305 wrapper to vectors read from text files, then changes its inputs
 * one byte at a time to see that opening is refused. The last test calls libsodium's
 * ChaCha20-Poly1305 directly, first against cases of its own, then under an HChaCha20 subkey to
 * rebuild by hand what seal must produce.
 */
#include "core/crypto/aead.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <vector>

#include "core/crypto/test_vectors.h"

namespace gornbrim::crypto::aead {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::read_vectors;

Bytes concat(const Bytes &a, const Bytes &b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

TEST(XChaCha20Poly1305, MatchesTheDraftsAppendixA31BothWaysAndInPlace) {
  auto cases = read_vectors("xchacha20poly1305-a.3.1.txt");
  ASSERT_EQ(cases.size(), 1u);
  const auto &c = cases[0];
  Bytes key = c.bytes("key"), nonce = c.bytes("nonce"), aad = c.bytes("aad"), plaintext = c.bytes("plaintext");
  Bytes sealed_expected = concat(c.bytes("ciphertext"), c.bytes("tag"));

  Bytes sealed(plaintext.size() + tag_size);
  ASSERT_TRUE(seal(sealed, plaintext, aad, Nonce(nonce.data(), nonce_size), Key(key.data(), key_size)));
  EXPECT_EQ(sealed, sealed_expected);

  Bytes opened(plaintext.size());
  ASSERT_TRUE(open(opened, sealed, aad, Nonce(nonce.data(), nonce_size), Key(key.data(), key_size)));
  EXPECT_EQ(opened, plaintext);

  // In place: the plaintext's own buffer, with room for the tag after it.
  Bytes buffer = plaintext;
  // The resize may move the buffer, so the span over the plaintext is taken only afterwards; one
  // made earlier could dangle.
  buffer.resize(plaintext.size() + tag_size);
  std::span<const std::uint8_t> in(buffer.data(), plaintext.size());
  ASSERT_TRUE(seal(buffer, in, aad, Nonce(nonce.data(), nonce_size), Key(key.data(), key_size)));
  EXPECT_EQ(buffer, sealed_expected);
  // Input and output start at the same byte. Only the plaintext part is written, so the old tag
  // still sits in the last 16 bytes and is left out of the comparison.
  ASSERT_TRUE(open(std::span(buffer.data(), plaintext.size()), buffer, aad, Nonce(nonce.data(), nonce_size),
                   Key(key.data(), key_size)));
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + plaintext.size()), plaintext);
}

TEST(XChaCha20Poly1305, RefusesEveryChangedByteAndLeavesZerosBehind) {
  auto c = read_vectors("xchacha20poly1305-a.3.1.txt").at(0);
  Bytes key = c.bytes("key"), nonce = c.bytes("nonce"), aad = c.bytes("aad");
  Bytes sealed = concat(c.bytes("ciphertext"), c.bytes("tag"));
  auto refused = [&](const Bytes &s, const Bytes &a, const Bytes &n, const Bytes &k) {
    // Filled with 0xEE because a fresh vector is already zero: zeros found afterwards can only
    // have been written by open.
    Bytes out(s.size() - tag_size, 0xEE);
    auto opened = open(out, s, a, Nonce(n.data(), nonce_size), Key(k.data(), key_size));
    return !opened && opened.error() == AeadError::Forged &&
           std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0; });
  };
  // Flips the lowest bit of one byte, tries to open, then flips it back with the same XOR, so each
  // attempt differs from the valid set in exactly one byte.
  for (Bytes *field : {&sealed, &aad, &nonce, &key}) {
    for (std::size_t i = 0; i < field->size(); ++i) {
      (*field)[i] ^= 0x01;
      EXPECT_TRUE(refused(sealed, aad, nonce, key)) << "byte " << i;
      (*field)[i] ^= 0x01;
    }
  }
  // One byte short of a tag. The length test in open returns before the size of `out` matters, so
  // an empty output will do.
  Bytes too_short(tag_size - 1);
  Bytes none;
  EXPECT_FALSE(open(none, too_short, aad, Nonce(nonce.data(), nonce_size), Key(key.data(), key_size)));
}

// The ChaCha20-Poly1305 of RFC 8439 that XChaCha20-Poly1305 runs inside: checked against the
// published cases, then shown to be what `aead` runs after HChaCha20.
TEST(ChaCha20Poly1305, MatchesThePublishedCasesAndRefusesTheWrongTags) {
  // The first libsodium calls below bypass the wrapper, so the library is initialised here.
  // sodium_init gives 0 the first time, 1 if it was already done and -1 on failure.
  ASSERT_EQ(sodium_init() >= 0, true);
  auto cases = read_vectors("chacha20poly1305-openssl.txt");
  ASSERT_EQ(cases.size(), 5u);
  for (std::size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(n + 1);
    const auto &c = cases[n];
    Bytes key = c.bytes("Key"), iv = c.bytes("IV"), aad = c.bytes("AAD"), plaintext = c.bytes("Plaintext");
    Bytes sealed = concat(c.bytes("Ciphertext"), c.bytes("Tag"));
    // The mere presence of a "Result" entry marks a case that must be refused; its text is not
    // read.
    bool wrong_tag = c.has("Result");
    Bytes opened(plaintext.size());
    int status = crypto_aead_chacha20poly1305_ietf_decrypt(opened.data(), nullptr, nullptr, sealed.data(),
                                                           sealed.size(), aad.data(), aad.size(), iv.data(),
                                                           key.data());
    if (wrong_tag) {
      EXPECT_NE(status, 0);
      continue;
    }
    ASSERT_EQ(status, 0);
    EXPECT_EQ(opened, plaintext);

    // XChaCha20-Poly1305 under key X and nonce prefix‖iv[4..12] is this cipher under the
    // subkey HChaCha20(X, prefix) and iv (whose first four bytes are zeros, as XChaCha's are).
    ASSERT_EQ(Bytes(iv.begin(), iv.begin() + 4), Bytes(4, 0));
    // Any 32 bytes would serve as the outer key; reversing the case's own key needs no further
    // test data.
    Bytes x = key;
    std::reverse(x.begin(), x.end());
    Bytes prefix(16);
    for (std::size_t i = 0; i < prefix.size(); ++i) prefix[i] = static_cast<std::uint8_t>(0x40 + i);
    Bytes subkey(32);
    // The null last argument selects the standard ChaCha20 constant, which XChaCha20 uses too.
    crypto_core_hchacha20(subkey.data(), prefix.data(), x.data(), nullptr);
    Bytes inner(plaintext.size() + tag_size);
    crypto_aead_chacha20poly1305_ietf_encrypt(inner.data(), nullptr, plaintext.data(), plaintext.size(), aad.data(),
                                              aad.size(), nullptr, iv.data(), subkey.data());
    // 16 prefix bytes and the last 8 of the 12 iv bytes make the 24-byte nonce. The four iv bytes
    // dropped here are the zeros asserted above, which seal's construction puts back.
    Bytes nonce = concat(prefix, Bytes(iv.begin() + 4, iv.end()));
    Bytes outer(plaintext.size() + tag_size);
    ASSERT_TRUE(seal(outer, plaintext, aad, Nonce(nonce.data(), nonce_size), Key(x.data(), key_size)));
    // Equality covers ciphertext and tag together, since both buffers end with the tag.
    EXPECT_EQ(outer, inner);
  }
}

}  // namespace
}  // namespace gornbrim::crypto::aead
