// Ed25519, X25519 and SHA-256, the primitives the account, pairing and group code share.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/crypto/ed25519.h"
#include "core/crypto/sha256.h"
#include "core/crypto/test_vectors.h"
#include "core/crypto/x25519.h"

namespace gornbrim::crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::from_hex;

// Views N bytes of a vector from offset on, for functions that take fixed-size spans. Nothing is
// copied, so the vector must outlive the span; a vector too short is recorded as a failure.
template <std::size_t N>
std::span<const std::uint8_t, N> fixed(const Bytes &bytes, std::size_t offset = 0) {
  EXPECT_GE(bytes.size(), offset + N);
  return std::span<const std::uint8_t, N>(bytes.data() + offset, N);
}

TEST(Ed25519, MatchesTheReferenceSetSeedToKeySignatureAndVerification) {
  std::ifstream in(testing::source_path("core/crypto/testdata/ed25519-sign.input"));
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    SCOPED_TRACE(lines + 1);
    std::vector<std::string> fields;
    std::stringstream split(line);
    // Fields are separated by colons. An empty field between two colons still counts, and a colon
    // at the end of the line adds no fifth field.
    for (std::string field; std::getline(split, field, ':');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 4u);
    Bytes secret = from_hex(fields[0]), public_key = from_hex(fields[1]), message = from_hex(fields[2]);
    Bytes signature = from_hex(fields[3]);
    signature.resize(ed25519::signature_size);  // the rest is the message again

    auto key = ed25519::SigningKey::from_seed(fixed<32>(secret));
    EXPECT_EQ(Bytes(key.public_key().begin(), key.public_key().end()), public_key);
    // The seed must come back unchanged from the key, not only lead to the right public key.
    EXPECT_TRUE(std::ranges::equal(key.seed(), fixed<32>(secret)));
    ed25519::Signature signed_now = key.sign(message);
    EXPECT_EQ(Bytes(signed_now.begin(), signed_now.end()), signature);
    EXPECT_TRUE(ed25519::verify(fixed<32>(public_key), message, fixed<64>(signature)));

    Bytes forged = signature;
    // Flips the lowest bit of one byte, a different one for each line: the first line changes byte
    // 0 and the 64th byte 63, so every byte of a signature is tampered with once over the set.
    forged[lines % 64] ^= 0x01;
    EXPECT_FALSE(ed25519::verify(fixed<32>(public_key), message, fixed<64>(forged)));
    Bytes other_message = message;
    // The added byte is zero, so this fails to verify only if the message's length counts, not
    // just its nonzero content.
    other_message.push_back(0x00);
    EXPECT_FALSE(ed25519::verify(fixed<32>(public_key), other_message, fixed<64>(signature)));
  }
  // Guards against a missing or shortened file, which would otherwise pass with few or no checks.
  EXPECT_EQ(lines, 64u);
}

TEST(X25519, MatchesRfc7748Section52) {
  auto cases = testing::read_vectors("x25519-rfc7748.txt");
  ASSERT_EQ(cases.size(), 3u);  // the two vectors, then the first step of the iteration
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text("INPUT_SCALAR"));
    Bytes scalar = c.bytes("INPUT_SCALAR"), u = c.bytes("INPUT_U"), expected = c.bytes("OUTPUT_U");
    auto shared = x25519::shared_secret(fixed<32>(scalar), fixed<32>(u));
    ASSERT_TRUE(shared.has_value());
    EXPECT_EQ(Bytes(shared->bytes().begin(), shared->bytes().end()), expected);
  }
}

TEST(X25519, APublicKeyIsTheProductWithTheBasePointAndBothSidesAgree) {
  Bytes alice(32), bob(32), base(32, 0);
  // The base point has u-coordinate 9, and coordinates are little-endian, so the 9 goes in the
  // first byte.
  base[0] = 9;
  for (std::size_t i = 0; i < 32; ++i) {
    // Arbitrary but repeatable private keys: alice runs from 1 to 94 and bob from 0xFF down to
    // 0xE0.
    alice[i] = static_cast<std::uint8_t>(i * 3 + 1);
    bob[i] = static_cast<std::uint8_t>(0xFF - i);
  }
  x25519::PublicKey alice_public = x25519::public_key(fixed<32>(alice));
  auto from_base = x25519::shared_secret(fixed<32>(alice), fixed<32>(base));
  ASSERT_TRUE(from_base);
  // public_key must equal a plain multiplication by the base point, which ties it to the function
  // checked against the RFC vectors above.
  EXPECT_TRUE(std::ranges::equal(from_base->bytes(), alice_public));

  x25519::PublicKey bob_public = x25519::public_key(fixed<32>(bob));
  auto one = x25519::shared_secret(fixed<32>(alice), bob_public);
  auto other = x25519::shared_secret(fixed<32>(bob), alice_public);
  ASSERT_TRUE(one && other);
  // Each side multiplies the other's public key by its own scalar; the order of the two
  // multiplications does not matter, so the secrets match.
  EXPECT_TRUE(std::ranges::equal(one->bytes(), other->bytes()));
}

TEST(X25519, RefusesPeerKeysOfLowOrder) {
  // Any private key would do here: X25519 clamps scalars to multiples of 8, and that sends each of
  // these points to the all-zero result.
  Bytes own(32, 0x42);
  // 0, 1 and a point of order 8 (RFC 7748's list of such u-coordinates).
  for (const char *u : {"0000000000000000000000000000000000000000000000000000000000000000",
                        "0100000000000000000000000000000000000000000000000000000000000000",
                        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"}) {
    // The vector from from_hex lives until the end of this full expression, so the span into it is
    // valid during the call, and shared does not depend on it.
    auto shared = x25519::shared_secret(fixed<32>(own), fixed<32>(from_hex(u)));
    ASSERT_FALSE(shared.has_value()) << u;
    EXPECT_EQ(shared.error(), x25519::X25519Error::LowOrderPoint);
  }
}

// FIPS 180-2 Appendix B's examples.
TEST(Sha256, MatchesFips180ExamplesInOneCallAndInParts) {
  auto text = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  struct Case {
    Bytes input;
    const char *digest;
  };
  // The second input is 56 bytes long, the shortest whose padding spills into a second 64-byte
  // block. The million bytes cover many blocks, and the empty input goes from construction
  // straight to finish.
  for (const Case &c : {Case{text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                        Case{text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
                             "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
                        Case{Bytes(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
                        Case{{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}}) {
    Bytes expected = from_hex(c.digest);
    Sha256Digest once = sha256(c.input);
    EXPECT_EQ(Bytes(once.begin(), once.end()), expected);
    Sha256 parts;
    std::span<const std::uint8_t> rest(c.input);
    // The steps grow as 1, 4, 13, 40 and so on, so parts do not line up with SHA-256's 64-byte
    // blocks. The 56-byte input is fed as 1, 4, 13 and the remaining 38.
    for (std::size_t step = 1; !rest.empty(); step = step * 3 + 1) {
      std::size_t n = std::min(step, rest.size());
      parts.update(rest.first(n));
      rest = rest.subspan(n);
    }
    Sha256Digest in_parts = parts.finish();
    EXPECT_EQ(Bytes(in_parts.begin(), in_parts.end()), expected);
  }
}

}  // namespace
}  // namespace gornbrim::crypto
