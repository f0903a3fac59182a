/*
 * Pins the byte layout of the five messages that a device signs: total sizes, field offsets,
 * timestamp encoding, and signatures checked against libsodium directly. The signature covers
 * these exact bytes, so a moved or resized field changes what is signed. The tests fill each field
 * with its own byte value and read it back at a literal offset, rather than computing the offset
 * from the builders.
 */
#include "core/sync/protocol/api.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/sync/keys/device.h"
#include "tests/support/hex.h"

namespace gornbrim::sync {
namespace signed_messages_test {

using Bytes = std::vector<std::uint8_t>;

using testing::bytes_of;
using testing::filled;

// libsodium's own verification, called directly rather than through our wrapper.
bool sodium_verifies(const crypto::ed25519::PublicKey &public_key, std::span<const std::uint8_t> message,
                     const crypto::ed25519::Signature &signature) {
  // libsodium returns 0 for a valid signature and -1 otherwise.
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), public_key.data()) == 0;
}

const auto device_id = filled<16>(0xD1);
const auto vault_id = filled<16>(0xA1);

// Each field has a different fill byte, so fields written in the wrong order are noticed. A
// different salt_size shows that the length prefix follows the data.
crypto::SecretBuffer reset_message_at(std::int64_t when, std::size_t salt_size = 16) {
  Bytes salt(salt_size, 0x51), auth(32, 0x52), wrapped(73, 0x53), key_id(16, 0x54);
  return api::reset_message(vault_id, device_id, when, salt, KdfParams{65536, 3, 1}, auth, wrapped, key_id);
}

// Reads eight bytes, most significant first. There is no bounds check: at + 8 must not exceed the
// size of the span.
std::uint64_t u64_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

// The expectations after the loop pick messages by index (0 is device login, 1 refresh, 3 reset),
// so new cases belong at the end of the table.
TEST(SignedMessages, HaveTheirFixedSizesAndFieldOffsets) {
  const std::string token = "a refresh token";
  // The span covers the 15 characters without the closing NUL and points into token, which has to
  // outlive it.
  const auto token_bytes = std::span(reinterpret_cast<const std::uint8_t *>(token.data()), token.size());
  const auto public_key = filled<32>(0x99);
  struct Case {
    const char *name;
    crypto::SecretBuffer message;
    std::size_t size;
    std::size_t timestamp_at;
  };
  Case cases[] = {
      {"device login", api::device_login_message(public_key, 7), 64, 56},
      {"refresh", api::refresh_message(device_id, token_bytes, 7), 43 + token.size(), 35},
      {"refresh, empty token", api::refresh_message(device_id, {}, 7), 43, 35},
      {"reset", reset_message_at(7), 249, 60},
      {"reset start", api::reset_start_message(device_id, 7), 58, 50},
      {"cancel vault reset", api::cancel_vault_reset_message(device_id, 7), 54, 46},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.message.size(), c.size);
    EXPECT_EQ(u64_at(c.message.span(), c.timestamp_at), 7u);
  }
  // The ids just before the timestamp, the token after it.
  EXPECT_EQ(bytes_of(cases[1].message.span().subspan(19, 16)), bytes_of(device_id));
  // Running to the end of the message, this also shows that nothing follows the token.
  EXPECT_EQ(bytes_of(cases[1].message.span().subspan(43)), bytes_of(token_bytes));
  EXPECT_EQ(bytes_of(cases[0].message.span().subspan(24, 32)), bytes_of(public_key));

  // The reset message: ids, the parameters, then four length-prefixed fields from offset 80.
  auto reset = cases[3].message.span();
  EXPECT_EQ(bytes_of(reset.subspan(28, 16)), bytes_of(vault_id));
  EXPECT_EQ(bytes_of(reset.subspan(44, 16)), bytes_of(device_id));
  // Three 32-bit big-endian numbers: 65536 is 00010000, then 3 and 1. They fill offsets 68 to 79,
  // right after the eight timestamp bytes at 60.
  EXPECT_EQ(bytes_of(reset.subspan(68, 12)), testing::from_hex("00010000 00000003 00000001"));
  // Each prefix sits 8 bytes plus the previous field's length after the one before: 80, 104, 144
  // and 225. The last field starts at 233 and its 16 bytes end at 249, the size expected above.
  EXPECT_EQ(u64_at(reset, 80), 16u);
  EXPECT_EQ(u64_at(reset, 80 + 8 + 16), 32u);
  EXPECT_EQ(u64_at(reset, 80 + 8 + 16 + 8 + 32), 73u);
  EXPECT_EQ(u64_at(reset, 80 + 8 + 16 + 8 + 32 + 8 + 73), 16u);
  EXPECT_EQ(reset.back(), 0x54);
  // The lengths are those of the fields given.
  EXPECT_EQ(reset_message_at(7, 17).size(), 250u);
  EXPECT_EQ(u64_at(reset_message_at(7, 17).span(), 80), 17u);
}

