// The message machinery on small messages of its own: integer widths, text escapes, optional
// members and lists, a three-way tagged object, and fixed-length arrays.
#include "core/sync/protocol/internal/wire.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace gornbrim::sync::wire {
namespace {

// Member order matters only in the schema below, which sets the order the encoder writes and so
// must match the text in base.
struct Numbers {
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int64_t i64 = 0;
  bool flag = false;
  // The one member that may be null or missing in the text; the others must be present with their
  // own type.
  std::optional<std::int64_t> maybe;
  std::vector<std::string> names;
};

struct Circle {
  std::uint32_t radius = 0;
};
struct Square {
  std::uint32_t side = 0;
  std::optional<std::string> label;
};
// A list of objects, so that reading this variant can fail deep inside a member, at one end's
// radius.
struct Line {
  std::vector<Circle> ends;
};
using Shape = std::variant<Circle, Square, Line>;

struct Drawing {
  std::vector<Shape> shapes;
};

// Written as [x, y].
struct Point {
  // The two widths differ so that a mixed-up order shows: -7 fits only x, and 255 is the largest
  // y.
  std::int64_t x = 0;
  std::uint8_t y = 0;
};
struct Dot {
  Point at;
};
struct Trail {
  std::vector<Point> points;
};
using Mark = std::variant<Dot, Trail>;

}  // namespace

template <>
struct Schema<Numbers> {
  static constexpr std::tuple fields{field("u8", &Numbers::u8),       field("u16", &Numbers::u16),
                                     field("u32", &Numbers::u32),     field("u64", &Numbers::u64),
                                     field("i64", &Numbers::i64),     field("flag", &Numbers::flag),
                                     field("maybe", &Numbers::maybe), field("names", &Numbers::names)};
};
template <>
struct Schema<Circle> {
  static constexpr std::tuple fields{field("radius", &Circle::radius)};
};
template <>
struct Schema<Square> {
  static constexpr std::tuple fields{field("side", &Square::side), field("label", &Square::label)};
};
template <>
struct Schema<Line> {
  static constexpr std::tuple fields{field("ends", &Line::ends)};
};
template <>
struct Schema<Shape> {
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 3> names{"circle", "square", "line"};
};
template <>
struct Schema<Drawing> {
  static constexpr std::tuple fields{field("shapes", &Drawing::shapes)};
};
// Elements instead of fields: the members have no keys and are told apart by their place in the
// array.
template <>
struct Schema<Point> {
  static constexpr std::tuple elements{&Point::x, &Point::y};
};
template <>
struct Schema<Dot> {
  static constexpr std::tuple fields{field("at", &Dot::at)};
};
template <>
struct Schema<Trail> {
  static constexpr std::tuple fields{field("points", &Trail::points)};
};
template <>
struct Schema<Mark> {
  static constexpr std::string_view tag = "mark";
  static constexpr std::array<std::string_view, 2> names{"dot", "trail"};
};

