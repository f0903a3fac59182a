/*
 * Checks how a split body is read, written, limited and built, through deserialize(), encode(),
 * serialize(), validate(), me(), i_paid() and typed_debt(). The reading tests pass texts through a
 * helper that feeds all three inputs of the reader and demands one verdict and one value; what was
 * accepted is then encoded and read again. The rule tests start from a small valid body, change
 * one thing in a fresh copy and compare the whole error message, so the order of the rules is
 * tested along with the limits. Expected JSON is spelled out by hand, never taken from encode(),
 * which keeps the writer from confirming itself.
 */
#include "core/domain/split_body.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

namespace gornbrim {
namespace {

// The shape a backup entry gives a body: a member of an enclosing document read as it is parsed.
struct Enclosing {
  // A member ahead of the body, so that the body starts in the middle of a document already being
  // parsed.
  std::string id;
  SplitBody body;
};

}  // namespace
}  // namespace gornbrim

// A specialization has to stand in a namespace that encloses the Schema template, so the unnamed
// namespace is closed before it and opened again after it.
template <>
struct gornbrim::json::Schema<gornbrim::Enclosing> {
  static constexpr std::tuple fields{field("id", &Enclosing::id), field("body", &Enclosing::body)};
};

namespace gornbrim {
namespace {

// The keys stand in declared order, which is the order encode() writes. The numbers belong
// together: 120000 for the item plus 9600 VAT is the printed 129600, and two equal units make the
// friend's half 64800.
constexpr std::string_view example_text =
    R"({"v":1,"people":[{"name":"Me","me":true},{"name":"Friend","me":false}],"payer":0,"items":[{"name":"Phở bò",)"
    R"("qty":2,"amount":120000,"shares":[{"person":0,"units":1},{"person":1,"units":1}]}],"charges":{"vat":9600,)"
    R"("service":0,"discount":0},"bill_total":129600,"debts":[{"person":1,"amount":64800,"adjusted":false,)"
    R"("task_id":null}]})";

// The same body as example_text, built without the reader. v, payer, service and discount keep
// their defaults of 1, 0, 0 and 0, so the comparison also shows that defaults are written out and
// not left out.
SplitBody example() {
  SplitBody body;
  body.people = {{.name = "Me", .me = true}, {.name = "Friend", .me = false}};
  body.items = {{.name = "Phở bò", .qty = 2, .amount = 120000, .shares = {{0, 1}, {1, 1}}}};
  body.charges.vat = 9600;
  body.bill_total = 129600;
  body.debts = {{.person = 1, .amount = 64800, .adjusted = false, .task_id = std::nullopt}};
  return body;
}

// The body read from each of its three inputs: its own text; a member of an enclosing document
// being parsed; a value held whole from a parsed group message. They must agree.
std::expected<SplitBody, json::DecodeError> read_through_all_three(std::string_view text) {
  // Use this only for bodies well below the nesting limit. Both wrappers put the body one level
  // deeper, so a body exactly at the limit is accepted as its own text and refused inside them,
  // and the helper would report a disagreement.
  auto own = SplitBody::deserialize(text);
  auto enclosed = json::decode<Enclosing>(R"({"id":"s1","body":)" + std::string(text) + "}", json::document_depth);
  // Starts as a failure, so a message that does not even parse counts as a refused body and is
  // compared like any other verdict.
  std::expected<SplitBody, json::DecodeError> held = std::unexpected(json::DecodeError{});
  // Here a member follows the body as well, so the body must end exactly where its value ends. The
  // key "body" comes from the literal, so it is there to be found whenever the message parses.
  if (auto message =
          json::capture(R"({"t":"bill","body":)" + std::string(text) + R"(,"seq":3})", json::document_depth)) {
    held = SplitBody::deserialize(*message->find("body"));
  }
  EXPECT_EQ(own.has_value(), enclosed.has_value()) << "enclosing document";
  EXPECT_EQ(own.has_value(), held.has_value()) << "held value";
  // The values are compared only where both readings succeeded, since an expected that holds an
  // error has no value to dereference. A split verdict has already been reported above.
  if (own && enclosed) {
    EXPECT_EQ(*own, enclosed->body);
  }
  if (own && held) {
    EXPECT_EQ(*own, *held);
  }
  // The reading of the plain text speaks for all three; callers compare its verdict with their own
  // expectation.
  return own;
}

TEST(SplitBodyJson, WritesTheExampleByteForByteAndReadsItBack) {
  // Pins the literal itself, so that a slip where its pieces join shows up here and not as a
  // writer failure. The size is in bytes, and the accented letters of the item name take more than
  // one each.
  EXPECT_EQ(example_text.size(), 331u);
  EXPECT_EQ(example().encode(), example_text);
  auto read = read_through_all_three(example_text);
  ASSERT_TRUE(read) << read.error().detail;
  EXPECT_EQ(*read, example());
}

TEST(SplitBodyJson, ReadsWhatTheFormatAllowsAndWritesItNormalised) {
  // written: the body written back after reading; none: the document is refused.
  struct Case {
    // Names the row in the trace of a failure.
    std::string_view what;
    std::string text;
    std::optional<std::string> written;
  };
  // Only what has no default: v, people with a name, and payer. bill_total is absent too, and as
  // an optional it reads as none.
  const std::string smallest = R"({"v":1,"people":[{"name":"Lan"}],"payer":0})";
  const std::string smallest_written =
      R"({"v":1,"people":[{"name":"Lan","me":false}],"payer":0,"items":[],"charges":{"vat":0,"service":0,)"
      R"("discount":0},"bill_total":null,"debts":[]})";
  // A body of no people with `members` after its required keys.
  const auto with = [](std::string_view members) {
    // The extra members come after the required ones and need no comma of their own; an empty
    // argument would leave a trailing comma, which the reader refuses.
    return R"({"v":1,"people":[],"payer":0,)" + std::string(members) + "}";
  };
  // Builds the expected text from its parts, with v fixed at 1 and payer at 0. Rows with another
  // version or payer therefore write their text in full.
  const auto written_with = [](std::string_view people, std::string_view items, std::string_view charges,
                               std::string_view total, std::string_view debts) {
    return R"({"v":1,"people":)" + std::string(people) + R"(,"payer":0,"items":)" + std::string(items) +
           R"(,"charges":)" + std::string(charges) + R"(,"bill_total":)" + std::string(total) + R"(,"debts":)" +
           std::string(debts) + "}";
  };
  const std::string zero = R"({"vat":0,"service":0,"discount":0})";
  // Each of these three varies one list and leaves the rest at its defaults; debts_written("[]")
  // thus doubles as the normal form of a body with no people and nothing else.
  const auto debts_written = [&](std::string_view debts) { return written_with("[]", "[]", zero, "null", debts); };
  const auto items_written = [&](std::string_view items) { return written_with("[]", items, zero, "null", "[]"); };
  const auto people_written = [&](std::string_view people) { return written_with(people, "[]", zero, "null", "[]"); };
  // The lower-case, hyphenated form is the one written back. The rows with upper case, braces, a
  // URN prefix or 32 bare digits must all come out as this text.
  const std::string task = "a0c1e2f3-0415-4617-8819-2a3b4c5d6e7f";
  const auto debt_with_task = [&](std::string_view id) {
    return with(R"("debts":[{"person":1,"amount":5,"task_id":)" + std::string(id) + "}]");
  };
  const std::string debt_written =
      debts_written(R"([{"person":1,"amount":5,"adjusted":false,"task_id":")" + task + R"("}])");

  // The number rows sit just past a type's width: 256 for the u8 v, 4294967296 (2^32) for the u32
  // qty, one beyond each i64 bound for amount. Values that fit but break a rule, such as v 2,
  // amount -5 or person 7, are accepted, because limits belong to validate(). Null is accepted for
  // optionals only. An array may stop early only where the rest has defaults, so [1,[]] fails for
  // lack of a payer. The NUL row gives its length, as a plain literal would end at the NUL.
  const Case cases[] = {
      {"smallest body", smallest, smallest_written},
      {"white space around", " \t\r\n" + smallest + "\n  ", smallest_written},
      {"keys in ascending byte order",
       R"({"bill_total":7,"charges":{"discount":3,"service":2,"vat":1},"debts":[],"items":[],"payer":0,"people":[],"v":1})",
       written_with("[]", "[]", R"({"vat":1,"service":2,"discount":3})", "7", "[]")},
      {"charges as an empty object", with(R"("charges":{})"), debts_written("[]")},
      {"charges null", with(R"("charges":null)"), std::nullopt},
      {"bill_total null", with(R"("bill_total":null)"), debts_written("[]")},
      {"items null", with(R"("items":null)"), std::nullopt},
      {"me null", R"({"v":1,"people":[{"name":"A","me":null}],"payer":0})", std::nullopt},
      {"me as a number", R"({"v":1,"people":[{"name":"A","me":1}],"payer":0})", std::nullopt},
      {"unknown keys anywhere",
       R"({"x":{"a":[1,{"b":2}]},"v":1,"people":[{"nick":[1],"name":"A"}],"payer":0,"items":[{"name":"I","note":3,)"
       R"("qty":1,"amount":2,"shares":[{"w":{"x":1},"person":0,"units":1}]}],"charges":{"tip":[],"vat":4},)"
       R"("debts":[{"memo":"m","person":1,"amount":5}],"y":-1.5e300})",
       written_with(R"([{"name":"A","me":false}])",
                    R"([{"name":"I","qty":1,"amount":2,"shares":[{"person":0,"units":1}]}])",
                    R"({"vat":4,"service":0,"discount":0})", "null",
                    R"([{"person":1,"amount":5,"adjusted":false,"task_id":null}])")},
      {"payer twice, equal", R"({"v":1,"people":[],"payer":0,"payer":0})", std::nullopt},
      {"a key twice inside", with(R"("charges":{"vat":1,"vat":1})"), std::nullopt},
      {"an unknown key twice", with(R"("x":1,"x":{"y":2})"), debts_written("[]")},
      {"v 256", R"({"v":256,"people":[],"payer":0})", std::nullopt},
      {"v 2", R"({"v":2,"people":[],"payer":0})",
       R"({"v":2,"people":[],"payer":0,"items":[],"charges":)" + zero + R"(,"bill_total":null,"debts":[]})"},
      {"v missing", R"({"people":[],"payer":0})", std::nullopt},
      {"qty -1", with(R"("items":[{"name":"I","qty":-1,"amount":1}])"), std::nullopt},
      {"qty 1.5", with(R"("items":[{"name":"I","qty":1.5,"amount":1}])"), std::nullopt},
      {"qty 2e3", with(R"("items":[{"name":"I","qty":2e3,"amount":1}])"), std::nullopt},
      {"qty 4294967296", with(R"("items":[{"name":"I","qty":4294967296,"amount":1}])"), std::nullopt},
      {"qty missing", with(R"("items":[{"name":"I","amount":1}])"), std::nullopt},
      {"amount -5", with(R"("items":[{"name":"I","qty":0,"amount":-5}])"),
       items_written(R"([{"name":"I","qty":0,"amount":-5,"shares":[]}])")},
      {"amounts at the i64 bounds, -0",
       with(R"("items":[{"name":"I","qty":-0,"amount":-9223372036854775808},{"name":"J","qty":1,)"
            R"("amount":9223372036854775807}])"),
       items_written(R"([{"name":"I","qty":0,"amount":-9223372036854775808,"shares":[]},)"
                     R"({"name":"J","qty":1,"amount":9223372036854775807,"shares":[]}])")},
      {"amount beyond i64 max", with(R"("items":[{"name":"I","qty":1,"amount":9223372036854775808}])"), std::nullopt},
      {"amount beyond i64 min", with(R"("items":[{"name":"I","qty":1,"amount":-9223372036854775809}])"), std::nullopt},
      {"share person 300", with(R"("items":[{"name":"I","qty":1,"amount":1,"shares":[{"person":300,"units":1}]}])"),
       std::nullopt},
      {"share person 7", with(R"("items":[{"name":"I","qty":1,"amount":1,"shares":[{"person":7,"units":0}]}])"),
       items_written(R"([{"name":"I","qty":1,"amount":1,"shares":[{"person":7,"units":0}]}])")},
      {"task id in upper case", debt_with_task("\"A0C1E2F3-0415-4617-8819-2A3B4C5D6E7F\""), debt_written},
      {"task id braced", debt_with_task("\"{a0c1e2f3-0415-4617-8819-2a3b4c5d6e7f}\""), debt_written},
      {"task id as a URN", debt_with_task("\"urn:uuid:a0c1e2f3-0415-4617-8819-2A3B4C5D6E7F\""), debt_written},
      {"task id as 32 digits", debt_with_task("\"A0C1E2F30415461788192A3B4C5D6E7F\""), debt_written},
      {"task id a number", debt_with_task("5"), std::nullopt},
      {"task id no UUID", debt_with_task("\"not a uuid\""), std::nullopt},
      {"names with escapes", R"({"v":1,"people":[{"name":"\"\\\t\n\/\u1edf\u007f\u001f"}],"payer":0})",
       people_written("[{\"name\":\"\\\"\\\\\\t\\n/\xe1\xbb\x9f\x7f\\u001f\",\"me\":false}]")},
      {"a person as an array of its name", R"({"v":1,"people":[["Lan"]],"payer":0})",
       people_written(R"([{"name":"Lan","me":false}])")},
      {"a person as an array of three values", R"({"v":1,"people":[["Lan",true,3]],"payer":0})", std::nullopt},
      {"a body as an array of two values", R"([1,[]])", std::nullopt},
      {"a body and every part as arrays",
       R"([1,[["A",true],["B"]],1,[["I",2,3,[[0,1],[1,2]]]],[1,2,3],9,[[0,4,true,null]]])",
       R"({"v":1,"people":[{"name":"A","me":true},{"name":"B","me":false}],"payer":1,"items":[{"name":"I",)"
       R"("qty":2,"amount":3,"shares":[{"person":0,"units":1},{"person":1,"units":2}]}],"charges":{"vat":1,)"
       R"("service":2,"discount":3},"bill_total":9,"debts":[{"person":0,"amount":4,"adjusted":true,"task_id":null}]})"},
      {"a body array with one value too many", R"([1,[],0,[],{},null,[],1])", std::nullopt},
      {"empty text", "", std::nullopt},
      {"a trailing x", smallest + " x", std::nullopt},
      {"a NUL byte and more after", smallest + std::string("\0x", 2), std::nullopt},
      {"a second value", smallest + "{}", std::nullopt},
      {"a trailing comma", R"({"v":1,"people":[],"payer":0,})", std::nullopt},
  };
  for (const Case &c : cases) {
    // The label also reaches failures reported inside the helper, which could not otherwise tell
    // which row it was reading.
    SCOPED_TRACE(c.what);
    auto read = read_through_all_three(c.text);
    // Compares verdicts before values. A mismatch ends the whole test, so the rows after it do not
    // run.
    ASSERT_EQ(read.has_value(), c.written.has_value()) << (read ? "" : read.error().detail);
    if (read) {
      const std::string written = read->encode();
      EXPECT_EQ(written, *c.written);
      // The written form must be stable: reading it gives the same body, even where the input used
      // arrays, unknown keys or another spelling of an id.
      auto again = SplitBody::deserialize(written);
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, *read);
    }
  }
}

