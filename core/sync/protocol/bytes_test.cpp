/*
 * Pins the text form of byte fields in both directions: known vectors, refused texts, the lengths
 * that messages use, and the error kinds of key ids. Writing goes through serialize_bytes or
 * base64::append; reading goes through deserialize_bytes, which sizes the text first and then
 * checks its characters, so a bad text may be stopped at either step. The last test covers Blob's
 * debug text, which must stay free of content.
 */
#include "core/sync/protocol/bytes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace gornbrim::sync {
namespace {

std::vector<std::uint8_t> ascii(std::string_view text) { return {text.begin(), text.end()}; }

// Byte i is i * 7 + 3 modulo 256: 3, 10, 17, up to 255 at i = 36, then 6. Since 7 is odd, no value
// repeats within 256 bytes, so a shifted or swapped byte shows up in a comparison.
std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

TEST(Base64, MatchesTheRfc4648VectorsBothWays) {
  struct Case {
    std::string_view plain, text;
  };
  for (const Case &c : std::initializer_list<Case>{{"", ""},
                                                   {"f", "Zg=="},
                                                   {"fo", "Zm8="},
                                                   {"foo", "Zm9v"},
                                                   {"foob", "Zm9vYg=="},
                                                   {"fooba", "Zm9vYmE="},
                                                   {"foobar", "Zm9vYmFy"}}) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(serialize_bytes(ascii(c.plain)), c.text);
    auto back = deserialize_bytes(c.text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, ascii(c.plain));
  }
  // Both alphabet ends: 0xFB 0xFF is "+/8=".
  EXPECT_EQ(serialize_bytes(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
  // The bits 111110 111111 1111(00) are the values 62, 63 and 60, hence "+", "/" and "8".
  EXPECT_EQ(deserialize_bytes("+/8=").value(), (std::vector<std::uint8_t>{0xFB, 0xFF}));
}

// Lengths that are no multiple of 4 fail in decoded_size, which covers the four whitespace cases.
// The others pass it and must fail in decode_into: "Zg==Zg==" counts as 4 bytes, but the decoder
// stops after the first group.
TEST(Base64, RefusesEveryTextButTheCanonicalOne) {
  for (std::string_view text :
       {"Zh==",                                                         // unused low bits set
        "Zm9=",                                                         // the same in a two-byte group
        "Zg",     "Zg=",      "Zm8",   "Zm9vYg",                        // padding missing or short
        "Zg===",  "Zm9v====", "=",     "==",       "====", "Zg==Zg==",  // padding in excess or inside
        "Zm9v\n", " Zm9v",    "Zm 9v", "Zm9v\r\n",                      // whitespace
        "-_8=",   "Zm9-",     "Zm9_",                                   // URL-safe letters
        "Zm9v!",  "Zm9\x80",  "Zg=a"}) {
    SCOPED_TRACE(text);
    auto read = deserialize_bytes(text);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, BytesError::NotBase64);
  }
}

TEST(Base64, TakesOnlyTheAlphabetAndPaddingInEveryPosition) {
  // The counter is an int because an 8-bit one would wrap to 0 and never reach 256.
  for (int c = 0; c < 256; ++c) {
    const bool alphabet =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
    // Three full bytes leave no unused bits, so swapping one letter for another always gives a
    // canonical text. Any refusal is then due to the character itself.
    for (std::size_t position = 0; position < 4; ++position) {
      std::string text = "QUFB";  // "AAA"
      text[position] = static_cast<char>(c);
      SCOPED_TRACE(::testing::Message() << "byte " << c << " at " << position);
      auto read = deserialize_bytes(text);
      // '=' never passes here: "QU=B" has padding inside, "QUF=" sets unused low bits.
      EXPECT_EQ(read.has_value(), alphabet && c != '=');
    }
  }
}

TEST(Base64, WritesTheLengthsOfTheSystemsFields) {
  struct Case {
    std::size_t bytes, characters;
    std::string_view ending;
  };
  // 313 bytes are 104 groups of three and one byte over: 105 * 4 = 420 characters, ending in "==".
  // 32 bytes leave two over: 44 characters and one "=".
  for (const Case &c : std::initializer_list<Case>{
           {16, 24, "=="}, {32, 44, "="}, {64, 88, "=="}, {73, 100, "=="}, {313, 420, "=="}, {0, 0, ""}}) {
    SCOPED_TRACE(c.bytes);
    const auto bytes = counting(c.bytes);
    const std::string text = serialize_bytes(bytes);
    EXPECT_EQ(text.size(), c.characters);
    EXPECT_EQ(base64::encoded_size(c.bytes), c.characters);
    EXPECT_TRUE(text.ends_with(c.ending));
    // A text ending in "==" also ends in "=" and in "", so the check above can't tell one padding
    // character from two. This one can.
    EXPECT_FALSE(c.ending.size() < 2 && text.ends_with("=="));
    EXPECT_EQ(deserialize_bytes(text).value(), bytes);
  }
}

// Lengths 0 to 99 meet every remainder modulo 3, and 0 takes the early return in append, which
// must leave "prefix" untouched.
TEST(Base64, EveryLengthRoundTripsAndAppendsAfterWhatIsThere) {
  for (std::size_t n = 0; n < 100; ++n) {
    SCOPED_TRACE(n);
    const auto bytes = counting(n);
    std::string out = "prefix";
    base64::append(out, bytes);
    ASSERT_TRUE(out.starts_with("prefix"));
    const std::string_view text = std::string_view(out).substr(6);
    EXPECT_EQ(text.size(), base64::encoded_size(n));
    EXPECT_EQ(base64::decoded_size(text).value(), n);
    EXPECT_EQ(deserialize_bytes(text).value(), bytes);
  }
}

TEST(KeyIds, AreTwentyFourCharactersAndReadOnlyAtSixteenBytes) {
  KeyId::Bytes raw;
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(0xF0 + i);
  const std::string text = serialize_key_id(KeyId(raw));
  EXPECT_EQ(text.size(), 24u);
  EXPECT_TRUE(text.ends_with("=="));
  EXPECT_EQ(deserialize_key_id(text).value(), KeyId(raw));

  // 17 bytes also encode to 24 characters, like a real key id, but with a single "=", so the
  // padding has to be counted to refuse them. Zero bytes give an empty text, which is valid base64
  // and therefore a Length error.
  for (std::size_t n : {0u, 15u, 17u, 32u}) {
    SCOPED_TRACE(n);
    auto read = deserialize_key_id(serialize_bytes(counting(n)));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, BytesError::Length);
    EXPECT_EQ(read.error().detail, fmt::format("invalid length {}, expected 16 bytes", n));
  }
  // Not base64 at all is not a length problem.
  EXPECT_EQ(deserialize_key_id("AAAAAAAAAAAAAAAAAAAAAA").error().kind, BytesError::NotBase64);
}

// Three routes lead to the same text: debug_text, the fmt formatter, and PrintTo, which GoogleTest
// calls when it prints a value in a failed expectation.
TEST(Blobs, ShowTheirLengthAndNeverTheirBytes) {
  Blob blob(counting(313));
  EXPECT_EQ(debug_text(blob), "Blob(313 bytes)");
  EXPECT_EQ(fmt::format("{}", Blob()), "Blob(0 bytes)");
  EXPECT_EQ(::testing::PrintToString(Blob(ascii("secret"))), "Blob(6 bytes)");
}

}  // namespace
}  // namespace gornbrim::sync
