/*
 * Pins the byte layout of the bridge's wire format in both directions, with bytes written as hex
 * text. Values go through wire_encode into a ReplyWriter and come out as hex; hex goes through
 * decode_arguments and wire_decode and comes out as a value or an error message. Table tests cover
 * the layouts and the exact failure texts. The remaining tests use chosen buffer and used lengths,
 * or drive an ArgReader by hand, to check positions, which error is kept and how much a list
 * reserves.
 */
#include "core/bridge/wire.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "bridge_core/dto.h"
#include "tests/support/hex.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::bridge {
namespace {

using testing::from_hex;
using testing::to_hex;

// The result is compared as text, so expected strings must match to_hex exactly: upper-case pairs
// with one space between them.
template <class T>
std::string encoded(const T &value) {
  ReplyWriter w;
  wire_encode(w, value);
  return to_hex(w.bytes());
}

// Decodes one T from the whole of `hex` as a call's only argument.
template <class T>
std::expected<T, WireError> decoded(std::string_view hex) {
  Bytes bytes = from_hex(hex);
  // The used length is the whole buffer, so a value that leaves bytes over fails instead of
  // passing unnoticed.
  return decode_arguments(bytes, bytes.size(), [](ArgReader &r) { return wire_decode<T>(r); });
}

// Success becomes the word "decoded", so an input that should fail but does not shows up as a
// plain text mismatch in the table.
template <class T>
std::string failure(std::string_view hex) {
  auto got = decoded<T>(hex);
  if (got) return "decoded";
  return message(got.error());
}

TEST(WireEncode, WritesTheDocumentedBytes) {
  struct Case {
    std::string_view what;
    // Hides the value's type, so one table can hold them all, and delays the encoding until the
    // loop has set the trace.
    std::function<std::string()> encode;
    std::string_view hex;
  };
  // Numbers are little-endian: the double 1.5 is 0x3FF8000000000000, so its bytes end in F8 3F.
  // Texts, byte strings and lists start with a four-byte count, an optional with a one-byte flag.
  // That flag is what tells a present empty text, 01 and a zero count, from an absent one, 00.
  const std::vector<Case> cases = {
      {"empty text", [] { return encoded(std::string()); }, "00 00 00 00"},
      {"text abc", [] { return encoded(std::string("abc")); }, "03 00 00 00 61 62 63"},
      {"u16 0x1234", [] { return encoded(std::uint16_t{0x1234}); }, "34 12"},
      {"i32 -2", [] { return encoded(std::int32_t{-2}); }, "FE FF FF FF"},
      {"i64 1", [] { return encoded(std::int64_t{1}); }, "01 00 00 00 00 00 00 00"},
      {"u64 max", [] { return encoded(~std::uint64_t{0}); }, "FF FF FF FF FF FF FF FF"},
      {"f64 1.5", [] { return encoded(1.5); }, "00 00 00 00 00 00 F8 3F"},
      {"f32 -2", [] { return encoded(-2.0f); }, "00 00 00 C0"},
      {"absent optional", [] { return encoded(std::optional<std::string>()); }, "00"},
      {"present optional bool", [] { return encoded(std::optional<bool>(true)); }, "01 01"},
      {"present empty text", [] { return encoded(std::optional<std::string>("")); }, "01 00 00 00 00"},
      {"present empty list of i32",
       [] { return encoded(std::optional<std::vector<std::int32_t>>(std::vector<std::int32_t>{})); }, "01 00 00 00 00"},
      {"list of i32 [5, -1]",
       [] {
         return encoded(std::vector<std::int32_t>{5, -1});
       },
       "02 00 00 00 05 00 00 00 FF FF FF FF"},
      {"list of bool",
       [] {
         // std::vector<bool> packs its flags and hands out proxies, yet each flag must take a
         // whole byte on the wire.
         return encoded(std::vector<bool>{true, false});
       },
       "02 00 00 00 01 00"},
      {"list of byte strings",
       [] {
         // Counts nest: 2 for the list, then 1 and AB for the first item, then a bare 0 for the
         // empty second one, 13 bytes together.
         return encoded(std::vector<Bytes>{{0xAB}, {}});
       },
       "02 00 00 00 01 00 00 00 AB 00 00 00 00"},
      {"bytes C3 28",
       [] {
         // Not valid UTF-8, and byte strings must carry it unchanged; the same six bytes read as a
         // text are an error in the failure table below.
         return encoded(Bytes{0xC3, 0x28});
       },
       "02 00 00 00 C3 28"},
      {"ThemeDto dark", [] { return encoded(ThemeDto::dark); }, "02 00 00 00"},
      {"secret text", [] { return encoded(SecretText("pw")); }, "02 00 00 00 70 77"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.encode(), c.hex);
  }
}

// value() throws when decoding failed, so such a failure ends the test at that line.
TEST(WireDecode, ReadsTheDocumentedBytes) {
  EXPECT_EQ(decoded<std::string>("03 00 00 00 61 62 63").value(), "abc");
  EXPECT_EQ(decoded<std::string>("00 00 00 00").value(), "");
  EXPECT_EQ(decoded<std::uint16_t>("34 12").value(), 0x1234);
  EXPECT_EQ(decoded<std::int32_t>("FE FF FF FF").value(), -2);
  EXPECT_EQ(decoded<std::uint64_t>("FF FF FF FF FF FF FF FF").value(), ~std::uint64_t{0});
  // Reading is more lenient than writing: 02 counts as true, though true is written as 01.
  EXPECT_EQ(decoded<bool>("02").value(), true);
  EXPECT_EQ(decoded<bool>("00").value(), false);
  // A flag of 02 is present.
  EXPECT_EQ(decoded<std::optional<bool>>("02 01").value(), std::optional<bool>(true));
  EXPECT_EQ(decoded<std::optional<std::string>>("00").value(), std::optional<std::string>());
  EXPECT_EQ(decoded<std::vector<std::int32_t>>("02 00 00 00 05 00 00 00 FF FF FF FF").value(),
            (std::vector<std::int32_t>{5, -1}));
  EXPECT_EQ(decoded<Bytes>("02 00 00 00 C3 28").value(), (Bytes{0xC3, 0x28}));
  EXPECT_EQ(decoded<ThemeDto>("02 00 00 00").value(), ThemeDto::dark);
  EXPECT_EQ(decoded<SecretText>("02 00 00 00 70 77").value().view(), "pw");
}

TEST(WireDecode, FailsWithTheDocumentedTexts) {
  struct Case {
    std::string_view what;
    std::string got;
    std::string want;
  };
  // Counts are signed: FF FF FF FF is -1 and 00 00 00 80 is the lowest 32-bit value, so both are
  // refused as counts before the missing bytes matter. In C3 28 the second byte cannot continue
  // the first, a bad sequence of one byte, while E2 82 simply runs out, which has its own message.
  // In the last row one byte is read of two used, hence left 2 and right 1.
  const std::vector<Case> cases = {
      {"negative list count", failure<std::vector<std::int32_t>>("FF FF FF FF"), "capacity overflow"},
      {"negative text count", failure<std::string>("FE FF FF FF"), "capacity overflow"},
      {"negative bytes count", failure<Bytes>("00 00 00 80"), "capacity overflow"},
      {"ThemeDto 3", failure<ThemeDto>("03 00 00 00"),
       "internal error: entered unreachable code: Invalid variant for ThemeDto: 3"},
      {"ThemeDto -1", failure<ThemeDto>("FF FF FF FF"),
       "internal error: entered unreachable code: Invalid variant for ThemeDto: -1"},
      {"PositionKind 4", failure<PositionKind>("04 00 00 00"),
       "internal error: entered unreachable code: Invalid variant for PositionKind: 4"},
      {"ErrorCode 13", failure<ErrorCode>("0D 00 00 00"),
       "internal error: entered unreachable code: Invalid variant for ErrorCode: 13"},
      {"text longer than the buffer", failure<std::string>("05 00 00 00 61 62 63"), "failed to fill whole buffer"},
      {"short i64", failure<std::int64_t>("01 02 03"), "failed to fill whole buffer"},
      {"text C3 28", failure<std::string>("02 00 00 00 C3 28"), "invalid utf-8 sequence of 1 bytes from index 0"},
      {"text cut inside a sequence", failure<std::string>("03 00 00 00 61 E2 82"),
       "incomplete utf-8 byte sequence from index 1"},
      {"one byte more than the argument", failure<std::uint8_t>("07 08"),
       "assertion `left == right` failed\n  left: 2\n right: 1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(ArgReader, ReadsUpToTheCapacityAndChecksTheUsedLength) {
  // A capacity larger than used decodes when the arguments take exactly the used bytes.
  Bytes buffer = from_hex("03 00 00 00 61 62 63 00 00 00 00 00");
  // The count takes 4 bytes and the letters 3, which makes 7; the five zeros after them are spare
  // capacity.
  auto text = decode_arguments(buffer, 7, [](ArgReader &r) { return wire_decode<std::string>(r); });
  EXPECT_EQ(text.value(), "abc");

  // Reading into the bytes the caller did not fill is an over-read: left used, right position.
  auto over = decode_arguments(buffer, 5, [](ArgReader &r) { return wire_decode<std::string>(r); });
  ASSERT_FALSE(over);
  // The read itself succeeds, since the buffer has 12 bytes, so the error is the length mismatch
  // and not the end of data.
  EXPECT_EQ(over.error(), (WireError{WireError::Kind::UsedLength, 5, 7}));

  // Too few bytes for a value: the position goes to the end of the buffer, and the first
  // failure is the one reported.
  Bytes short_buffer = from_hex("01 02 03");
  ArgReader r(short_buffer, 3);
  // A failed read gives zero and does not throw; the failure stays in the reader, so a caller must
  // ask for it.
  EXPECT_EQ(r.fixed<std::uint32_t>(), 0u);
  EXPECT_EQ(r.position(), 3u);
  r.finish();
  EXPECT_EQ(r.error().kind, WireError::Kind::EndOfData);

  // A zero count reads nothing more.
  Bytes zero_count = from_hex("00 00 00 00 2A");
  ArgReader zero(zero_count, 5);
  EXPECT_TRUE(wire_decode<std::vector<std::string>>(zero).empty());
  EXPECT_EQ(zero.position(), 4u);
  // The byte after the empty list is still there for the next argument.
  EXPECT_EQ(wire_decode<std::uint8_t>(zero), 0x2A);
}

TEST(ArgReader, ACorruptCountReservesNoMoreThanTheBytesLeft) {
  // 2^31 - 1 items announced, 8 bytes there: the list fails at its first missing item after a
  // reservation bounded by the buffer.
  Bytes buffer = from_hex("FF FF FF 7F 01 00 00 00 02 00 00 00");
  ArgReader r(buffer, buffer.size());
  // The first item is the one-byte text 02, taken from the start of the last four bytes. Three
  // bytes remain, too few for the next count, so the second item fails.
  auto items = wire_decode<std::vector<std::string>>(r);
  EXPECT_TRUE(r.failed());
  // A text takes at least its four-byte count, so 8 bytes can hold at most two. Reserving the
  // announced number would ask for tens of gigabytes.
  EXPECT_LE(items.capacity(), 2u);
}

}  // namespace
}  // namespace gornbrim::bridge
