/*
 * Checks the CBOR writer and reader against byte sequences written as hex. The writer's output is
 * compared with the expected text, and the integers are also read back; the reader tests decode
 * each input, give it to a Reader and look at the result or the fault. Several also check that no
 * bytes remain, which shows that the item was consumed to its end. The inputs stay in named
 * vectors while they are read, because a Reader holds only a span.
 */
#include "core/domain/cbor.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tests/support/hex.h"

namespace gornbrim::cbor {
namespace {

using testing::from_hex;
using testing::to_hex;

// Encodings from RFC 8949, Appendix A.
TEST(CborWriter, WritesTheShortestHeads) {
  struct Case {
    std::int64_t value;
    std::string_view hex;
  };
  // Several values sit where the head changes size: 23 still fits the first byte and 24 needs one
  // more. The smallest int64 is stored as 2^63 - 1 under the negative major type, so its argument
  // equals that of the largest.
  const Case ints[] = {
      {0, "00"},
      {23, "17"},
      {24, "18 18"},
      {100, "18 64"},
      {1000, "19 03 E8"},
      {1000000, "1A 00 0F 42 40"},
      {1000000000000, "1B 00 00 00 E8 D4 A5 10 00"},
      {-1, "20"},
      {-10, "29"},
      {-100, "38 63"},
      {-1000, "39 03 E7"},
      {std::numeric_limits<std::int64_t>::min(), "3B 7F FF FF FF FF FF FF FF"},
      {std::numeric_limits<std::int64_t>::max(), "1B 7F FF FF FF FF FF FF FF"},
  };
  for (const Case &c : ints) {
    SCOPED_TRACE(c.hex);
    std::vector<std::uint8_t> out;
    Writer(out).int64(c.value);
    EXPECT_EQ(to_hex(out), c.hex);
    Reader r(out);
    // An expected equals a plain value only when it holds one, so a fault fails here too.
    EXPECT_EQ(r.integer(), c.value);
    EXPECT_EQ(r.remaining(), 0u);
  }

  // Writing back to back shows that each call appends. The head of the 25-item array stands
  // without its items, since this part compares bytes and does not read them back.
  std::vector<std::uint8_t> out;
  Writer w(out);
  w.uint(std::numeric_limits<std::uint64_t>::max());
  w.text("");
  w.text("IETF");
  // One character in two bytes of UTF-8: the length in the head counts bytes, which gives 62.
  w.text("\xC3\xBC");
  w.bytes(std::vector<std::uint8_t>{1, 2, 3, 4});
  w.array(0);
  w.map(0);
  w.array(25);
  w.boolean(false);
  w.boolean(true);
  EXPECT_EQ(to_hex(out), "1B FF FF FF FF FF FF FF FF 60 64 49 45 54 46 62 C3 BC 44 01 02 03 04 80 A0 98 19 F4 F5");
}

TEST(CborReader, ReadsStringsWholeOrInChunks) {
  struct Case {
    std::string_view hex;
    std::string content;
  };
  // The contents come from C string literals, which end at the first zero byte, so a case with a
  // zero byte in its content would need another constructor.
  const Case cases[] = {
      {"60", ""},
      {"64 49 45 54 46", "IETF"},
      {"44 01 02 03 04", "\x01\x02\x03\x04"},
      {"5F 42 01 02 43 03 04 05 FF", "\x01\x02\x03\x04\x05"},
      {"7F 65 73 74 72 65 61 64 6D 69 6E 67 FF", "streaming"},
      {"7F FF", ""},
      {"C1 C2 64 49 45 54 46", "IETF"},  // tags in front are skipped
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hex);
    auto bytes = from_hex(c.hex);
    Reader r(bytes);
    auto h = r.head();
    ASSERT_TRUE(h.has_value());
    std::string got;
    ASSERT_TRUE(r.append_string(*h, got).has_value());
    EXPECT_EQ(got, c.content);
    EXPECT_EQ(r.remaining(), 0u);
  }
}

TEST(CborReader, SkipsEveryWellFormedItem) {
  // RFC 8949, Appendix A, with floats, simple values, tags and indefinite lengths.
  for (std::string_view hex : {
           "00",
           "1B FF FF FF FF FF FF FF FF",
           "3B FF FF FF FF FF FF FF FF",
           "C2 49 01 00 00 00 00 00 00 00 00",
           "F9 3E 00",
           "FA 47 C3 50 00",
           "FB 3F F1 99 99 99 99 99 9A",
           "F9 7C 00",
           "F4",
           "F5",
           "F6",
           "F7",
           "F0",
           "F8 FF",
           "C0 74 32 30 31 33 2D 30 33 2D 32 31 54 32 30 3A 30 34 3A 30 30 5A",
           "D8 20 63 61 62 63",
           "83 01 82 02 03 82 04 05",
           "A2 61 61 01 61 62 82 02 03",
           "5F 42 01 02 43 03 04 05 FF",
           "9F 01 82 02 03 9F 04 05 FF FF",
           "83 01 9F 02 03 FF 82 04 05",
           "BF 61 61 01 61 62 9F 02 03 FF FF",
           "BF 63 46 75 6E F5 63 41 6D 74 21 FF",
           "9F FF",
           "BF FF",
       }) {
    SCOPED_TRACE(hex);
    auto bytes = from_hex(hex);
    Reader r(bytes);
    // One call must pass over the whole item, nested content and tags included; a leftover byte
    // means that a length, count or break was misread.
    auto skipped = r.skip();
    ASSERT_TRUE(skipped.has_value()) << message(skipped.error());
    EXPECT_EQ(r.remaining(), 0u);
  }
}

// Only the refusal is checked and not which fault, since the list mixes Truncated and Malformed
// inputs.
TEST(CborReader, RefusesWhatIsNotWellFormed) {
  // RFC 8949, Appendix F.1, and lengths that the remaining input cannot hold.
  for (std::string_view hex : {
           // end of input in a head
           "18",
           "19",
           "1A",
           "1B",
           "19 01",
           "1A 01 02",
           "1B 01 02 03 04 05 06 07",
           "38",
           "58",
           "78",
           "98",
           "9A 01 FF 00",
           "B8",
           "D8",
           "F8",
           "F9 00",
           "FA 00 00",
           "FB 00 00 00",
           // definite strings with short data
           "41",
           "61",
           "5A FF FF FF FF 00",
           "5B FF FF FF FF FF FF FF FF 01 02 03",
           "7A FF FF FF FF 00",
           "7B 7F FF FF FF FF FF FF FF 01 02 03",
           // definite arrays and maps without enough items
           "81",
           "81 81 81 81 81 81 81 81 81",
           "82 00",
           "A1",
           "A2 01 02",
           "A1 00",
           "A2 00 00 00",
           // indefinite strings, arrays and maps not closed
           "5F 41 00",
           "7F 61 00",
           "9F",
           "9F 01 02",
           "BF",
           "BF 01 02 01 02",
           "81 9F",
           "9F 80 00",
           "9F 9F 9F 9F 9F FF FF FF FF",
           "9F 81 9F 81 9F 9F FF FF FF",
           // reserved additional information
           "1C",
           "1D",
           "1E",
           "3C",
           "3D",
           "3E",
           "5C",
           "5D",
           "5E",
           "7C",
           "7D",
           "7E",
           "9C",
           "9D",
           "9E",
           "BC",
           "BD",
           "BE",
           "DC",
           "DD",
           "DE",
           "FC",
           "FD",
           "FE",
           // two-byte simple values below 32
           "F8 00",
           "F8 18",
           "F8 1F",
           // indefinite strings with chunks of another type or nested
           "5F 00 FF",
           "5F 21 FF",
           "5F 61 00 FF",
           "5F 80 FF",
           "5F A0 FF",
           "5F C0 00 FF",
           "5F E0 FF",
           "7F 41 00 FF",
           "5F 5F 41 00 FF FF",
           "7F 7F 61 00 FF FF",
           // breaks outside an indefinite item, or inside a definite one
           "FF",
           "81 FF",
           "82 00 FF",
           "A1 FF",
           "A1 FF 00",
           "A1 00 FF",
           "A2 00 00 FF",
           "9F 81 FF",
           "9F 82 9F 81 9F 9F FF FF FF FF",
           // an indefinite map with an odd number of items
           "BF 00 FF",
           "BF 00 00 00 FF",
           // major types 0, 1 and 6 cannot be indefinite
           "1F",
           "3F",
           "DF",
           // a tag with nothing after it
           "C1",
       }) {
    SCOPED_TRACE(hex);
    auto bytes = from_hex(hex);
    Reader r(bytes);
    // Three traces: A2 00 00 00 stops at its head, as two entries need four bytes and three are
    // left. 5F C0 00 FF stops at the chunk, whose major type is Tag and not Bytes. BF 00 FF reads
    // the key, then meets the break where the value must start.
    EXPECT_FALSE(r.skip().has_value());
  }
}

TEST(CborReader, RefusesCountsBeyondTheInputAtTheirHead) {
  // A huge declared count fails before any item is read, so a caller never reserves for it.
  for (std::string_view hex : {
           "9B 00 00 00 01 00 00 00 00 01 02",  // 2^32 items, 2 bytes left
           "BA 00 00 00 02 01 02 03",           // 2 entries need at least 4 bytes
           "5A 00 00 00 04 01 02 03",
       }) {
    SCOPED_TRACE(hex);
    auto bytes = from_hex(hex);
    // Calls head and not skip, so the fault comes from the count check and not from a later item.
    EXPECT_EQ(Reader(bytes).head(), std::unexpected(Fault::Truncated));
  }
  // The edge that must pass: two entries need four bytes and exactly four are left.
  auto enough = from_hex("A2 01 02 03 04");
  EXPECT_TRUE(Reader(enough).head().has_value());
}

TEST(CborReader, LimitsNestingTo256Levels) {
  // Each 0x81 is an array of one item, so n of them followed by an integer nest n deep.
  auto nested = [](std::size_t levels) {
    std::vector<std::uint8_t> bytes(levels, 0x81);
    bytes.push_back(0x00);
    return bytes;
  };
  auto deepest = nested(max_depth);
  Reader ok(deepest);
  EXPECT_TRUE(ok.skip().has_value());
  auto too_deep = nested(max_depth + 1);
  // With 257 arrays, opening the last finds the depth already at 256.
  Reader refused(too_deep);
  EXPECT_EQ(refused.skip(), std::unexpected(Fault::TooDeep));

  // Indefinite containers count the same, and a closed container gives its level back.
  std::vector<std::uint8_t> siblings;
  for (int i = 0; i < 3; ++i) {
    // Each sibling opens 255 arrays and the outer array added below takes one level, so the
    // deepest point is exactly 256. If levels were not given back, the second sibling would fail
    // at its first array.
    auto inner = std::vector<std::uint8_t>(max_depth - 1, 0x9F);
    inner.push_back(0x00);
    inner.insert(inner.end(), max_depth - 1, 0xFF);
    siblings.insert(siblings.end(), inner.begin(), inner.end());
  }
  siblings.insert(siblings.begin(), 0x83);
  Reader wide(siblings);
  EXPECT_TRUE(wide.skip().has_value());
  EXPECT_EQ(wide.remaining(), 0u);
}

TEST(CborReader, TypedItemsRefuseOtherTypesAndRanges) {
  struct Case {
    std::string_view hex;
    std::optional<std::int64_t> integer;
    std::optional<std::uint64_t> unsigned_integer;
    std::optional<bool> boolean;
  };
  // An empty optional means that the method must refuse the item. The cases meet at 2^63: one less
  // fits both integer methods, 2^63 itself only the unsigned one, and as a negative argument it
  // lies below the smallest int64.
  const Case cases[] = {
      {"1B 7F FF FF FF FF FF FF FF", std::numeric_limits<std::int64_t>::max(), 0x7FFF'FFFF'FFFF'FFFF, {}},
      {"1B 80 00 00 00 00 00 00 00", {}, 0x8000'0000'0000'0000, {}},
      {"3B 7F FF FF FF FF FF FF FF", std::numeric_limits<std::int64_t>::min(), {}, {}},
      {"3B 80 00 00 00 00 00 00 00", {}, {}, {}},
      {"C2 41 01", {}, {}, {}},  // a bignum is not an integer here
      {"D9 D9 F7 18 2A", 42, 42, {}},
      {"F4", {}, {}, false},
      {"F5", {}, {}, true},
      {"F6", {}, {}, {}},
      {"01", 1, 1, {}},
      {"61 31", {}, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hex);
    auto bytes = from_hex(c.hex);
    // A new Reader for each call, since a refused read has already consumed the head.
    auto i = Reader(bytes).integer();
    EXPECT_EQ(i.has_value() ? std::optional(*i) : std::nullopt, c.integer);
    auto u = Reader(bytes).unsigned_integer();
    EXPECT_EQ(u.has_value() ? std::optional(*u) : std::nullopt, c.unsigned_integer);
    auto b = Reader(bytes).boolean();
    EXPECT_EQ(b.has_value() ? std::optional(*b) : std::nullopt, c.boolean);
    if (!i) {
      // The inputs are all well-formed, so the type or the range is the only reason to refuse.
      EXPECT_EQ(i.error(), Fault::Unexpected);
    }
  }
}

TEST(CborReader, KeepsTagsWhenAsked) {
  auto bytes = from_hex("C1 C2 61 61");
  Reader r(bytes);
  // Takes only the byte C1 and returns tag number 1. The skip below then passes over C2 as well as
  // the one-byte text.
  auto tag = r.head_with_tags();
  ASSERT_TRUE(tag.has_value());
  EXPECT_EQ(tag->major, Major::Tag);
  EXPECT_EQ(tag->value, 1u);
  ASSERT_TRUE(r.skip(*tag).has_value());  // the tagged item goes with its tag
  EXPECT_EQ(r.remaining(), 0u);
}

}  // namespace
}  // namespace gornbrim::cbor
