/*
 * Checks parse and number_event through the events that a text produces. Transcript turns each
 * event into a short tagged string, so a test can compare a whole document as a list or look at
 * one token's tag. Refused texts are told apart by the kind of their error, and a handler that
 * fails on purpose shows that its own error comes back and ends the parse. The last test sends the
 * same number texts through number_event and the parser, which keeps their two classifications in
 * step.
 */
#include "core/json/parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gornbrim::json {
namespace {

// Each event as a short text: "{", "k:name", "u:7", "i:-7", "n:1.5", "s:text", "null", "}".
class Transcript : public Handler {
 public:
  // Grows across parses, since nothing clears it; a test that reads it starts with a fresh
  // Transcript.
  std::vector<std::string> seen;
  std::expected<void, DecodeError> event(Event &e) override {
    switch (e.kind) {
      case Event::Kind::Null:
        seen.push_back("null");
        break;
      case Event::Kind::Bool:
        seen.push_back(e.boolean ? "true" : "false");
        break;
      case Event::Kind::Integer:
        // The tag keeps the two integer kinds apart where the digits would not: "-0" gives i:0 and
        // "0" gives u:0.
        seen.push_back("i:" + std::to_string(e.integer));
        break;
      case Event::Kind::Unsigned:
        seen.push_back("u:" + std::to_string(e.unsigned_integer));
        break;
      case Event::Kind::Number:
        // The characters are copied because the parser's text for a number is a local string that
        // is gone once the event returns.
        seen.push_back("n:" + *e.text);
        break;
      case Event::Kind::String:
        seen.push_back("s:" + *e.text);
        break;
      case Event::Kind::Key:
        seen.push_back("k:" + *e.text);
        break;
      case Event::Kind::BeginObject:
        seen.push_back("{");
        break;
      case Event::Kind::EndObject:
        seen.push_back("}");
        break;
      case Event::Kind::BeginArray:
        seen.push_back("[");
        break;
      case Event::Kind::EndArray:
        seen.push_back("]");
        break;
    }
    return {};
  }
};

// Gives arrays nested exactly depth deep, so nested(2) is [[]].
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonParse, HandsOverEveryTokenWithIntegersExactAndOtherNumbersAsWritten) {
  Transcript t;
  // Holds the largest u64 and the smallest i64, which stay exact integers, and a 30-digit integer
  // that fits neither and stays text. The key "a" comes twice and both are handed over, as
  // refusing duplicates is left to the handler.
  ASSERT_TRUE(parse(R"( {"a":[-0,18446744073709551615,-9223372036854775808,123456789012345678901234567890,)"
                    R"(1.50,2E3,true,null,"\u00e9"],"a":{}} )",
                    t, unlimited_depth));
  EXPECT_EQ(t.seen, (std::vector<std::string>{"{", "k:a", "[", "i:0", "u:18446744073709551615",
                                              "i:-9223372036854775808", "n:123456789012345678901234567890", "n:1.50",
                                              "n:2E3", "true", "null", "s:\u00e9", "]", "k:a", "{", "}", "}"}));
}