TEST(SplitBodyJson, CountsNestingFromTheDocumentTheReaderStartsOn) {
  // The body's own object, then `depth` levels of arrays under a key it does not have.
  const auto nested = [](std::size_t depth) {
    // The body's object is one level and the arrays add `depth` more, the innermost empty one
    // included: nested(126) is 127 levels deep. The key is unknown to the body, so this also shows
    // that skipped values count towards the limit.
    return R"({"v":1,"people":[],"payer":0,"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  EXPECT_TRUE(SplitBody::deserialize(nested(126))) << "127 levels";
  // One array more makes 128 levels. The kind of the error is checked too, so that a refusal for
  // some other reason does not pass.
  EXPECT_EQ(SplitBody::deserialize(nested(127)).error().kind, json::DecodeErrorKind::Depth);
  // The limit applies while the text is captured; the body is then read from a value that already
  // kept within it.
  auto held = json::capture(nested(126), json::document_depth);
  ASSERT_TRUE(held);
  EXPECT_TRUE(SplitBody::deserialize(*held));
  // Inside an enclosing document the body's object is already the second level.
  const auto enclosed = [&](std::size_t depth) {
    return json::decode<Enclosing>(R"({"id":"","body":)" + nested(depth) + "}", json::document_depth);
  };
  // The outer object and the body's object take two levels, so 125 arrays reach 127 and one more
  // is too deep, although the same body with 126 is accepted as its own text.
  EXPECT_TRUE(enclosed(125));
  EXPECT_EQ(enclosed(126).error().kind, json::DecodeErrorKind::Depth);
}

TEST(SplitBodyJson, SerializesAsAMemberOfAnEnclosingObject) {
  json::Writer w;
  // serialize() writes the key and, if needed, the comma before it, while the caller writes the
  // braces. Straight after an opening brace no comma may appear.
  w.raw("{");
  example().serialize(w);
  w.raw("}");
  EXPECT_EQ(w.out, R"({"body":)" + std::string(example_text) + "}");
  json::Writer after;
  // Now a member is already written, so serialize() must put the comma first. Both expected texts
  // differ from the body's own only by what surrounds it.
  after.raw(R"([{"id":"s1")");
  example().serialize(after);
  after.raw("}]");
  EXPECT_EQ(after.out, R"([{"id":"s1","body":)" + std::string(example_text) + "}]");
  // Reads the result back through the enclosing type, inside an array, to show that the written
  // member is what the parser expects.
  auto read = json::decode<std::vector<Enclosing>>(after.out, json::document_depth);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->at(0).body, example());
}