namespace {

// The exact encoding of a default Numbers, without spaces and with keys in schema order. The tests
// compare encoder output with it byte for byte, so a new member must be added here too.
constexpr std::string_view base = R"({"u8":0,"u16":0,"u32":0,"u64":0,"i64":0,"flag":false,"maybe":null,"names":[]})";

// Puts raw JSON text in place of one value of base. For u8 the needle is found at 1 and is 5 long,
// so the value starts at 6 and ends before the comma at 7. The value is not checked, which lets a
// test pass in malformed numbers or even a second member; the key must be one that base holds.
std::string with(std::string_view key, std::string_view value) {
  std::string text(base);
  const std::string needle = fmt::format(R"("{}":)", key);
  auto at = text.find(needle) + needle.size();
  auto end = text.find_first_of(",}", at);
  // The list is replaced brackets and all, so the value given for names must bring its own.
  if (key == "names") end = text.find(']', at) + 1;
  text.replace(at, end - at, value);
  return text;
}

// Takes each width at its largest value and one past it, such as 255 and 256 for u8. A fraction or
// exponent is refused even when the number is whole, as 1.0 and 1e3 are, and neither a string nor
// a boolean stands in for a number.
TEST(WireIntegers, ReadExactlyWithinTheirWidth) {
  struct Case {
    std::string_view key, value;
    bool ok;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"u8", "255", true},
           {"u8", "256", false},
           {"u8", "-0", true},
           {"u16", "65535", true},
           {"u16", "65536", false},
           {"u32", "4294967295", true},
           {"u32", "4294967296", false},
           {"u64", "18446744073709551615", true},
           {"u64", "18446744073709551616", false},
           {"u64", "-1", false},
           {"u64", "1.0", false},
           {"u64", "1e3", false},
           {"u64", "1E3", false},
           {"u64", "0.5", false},
           {"u64", "\"1\"", false},
           {"u64", "true", false},
           {"u64", "01", false},  // not JSON
           {"u64", "+1", false},  // not JSON
           {"i64", "-9223372036854775808", true},
           {"i64", "9223372036854775807", true},
           {"i64", "9223372036854775808", false},
           {"i64", "-9223372036854775809", false},
           {"i64", "-1.5", false},
           {"flag", "true", true},
           {"flag", "0", false},
           {"flag", "\"true\"", false},
           {"flag", "null", false},
       }) {
    SCOPED_TRACE(fmt::format("{}: {}", c.key, c.value));
    auto read = decode<Numbers>(with(c.key, c.value));
    // A wrong outcome ends the test here, with the decoder's own detail when the read failed
    // unexpectedly.
    ASSERT_EQ(read.has_value(), c.ok) << (read ? "" : read.error().detail);
    if (read) {
      auto written = encode(*read);
      ASSERT_TRUE(written.has_value());
      // Negative zero is accepted but has no sign once stored in an unsigned member, so it comes
      // back as 0. The other accepted values come back as they were given.
      const std::string_view value = c.value == "-0" ? "0" : c.value;
      EXPECT_EQ(*written, with(c.key, value));
    }
  }
  // The round trip above would still pass if reading and writing made the same mistake, so the
  // extremes are also compared with the numeric limits.
  EXPECT_EQ(decode<Numbers>(with("i64", "-9223372036854775808"))->i64, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(decode<Numbers>(with("u64", "18446744073709551615"))->u64, std::numeric_limits<std::uint64_t>::max());
}

TEST(WireOptionals, ReadAbsentAndNullAsNoneAndAreAlwaysWritten) {
  EXPECT_EQ(decode<Numbers>(base)->maybe, std::nullopt);
  // The text of base with the maybe key left out altogether.
  EXPECT_EQ(decode<Numbers>(R"({"u8":0,"u16":0,"u32":0,"u64":0,"i64":0,"flag":false,"names":[]})")->maybe,
            std::nullopt);
  EXPECT_EQ(decode<Numbers>(with("maybe", "-5"))->maybe, -5);
  // Being optional adds only null and absence: a value of the wrong type is still an error, not
  // none.
  EXPECT_FALSE(decode<Numbers>(with("maybe", "\"5\"")).has_value());
  EXPECT_FALSE(decode<Numbers>(with("maybe", "[]")).has_value());
  EXPECT_EQ(decode<Numbers>(with("maybe", "null")).value().maybe, std::nullopt);
  // None is written as an explicit null, so the key is present in the output even for a default
  // value.
  EXPECT_EQ(encode(Numbers{}).value(), base);
  // Given twice, even as null: a duplicate.
  EXPECT_EQ(decode<Numbers>(with("maybe", R"(null,"maybe":null)")).error().kind, DecodeErrorKind::Duplicate);
}

TEST(WireLists, ReadEveryElementByItsType) {
  auto read = decode<Numbers>(with("names", R"(["a","","\u0000"])"));
  ASSERT_TRUE(read.has_value());
  // The escape becomes one real NUL byte inside the text. The expected string is built from a
  // count and a character because a plain literal would end at the NUL.
  EXPECT_EQ(read->names, (std::vector<std::string>{"a", "", std::string(1, '\0')}));
  EXPECT_EQ(encode(*read).value(), with("names", R"(["a","","\u0000"])"));
  // One element of the wrong type fails the whole list. An object or null in place of the list
  // fails too, so an empty list has to be given as [].
  EXPECT_FALSE(decode<Numbers>(with("names", R"(["a",1])")).has_value());
  EXPECT_FALSE(decode<Numbers>(with("names", R"(["a",["b"]])")).has_value());
  EXPECT_FALSE(decode<Numbers>(with("names", R"({})")).has_value());
  EXPECT_FALSE(decode<Numbers>(with("names", R"(null)")).has_value());
}