// The millisecond-sized value has differing low bytes, so a wrong byte order shows, and it needs
// more than 32 bits. -1 and INT64_MIN check that the sign bit goes out unchanged.
TEST(SignedMessages, WriteTimestampsAsTwosComplementBigEndian) {
  struct Case {
    std::int64_t when;
    const char *bytes;
  };
  for (const Case &c : {Case{1, "00 00 00 00 00 00 00 01"}, Case{-1, "FF FF FF FF FF FF FF FF"},
                        Case{1767225600123, "00 00 01 9B 76 DA A8 7B"}, Case{INT64_MIN, "80 00 00 00 00 00 00 00"}}) {
    SCOPED_TRACE(c.when);
    const Bytes expected = testing::from_hex(c.bytes);
    // Where the timestamp is the last field, an open-ended subspan also proves that nothing comes
    // after it. The refresh message gets an empty token for that reason; the reset message has
    // more fields behind, so its slice is cut to 8 bytes.
    EXPECT_EQ(bytes_of(api::reset_start_message(device_id, c.when).span().subspan(50)), expected);
    EXPECT_EQ(bytes_of(api::cancel_vault_reset_message(device_id, c.when).span().subspan(46)), expected);
    EXPECT_EQ(bytes_of(api::device_login_message(filled<32>(0), c.when).span().subspan(56)), expected);
    EXPECT_EQ(bytes_of(api::refresh_message(device_id, {}, c.when).span().subspan(35)), expected);
    EXPECT_EQ(bytes_of(reset_message_at(c.when).span().subspan(60, 8)), expected);
  }
}

TEST(SignedMessages, SignaturesAreDeterministicAndVerifyWithLibsodium) {
  auto seed = filled<DeviceKey::seed_size>(0x42);
  const DeviceKey key = DeviceKey::from_seed(seed);
  const crypto::SecretBuffer messages[] = {
      api::device_login_message(key.public_key(), 1), api::refresh_message(device_id, {}, -1), reset_message_at(2),
      api::reset_start_message(device_id, 3), api::cancel_vault_reset_message(device_id, 4)};
  for (const auto &message : messages) {
    // The five sizes, 64, 43, 249, 58 and 54, all differ, so the size is enough to tell which
    // message failed.
    SCOPED_TRACE(message.size());
    const auto signature = key.sign(message.span());
    // Ed25519 derives its nonce from the key and the message instead of drawing a random one, so
    // signing twice must give identical bytes.
    EXPECT_EQ(key.sign(message.span()), signature);
    EXPECT_TRUE(sodium_verifies(key.public_key(), message.span(), signature));
    // One changed byte (the timestamp's last, or the token's) and the signature no longer holds.
    Bytes changed = bytes_of(message.span());
    // Flipping one bit keeps the length the same, so only the content can make verification fail.
    // In the reset message this byte belongs to the key id: 0x54 becomes 0x55.
    changed.back() ^= 0x01;
    EXPECT_FALSE(sodium_verifies(key.public_key(), changed, signature));
  }
}

}  // namespace signed_messages_test
}  // namespace gornbrim::sync