TEST(SplitBodyJson, NeverFailsToWriteTextThatIsNotUtf8) {
  SplitBody body = example();
  // The literal is split after \xff because a hex escape takes every hex digit that follows, and
  // the "e" of "end" is one.
  body.people[1].name =
      "Fr\xff"
      "end";
  // EF BF BD is U+FFFD in UTF-8: the one bad byte becomes one replacement character and the
  // letters around it stay.
  EXPECT_NE(body.encode().find("Fr\xEF\xBF\xBD"
                               "end"),
            std::string::npos);
  // The text reads back, but not as an equal body, since the name now holds the replacement
  // character; hence only success is checked.
  EXPECT_TRUE(SplitBody::deserialize(body.encode()));
}

// A valid body of `n` people, the first marked as the user and the payer.
SplitBody valid_body(std::size_t n = 3) {
  SplitBody body;
  // The payer is left at its default 0, the same person who is marked as the user.
  for (std::size_t i = 0; i < n; ++i) body.people.push_back({.name = "P" + std::to_string(i), .me = i == 0});
  // Two equal units of 90000 give 45000 each, the debt below. The item and the debt name persons 0
  // and 1 whatever n is, so with n = 1 they point beyond the people too, and the test relies on
  // the people count being reported first.
  body.items = {{.name = "Rice", .qty = 1, .amount = 90000, .shares = {{0, 1}, {1, 1}}}};
  body.debts = {{.person = 1, .amount = 45000, .adjusted = false, .task_id = std::nullopt}};
  return body;
}