TEST(WireTexts, EscapeOnlyWhatJsonRequires) {
  struct Case {
    std::string text, written;
  };
  // Quotes, backslashes and control characters below 0x20 are escaped, with the short form where
  // JSON has one. The slash, 0x7f, U+2028 and other non-ASCII text go out as they are. The text
  // with a zero byte is given its length of 3, or it would be cut at the first byte.
  for (const Case &c : std::initializer_list<Case>{
           {"plain", R"(["plain"])"},
           {"\"", R"(["\""])"},
           {"\\", R"(["\\"])"},
           {"/", R"(["/"])"},
           {"\b\f\n\r\t", R"(["\b\f\n\r\t"])"},
           {std::string("\x00\x01\x1f", 3), R"(["\u0000\u0001\u001f"])"},
           {"\x7f", "[\"\x7f\"]"},
           {"\u00e9\u4e2d\U0001f4a1", "[\"\u00e9\u4e2d\U0001f4a1\"]"},
           {"\u2028", "[\"\u2028\"]"},
       }) {
    SCOPED_TRACE(c.written);
    Numbers n;
    n.names = {c.text};
    EXPECT_EQ(encode(n).value(), with("names", c.written));
    EXPECT_EQ(decode<Numbers>(with("names", c.written))->names, std::vector<std::string>{c.text});
  }
  // Escapes that the writer never makes still read.
  EXPECT_EQ(decode<Numbers>(with("names", R"(["\u0041\/\uD83D\uDCA1"])"))->names[0], "A/\U0001f4a1");
  // In turn: a byte that never occurs in UTF-8, a two-byte sequence cut short, the surrogate
  // U+D800, an overlong slash, and U+110000, just past the last code point. The encoder must fail
  // on them rather than replace or drop the bytes.
  for (std::string_view bad : {"\xff", "\xc3", "\xed\xa0\x80", "\xc0\xaf", "a\xf4\x90\x80\x80"}) {
    Numbers n;
    n.names = {std::string(bad)};
    EXPECT_EQ(encode(n).error(), EncodeError::InvalidText);
  }
}