TEST(JsonParse, RefusesAnythingButOneStrictValue) {
  struct Case {
    std::string_view text;
    DecodeErrorKind kind;
  };
  // The less obvious refusals are 1e400, beyond a double's range; a raw control character and a
  // lone surrogate inside strings; and a form feed, which is not JSON white space. Texts with a
  // NUL give their length, since a string_view built from the bare literal would end at that byte
  // and hide what follows.
  for (const Case &c : std::initializer_list<Case>{
           {"", DecodeErrorKind::Syntax},
           {"  ", DecodeErrorKind::Syntax},
           {"{} x", DecodeErrorKind::Syntax},
           {"{}{}", DecodeErrorKind::Syntax},
           {"\xEF\xBB\xBF{}", DecodeErrorKind::Syntax},
           {"[1,]", DecodeErrorKind::Syntax},
           {"{'a':1}", DecodeErrorKind::Syntax},
           {"[NaN]", DecodeErrorKind::Syntax},
           {"/**/[]", DecodeErrorKind::Syntax},
           {"[1e400]", DecodeErrorKind::Syntax},
           {"[\"\x01\"]", DecodeErrorKind::Syntax},
           {"[\"\xff\"]", DecodeErrorKind::Syntax},
           {R"(["\ud800"])", DecodeErrorKind::Syntax},
           {"\f[]", DecodeErrorKind::Syntax},
           {std::string_view("{}\0", 3), DecodeErrorKind::Syntax},
           {std::string_view("{}\0{\"a\"", 7), DecodeErrorKind::Syntax},
           {std::string_view("[\"\0\"]", 5), DecodeErrorKind::Syntax},
       }) {
    SCOPED_TRACE(c.text);
    Transcript t;
    auto parsed = parse(c.text, t, unlimited_depth);
    // Has to come before error(), which may only be called when the parse failed.
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().kind, c.kind);
  }
  Transcript spaces;
  EXPECT_TRUE(parse(" \t\r\n[] \t\r\n", spaces, unlimited_depth));
}

TEST(JsonParse, CountsNestingFromTheOutermostValue) {
  Transcript t;
  // 127 arrays reach the limit exactly; the 128th opening bracket is refused before the handler
  // sees it.
  EXPECT_TRUE(parse(nested(127), t, document_depth));
  auto deeper = parse(nested(128), t, document_depth);
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error().kind, DecodeErrorKind::Depth);
  // Objects and arrays share one count, so the outer object makes this 1 + 127 = 128 levels.
  EXPECT_FALSE(parse(R"({"a":)" + nested(127) + "}", t, document_depth));
  EXPECT_TRUE(parse(nested(10000), t, unlimited_depth)) << "no recursion in the parser";
}

TEST(JsonParse, StopsAtTheHandlersFirstError) {
  struct Refuser : Handler {
    int events = 0;
    std::expected<void, DecodeError> event(Event &e) override {
      // Counted before the refusal, so the refused event is included: "[", 1 and "x" make 3, and
      // the rest of the array never arrives.
      ++events;
      if (e.kind == Event::Kind::String) return std::unexpected(DecodeError{DecodeErrorKind::Type, "no strings"});
      return {};
    }
  } refuser;
  auto parsed = parse(R"([1,"x",2,3])", refuser, unlimited_depth);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().detail, "no strings");
  EXPECT_EQ(refuser.events, 3);
}

TEST(JsonParse, ClassesANumberTextAsTheParserDoes) {
  struct Case {
    std::string text;
    Event::Kind kind;
  };
  // The values sit on both sides of each 64-bit limit. A fraction or exponent makes a Number even
  // when the value is whole, as in 1.0 and 1e2.
  for (const Case &c : std::initializer_list<Case>{{"0", Event::Kind::Unsigned},
                                                   {"-0", Event::Kind::Integer},
                                                   {"18446744073709551615", Event::Kind::Unsigned},
                                                   {"18446744073709551616", Event::Kind::Number},
                                                   {"-9223372036854775808", Event::Kind::Integer},
                                                   {"-9223372036854775809", Event::Kind::Number},
                                                   {"1.0", Event::Kind::Number},
                                                   {"1e2", Event::Kind::Number}}) {
    SCOPED_TRACE(c.text);
    // number_event takes a modifiable string, which a Number event then points to, so the const
    // case is copied first.
    std::string text = c.text;
    EXPECT_EQ(number_event(text).kind, c.kind);
    Transcript t;
    ASSERT_TRUE(parse("[" + c.text + "]", t, unlimited_depth));
    const char tag = c.kind == Event::Kind::Unsigned ? 'u' : c.kind == Event::Kind::Integer ? 'i' : 'n';
    // Entry 0 is the opening bracket, so the number is entry 1 and its first character is the tag.
    EXPECT_EQ(t.seen[1][0], tag);
  }
}

}  // namespace
}  // namespace gornbrim::json