TEST(SplitBodyRules, ReportTheFirstBrokenLimitWithItsMessage) {
  std::string hundred_letters;
  // 100 characters but 300 bytes, so the row using it passes only if the name limit counts
  // characters and not bytes.
  for (int i = 0; i < 100; ++i) hundred_letters += "\xe1\xbb\x87";  // ệ
  struct Case {
    std::string_view what;
    // Gets a fresh valid body each time, so rows do not affect one another and may replace the
    // body entirely.
    std::function<void(SplitBody &)> change;
    std::optional<std::string_view> error;
  };
  // Most limits are tried on both sides, such as qty 1000 and 1001. The accepted rows matter as
  // much: one person may have two shares in an item, a discount may exceed everything else, and a
  // debt may name a person without a share, so validate() must not start checking sums. A trailing
  // space counts towards the 100 characters of a name.
  const Case cases[] = {
      {"valid", [](SplitBody &) {}, std::nullopt},
      {"v 2 whatever else",
       [](SplitBody &b) {
         // Three rules are broken at once, and only the version may be reported: nothing else is
         // judged in a body of another version.
         b.v = 2;
         b.people.clear();
         b.payer = 9;
       },
       "body.v is out of range"},
      {"two people", [](SplitBody &b) { b = valid_body(2); }, std::nullopt},
      {"thirty people", [](SplitBody &b) { b = valid_body(30); }, std::nullopt},
      {"one person", [](SplitBody &b) { b = valid_body(1); }, "body.people is out of range"},
      {"31 people", [](SplitBody &b) { b = valid_body(31); }, "body.people is out of range"},
      {"nobody marked", [](SplitBody &b) { b.people[0].me = false; }, "body.people has an invalid format"},
      {"two marked", [](SplitBody &b) { b.people[2].me = true; }, "body.people has an invalid format"},
      {"a blank name", [](SplitBody &b) { b.people[1].name = " "; }, "person must not be blank"},
      {"a tab in a name", [](SplitBody &b) { b.people[1].name = "A\tB"; }, "person contains control characters"},
      {"DEL in a name", [](SplitBody &b) { b.people[1].name = "A\x7f"; }, "person contains control characters"},
      {"100 letters of 3 bytes", [&](SplitBody &b) { b.people[1].name = hundred_letters; }, std::nullopt},
      {"101 characters", [](SplitBody &b) { b.people[1].name = std::string(101, 'a'); },
       "person is longer than 100 characters"},
      {"100 letters and a trailing space", [&](SplitBody &b) { b.people[1].name = hundred_letters + " "; },
       "person is longer than 100 characters"},
      {"payer is the number of people", [](SplitBody &b) { b.payer = 3; }, "body.payer is out of range"},
      {"100 items", [](SplitBody &b) { b.items.resize(100, b.items[0]); }, std::nullopt},
      {"101 items", [](SplitBody &b) { b.items.resize(101, b.items[0]); }, "body.items is out of range"},
      {"a blank item", [](SplitBody &b) { b.items[0].name = ""; }, "item must not be blank"},
      {"qty 0", [](SplitBody &b) { b.items[0].qty = 0; }, "item.qty is out of range"},
      {"qty 1000", [](SplitBody &b) { b.items[0].qty = 1000; }, std::nullopt},
      {"qty 1001", [](SplitBody &b) { b.items[0].qty = 1001; }, "item.qty is out of range"},
      {"amount 0", [](SplitBody &b) { b.items[0].amount = 0; }, std::nullopt},
      {"amount -1", [](SplitBody &b) { b.items[0].amount = -1; }, "item.amount is out of range"},
      {"amount 10^12", [](SplitBody &b) { b.items[0].amount = 1'000'000'000'000; }, std::nullopt},
      {"amount 10^12 + 1", [](SplitBody &b) { b.items[0].amount = 1'000'000'000'001; }, "item.amount is out of range"},
      {"units 0", [](SplitBody &b) { b.items[0].shares[1].units = 0; }, "item.shares is out of range"},
      {"units 1001", [](SplitBody &b) { b.items[0].shares[1].units = 1001; }, "item.shares is out of range"},
      {"share of a person beyond", [](SplitBody &b) { b.items[0].shares[1].person = 3; },
       "item.shares is out of range"},
      {"more shares than people",
       [](SplitBody &b) {
         // With two people, three shares are one too many while each is fine by itself, so the
         // count is the only broken rule. The default body has three people and would allow them.
         b = valid_body(2);
         b.items[0].shares = {{0, 1}, {1, 1}, {0, 1}};
       },
       "item.shares is out of range"},
      {"two shares of one person",
       [](SplitBody &b) {
         // Two entries for person 1 stay within the count of three people, and repeating a person
         // is allowed.
         b.items[0].shares = {{1, 1}, {1, 2}};
       },
       std::nullopt},
      {"discount above everything", [](SplitBody &b) { b.charges.discount = 1'000'000'000'000; }, std::nullopt},
      {"vat -1", [](SplitBody &b) { b.charges.vat = -1; }, "body.charges is out of range"},
      {"service 10^12 + 1", [](SplitBody &b) { b.charges.service = 1'000'000'000'001; },
       "body.charges is out of range"},
      {"printed total -1", [](SplitBody &b) { b.bill_total = -1; }, "body.bill_total is out of range"},
      {"printed total 10^12", [](SplitBody &b) { b.bill_total = 1'000'000'000'000; }, std::nullopt},
      {"a debt owed by the payer", [](SplitBody &b) { b.debts[0].person = 0; }, "debt.person is out of range"},
      {"a debt of a person beyond", [](SplitBody &b) { b.debts[0].person = 3; }, "debt.person is out of range"},
      {"a debt of 0", [](SplitBody &b) { b.debts[0].amount = 0; }, "debt.amount is out of range"},
      {"a debt of 10^12 + 1", [](SplitBody &b) { b.debts[0].amount = 1'000'000'000'001; },
       "debt.amount is out of range"},
      {"a debt for a person without share", [](SplitBody &b) { b.debts[0].person = 2; }, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SplitBody body = valid_body();
    c.change(body);
    auto valid = body.validate();
    // Stops at the first wrong verdict; the message is compared only once there is known to be an
    // error.
    ASSERT_EQ(valid.has_value(), !c.error) << (valid ? "" : message(valid.error()));
    if (!valid) {
      EXPECT_EQ(message(valid.error()), *c.error);
    }
  }
}

TEST(SplitBodyRules, LimitTheWrittenTextTo49152Bytes) {
  // Thirty people, then items shared by all until about a name's length from the limit; the
  // item names take up the rest.
  SplitBody body = valid_body(30);
  body.items.clear();
  // With thirty shares an item takes about 750 bytes, so the byte limit is reached after some
  // sixty items, well before the separate limit of 100 items could interfere.
  const Item shared_by_all = [] {
    Item item{.name = "x", .qty = 1, .amount = 1000, .shares = {}};
    // The counter has the type of Share::person; a wider one would be a narrowing conversion
    // inside the braces and would not compile.
    for (std::uint8_t p = 0; p < 30; ++p) item.shares.push_back({p, 1});
    return item;
  }();
  // The size divided by the number of items includes the fixed parts of the body, so it is a
  // little more than one further item adds, and the limit is never passed. The max() avoids a
  // division by zero while there are no items.
  for (std::size_t size = body.encode().size();
       size + size / std::max<std::size_t>(body.items.size(), 1) < SplitBody::max_bytes; size = body.encode().size()) {
    body.items.push_back(shared_by_all);
  }
  // Cannot wrap around, because the loop above stops at or below the limit.
  std::size_t gap = SplitBody::max_bytes - body.encode().size();
  for (Item &item : body.items) {
    // A name starts as one letter and may have 100 characters, so it can take 99 more. Each added
    // letter is plain ASCII and makes the text exactly one byte longer.
    const std::size_t more = std::min<std::size_t>(gap, 99);
    item.name += std::string(more, 'y');
    gap -= more;
  }
  // Confirms that the filling came out even; without it the next check might pass on a body below
  // the limit.
  ASSERT_EQ(body.encode().size(), SplitBody::max_bytes);
  EXPECT_TRUE(body.validate());
  // One more byte goes into a name that still has room, so the size of the text is the only rule
  // broken.
  for (Item &item : body.items) {
    if (item.name.size() < 100) {
      item.name += 'z';
      break;
    }
  }
  ASSERT_EQ(body.encode().size(), SplitBody::max_bytes + 1);
  auto refused = body.validate();
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "body is longer than 49152 characters");
}