// The tag may follow the members it governs, so a member that does not fit one variant cannot fail
// the read until the tag is known. With a radius of "x" and a side of 2, the kind square still
// reads, since a square has no radius.
TEST(WireTagged, ReadsEachVariantWhereverItsTagStands) {
  struct Case {
    std::string_view text;
    // The expected index in Shape, or none where the text must be refused.
    std::optional<std::size_t> variant;
  };
  for (const Case &c : std::initializer_list<Case>{
           {R"({"kind":"circle","radius":3})", 0},
           {R"({"radius":3,"kind":"circle"})", 0},
           {R"({"side":2,"kind":"square"})", 1},
           {R"({"side":2,"label":null,"kind":"square"})", 1},
           {R"({"radius":"x","side":2,"kind":"square"})", 1},
           {R"({"ends":[{"radius":1},{"radius":[[{}]]}],"side":2,"kind":"square"})", 1},
           {R"({"ends":[{"radius":1},{"radius":2}],"kind":"line"})", 2},
           {R"({"ends":[{"radius":1},{"radius":[[{}]]}],"kind":"line"})", std::nullopt},
           {R"({"ends":[{"radius":1},{}],"kind":"line"})", std::nullopt},
           {R"({"ends":[{"radius":1},{}],"radius":7,"kind":"circle"})", 0},
           {R"({"kind":"circle"})", std::nullopt},
           {R"({"kind":"circle","kind":"square","side":1})", std::nullopt},
           {R"({"kind":"triangle","radius":1})", std::nullopt},
           {R"({"kind":"","radius":1})", std::nullopt},
           {R"({"kind":["circle"],"radius":1})", std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    auto read = decode<Shape>(c.text);
    ASSERT_EQ(read.has_value(), c.variant.has_value()) << (read ? "" : read.error().detail);
    if (read) {
      EXPECT_EQ(read->index(), *c.variant);
    }
  }
  // The message lists the accepted names in schema order.
  EXPECT_EQ(decode<Shape>(R"({"kind":"triangle"})").error().detail,
            "unknown variant `triangle`, expected `circle`, `square` or `line`");
  // The broken end belongs to the line variant; the circle chosen afterwards must still get its
  // own radius of 7.
  EXPECT_EQ(std::get<Circle>(decode<Shape>(R"({"ends":[{}],"radius":7,"kind":"circle"})").value()).radius, 7u);
}

// Each list element must start afresh: the tag, members and errors of one shape may not reach the
// next.
TEST(WireTagged, InsideListsKeepTheirOwnState) {
  // The third shape carries an ends member that would fail a line, yet it is a circle and must
  // read. The key more is not in the drawing's schema; it is skipped, although its value looks
  // like a tagged object.
  const std::string text =
      R"({"shapes":[{"side":1,"kind":"square","label":"a"},{"kind":"line","ends":[]},)"
      R"({"ends":"broken","radius":2,"kind":"circle"},{"radius":5,"kind":"circle"}],"more":{"kind":"line"}})";
  auto read = decode<Drawing>(text);
  ASSERT_TRUE(read.has_value()) << read.error().detail;
  ASSERT_EQ(read->shapes.size(), 4u);
  EXPECT_EQ(std::get<Square>(read->shapes[0]).label, "a");
  EXPECT_TRUE(std::get<Line>(read->shapes[1]).ends.empty());
  EXPECT_EQ(std::get<Circle>(read->shapes[2]).radius, 2u);
  EXPECT_EQ(std::get<Circle>(read->shapes[3]).radius, 5u);
  // The tag is written first wherever it stood in the input, and the skipped members do not come
  // back.
  EXPECT_EQ(encode(*read).value(), R"({"shapes":[{"kind":"square","side":1,"label":"a"},{"kind":"line","ends":[]},)"
                                   R"({"kind":"circle","radius":2},{"kind":"circle","radius":5}]})");
  // One bad shape, and the drawing fails.
  EXPECT_FALSE(decode<Drawing>(R"({"shapes":[{"radius":5,"kind":"circle"},{"ends":"broken","kind":"line"}]})"));
}

TEST(WireTuples, ReadExactlyTheirElementsInOrder) {
  // Spaces around the brackets, the comma and the elements are allowed on reading; the encoding
  // below has none.
  auto point = decode<Point>(" [ -7 , 255 ] ");
  ASSERT_TRUE(point.has_value()) << point.error().detail;
  EXPECT_EQ(point->x, -7);
  EXPECT_EQ(point->y, 255);
  EXPECT_EQ(encode(*point).value(), "[-7,255]");
  struct Case {
    std::string_view text;
    DecodeErrorKind error;
  };
  // Too many and too few elements are both length errors, even when the extra one is itself an
  // array. An element out of range is a value error, and one of the wrong type is a type error. An
  // object is refused although its keys match the member names.
  for (const Case &c : std::initializer_list<Case>{
           {"[1,2,3]", DecodeErrorKind::Length},
           {"[1,2,[3]]", DecodeErrorKind::Length},
           {"[1]", DecodeErrorKind::Length},
           {"[]", DecodeErrorKind::Length},
           {"[1,256]", DecodeErrorKind::Value},
           {"[\"1\",2]", DecodeErrorKind::Type},
           {R"({"x":1,"y":2})", DecodeErrorKind::Type},
           {"1", DecodeErrorKind::Type},
       }) {
    SCOPED_TRACE(c.text);
    auto read = decode<Point>(c.text);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, c.error);
  }
  // The first number is the count found in the text, the second the count in the schema.
  EXPECT_EQ(decode<Point>("[1,2,3]").error().detail, "invalid length 3, expected an array of 2 elements");
  EXPECT_EQ(decode<Point>("[1]").error().detail, "invalid length 1, expected an array of 2 elements");
}

// Arrays of a variant that loses must be skipped to their matching bracket, however long or deeply
// nested, so that the members after them still read.
TEST(WireTuples, OfAVariantNotChosenAreSkippedWhateverTheirLength) {
  struct Case {
    std::string_view text;
    std::optional<std::size_t> variant;
  };
  // The same kind of overlong point passes when the mark is dot and fails when it is trail,
  // because only then does it belong to the result. In the last case the bad array is the dot's
  // own, so the read fails.
  for (const Case &c : std::initializer_list<Case>{
           {R"({"points":[[1,2],[3,4]],"mark":"trail"})", 1},
           {R"({"points":[[1,2,3]],"at":[1,2],"mark":"dot"})", 0},
           {R"({"points":[[1,2,[3,[4]]],[5]],"at":[1,2],"mark":"dot"})", 0},
           {R"({"points":[[1]],"mark":"dot","at":[1,2]})", 0},
           {R"({"points":[[1,[2,[3]]]],"at":[0,0],"mark":"dot"})", 0},
           {R"({"points":[[1,2,[3,[4]]]],"at":[0,0],"mark":"trail"})", std::nullopt},
           {R"({"points":[[1]],"at":[0,0],"mark":"trail"})", std::nullopt},
           {R"({"at":[0,0,0],"points":[],"mark":"dot"})", std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    auto read = decode<Mark>(c.text);
    ASSERT_EQ(read.has_value(), c.variant.has_value()) << (read ? "" : read.error().detail);
    if (read) {
      EXPECT_EQ(read->index(), *c.variant);
    }
  }
  // The 9 proves that x came from its own array and not from the numbers in the skipped points.
  EXPECT_EQ(std::get<Dot>(decode<Mark>(R"({"points":[[1,2,[3]]],"at":[9,8],"mark":"dot"})").value()).at.x, 9);
}

}  // namespace
}  // namespace gornbrim::sync::wire