TEST(SplitBodyRules, FindTheUserAndWhetherTheUserPaid) {
  SplitBody body = valid_body();
  EXPECT_EQ(body.me(), 0);
  EXPECT_TRUE(body.i_paid());
  body.payer = 2;
  EXPECT_FALSE(body.i_paid());
  body.people[0].me = false;
  EXPECT_EQ(body.me(), std::nullopt);
  EXPECT_FALSE(body.i_paid());
  // The payer is still 2 and person 2 is marked as well, yet the answer must be the lower index.
  body.people[1].me = body.people[2].me = true;
  EXPECT_EQ(body.me(), 1) << "the first marked";
  body.people.resize(300);
  // The flags from above are cleared so that index 256 is the only one marked. Cut down to a u8 it
  // would become 0 and name the wrong person.
  for (Person &p : body.people) p.me = false;
  body.people[256].me = true;
  EXPECT_EQ(body.me(), std::nullopt) << "an index beyond a u8";
}

TEST(SplitBodyRules, BuildTheBodyOfATypedDebt) {
  // The other person owes, so the user is the payer at index 0 and the debt names person 1. It is
  // marked adjusted, since no items exist from which the amount could be worked out.
  SplitBody owed = SplitBody::typed_debt("Me", "Lan", true, 50000);
  EXPECT_EQ(owed.people, (std::vector<Person>{{"Me", true}, {"Lan", false}}));
  EXPECT_EQ(owed.payer, 0);
  EXPECT_EQ(owed.debts, (std::vector<Debt>{{.person = 1, .amount = 50000, .adjusted = true, .task_id = {}}}));
  EXPECT_TRUE(owed.items.empty());
  EXPECT_EQ(owed.charges, Charges{});
  EXPECT_EQ(owed.bill_total, std::nullopt);
  EXPECT_TRUE(owed.validate());

  // The reverse direction changes the payer and the debtor, not the order of the people: the user
  // stays at index 0 and now owes.
  SplitBody owing = SplitBody::typed_debt("Me", "Lan", false, 50000);
  EXPECT_EQ(owing.payer, 1);
  EXPECT_EQ(owing.debts, (std::vector<Debt>{{.person = 0, .amount = 50000, .adjusted = true, .task_id = {}}}));
  EXPECT_TRUE(owing.validate());
}

}  // namespace
}  // namespace gornbrim
