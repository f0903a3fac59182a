/*
 * Tests the passage of a Split to and from a Record, the limits validate applies, and the
 * rewriting of task ids inside a stored body. Records are built in layers: bill has a title and a
 * day, stored_split adds a well-formed body, and bill_with_body adds whatever text a test wants.
 * The Split tests alter one such record and compare the value or error read back. The remap tests
 * compare the body's exact text, because key order, number spelling and untouched bytes are part
 * of what they check, and finally compare it with a Python script.
 */
#include "core/domain/split.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "tests/support/python.h"

namespace gornbrim {
namespace {

// One stamp serves every field set here, so records built separately can compare equal as a whole.
constexpr Hlc stamp{.ms = 1'700'000'000'000, .counter = 0, .node = 1};
const RecordId id{RecordId::Bytes{7, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 7}};
const Date day = *parse_date("2026-03-09");

Record bill() {
  Record record{.id = id, .kind = RecordKind::Split, .fields = {}};
  record.set("title", std::string("Dinner"), stamp);
  record.set("occurred_on", day, stamp);
  return record;
}

// A stored split: the record as to_record writes it, from the fields given.
const std::string body_text = SplitBody::typed_debt("Me", "Lan", true, 50'000).encode();

// The deleted field is left unset, so the expected deleted = false below also shows how an absent
// flag reads.
Record stored_split() {
  Record record = bill();
  record.set("body", body_text, stamp);
  return record;
}

TEST(Split, FromRecordReadsEveryField) {
  auto live = Split::from_record(stored_split());
  ASSERT_TRUE(live) << message(live.error());
  EXPECT_EQ(*live, (Split{.id = id,
                          .title = "Dinner",
                          .occurred_on = day,
                          .body = SplitBody::typed_debt("Me", "Lan", true, 50'000),
                          .deleted = false}));

  // A null flag reads as not deleted, the same as false or no flag.
  for (FieldValue flag : {FieldValue(true), FieldValue(false), FieldValue(Null{})}) {
    Record record = stored_split();
    record.set("deleted", flag, stamp);
    auto read = Split::from_record(record);
    ASSERT_TRUE(read) << message(read.error());
    EXPECT_EQ(read->deleted, flag == FieldValue(true));
  }
  // A title that is missing or null reads as empty text, unlike a missing or null day or body,
  // which the next test expects to be refused.
  Record untitled = stored_split();
  untitled.fields.erase("title");
  EXPECT_EQ(Split::from_record(untitled)->title, "");
  untitled.set("title", Null{}, stamp);
  EXPECT_EQ(Split::from_record(untitled)->title, "");
  Record spaced = stored_split();
  spaced.set("body", " \n" + body_text + "  \n", stamp);
  EXPECT_EQ(Split::from_record(spaced)->body, SplitBody::typed_debt("Me", "Lan", true, 50'000));
  // Payer 9 does not exist among zero people, yet the record reads: from_record needs a body it
  // can decode, and the limits are left to validate.
  Record invalid = stored_split();
  invalid.set("body", std::string(R"({"v":1,"people":[],"payer":9})"), stamp);
  EXPECT_TRUE(Split::from_record(invalid)) << "reading applies no limits";
}

TEST(Split, FromRecordRefusesAnotherKindAMissingDayAndWrongTypes) {
  struct Case {
    std::string_view what;
    std::function<void(Record &)> change;
    std::string_view error;
  };
  // Each case makes its change to a fresh stored split. Two cases carry two faults to pin the
  // order of the checks: the kind is reported ahead of a missing body, and the body ahead of a
  // title of the wrong type. Unreadable JSON, trailing text and version 2 give the same message as
  // a body that is absent.
  const Case cases[] = {
      {"task", [](Record &r) { r.kind = RecordKind::Task; }, "record is a Task, expected Split"},
      {"task without a body",
       [](Record &r) {
         r.kind = RecordKind::Task;
         r.fields.erase("body");
       },
       "record is a Task, expected Split"},
      {"no body", [](Record &r) { r.fields.erase("body"); }, "field body has the wrong type"},
      {"null body", [](Record &r) { r.set("body", Null{}, stamp); }, "field body has the wrong type"},
      {"body as int", [](Record &r) { r.set("body", std::int64_t{1}, stamp); }, "field body has the wrong type"},
      {"body not JSON", [](Record &r) { r.set("body", std::string("body"), stamp); }, "field body has the wrong type"},
      {"body followed by x", [](Record &r) { r.set("body", body_text + "x", stamp); }, "field body has the wrong type"},
      {"body of version 2", [](Record &r) { r.set("body", std::string(R"({"v":2,"people":[],"payer":0})"), stamp); },
       "field body has the wrong type"},
      {"a bad body before a bad title",
       [](Record &r) {
         r.fields.erase("body");
         r.set("title", std::int64_t{1}, stamp);
       },
       "field body has the wrong type"},
      {"title as int", [](Record &r) { r.set("title", std::int64_t{1}, stamp); }, "field title has the wrong type"},
      {"no day", [](Record &r) { r.fields.erase("occurred_on"); }, "field occurred_on has the wrong type"},
      {"null day", [](Record &r) { r.set("occurred_on", Null{}, stamp); }, "field occurred_on has the wrong type"},
      {"day as text", [](Record &r) { r.set("occurred_on", std::string("2026-03-09"), stamp); },
       "field occurred_on has the wrong type"},
      {"deleted as int", [](Record &r) { r.set("deleted", std::int64_t{1}, stamp); },
       "field deleted has the wrong type"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Record record = stored_split();
    c.change(record);
    auto read = Split::from_record(record);
    ASSERT_FALSE(read);
    EXPECT_EQ(message(read.error()), c.error);
  }
}

TEST(Split, ToRecordWritesAllFourFieldsAndReadsBackTheSameSplit) {
  auto created = Split::create("", day, SplitBody::typed_debt("Me", "Lan", false, 7));
  ASSERT_TRUE(created);
  Record record = created->to_record(stamp);
  EXPECT_EQ(record.id, created->id);
  EXPECT_EQ(record.kind, RecordKind::Split);
  // Comparing the whole field map also proves that no further field is written and that each one
  // carries the stamp passed in. An empty title and a false deleted flag are written out rather
  // than omitted.
  EXPECT_EQ(record.fields, (Record::Fields{{"title", {stamp, std::string()}},
                                           {"occurred_on", {stamp, day}},
                                           {"body", {stamp, created->body.encode()}},
                                           {"deleted", {stamp, false}}}));
  auto read = Split::from_record(record);
  ASSERT_TRUE(read) << message(read.error());
  EXPECT_EQ(*read, *created);

  // A second split must get an id of its own, and a default body is accepted by create.
  auto other = Split::create("Dinner", day, {});
  ASSERT_TRUE(other);
  EXPECT_NE(other->id, created->id);
  EXPECT_FALSE(other->deleted);
}

TEST(Split, ValidateChecksTheTitleThenTheBody) {
  struct Case {
    std::string title;
    SplitBody body;
    std::optional<std::string_view> error;
  };
  const SplitBody good = SplitBody::typed_debt("Me", "Lan", true, 50'000);
  // An empty title is allowed but one of spaces is not, and 200 characters pass where 201 fail. In
  // the last case the title is good, so the message comes from the body's own check.
  for (const Case &c : std::initializer_list<Case>{
           {"", good, std::nullopt},
           {std::string(200, 't'), good, std::nullopt},
           {"   ", good, "title must not be blank"},
           {std::string(201, 't'), good, "title is longer than 200 characters"},
           {"a\nb", good, "title contains control characters"},
           {"Dinner", SplitBody::typed_debt("Me", "", true, 1), "person must not be blank"},
       }) {
    SCOPED_TRACE(c.title);
    auto valid = Split{.id = id, .title = c.title, .occurred_on = day, .body = c.body, .deleted = false}.validate();
    ASSERT_EQ(valid.has_value(), !c.error);
    if (!valid) {
      EXPECT_EQ(message(valid.error()), *c.error);
    }
  }
}

// task_a is the id the maps translate from and task_b the one they translate to; in text they read
// a0000000-0000-4000-8000-0000000000a0 and the same with b0.
const RecordId task_a{RecordId::Bytes{0xA0, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0xA0}};
const RecordId task_b{RecordId::Bytes{0xB0, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0xB0}};

// Takes the text as it is, so a test can store a body that is not JSON or has odd spacing.
Record bill_with_body(std::string body) {
  Record record = bill();
  record.set("body", std::move(body), stamp);
  return record;
}

// Needs a body that is present and a string, since at and std::get throw otherwise; the tests with
// no body or a number there compare whole records instead.
std::string body_of(const Record &record) { return std::get<std::string>(record.fields.at("body").value); }

TEST(RemapDebtTasks, RenumbersKnownTaskIdsNullsTheRestAndSortsEveryObjectsKeys) {
  const std::unordered_map<RecordId, RecordId> map{{task_a, task_b}};
  // The old id in upper case and braces still reads; keys the split view lacks survive.
  Record record =
      bill_with_body(R"({"v":1,"people":["An","Bình"],"debts":[)"
                     R"({"to":1,"task_id":"{A0000000-0000-4000-8000-0000000000A0}","from":0,"amount":150000},)"
                     R"({"task_id":"c0000000-0000-4000-8000-0000000000c0"},{"task_id":null},{"amount":5},"odd",)"
                     R"({"task_id":42},{"task_id":"not a uuid"}],"extra":{"z":1,"a":"q\"\n\u0001"}} )");
  // Copied beforehand because the remap changes the record in place; the body's text changes while
  // its stamp must not.
  Hlc before = record.fields.at("body").hlc;
  split::remap_debt_tasks(record, map);
  // The known id becomes task_b; the unknown id, the number 42 and the text that is no id become
  // null. The entry without a task_id gains none, and the string among the debts stays. Keys are
  // sorted at each level, inside extra too, but array elements keep their order.
  EXPECT_EQ(body_of(record),
            R"({"debts":[{"amount":150000,"from":0,"task_id":"b0000000-0000-4000-8000-0000000000b0","to":1},)"
            R"({"task_id":null},{"task_id":null},{"amount":5},"odd",{"task_id":null},{"task_id":null}],)"
            R"("extra":{"a":"q\"\n\u0001","z":1},"people":["An","Bình"],"v":1})");
  EXPECT_EQ(record.fields.at("body").hlc, before) << "not a new edit";

  Record emptied = bill_with_body(R"({"debts":[{"task_id":"a0000000-0000-4000-8000-0000000000a0"},{"x":1}]})");
  split::remap_debt_tasks(emptied, {});
  EXPECT_EQ(body_of(emptied), R"({"debts":[{"task_id":null},{"x":1}]})") << "an empty map nulls every task id";
}

TEST(RemapDebtTasks, LeavesABodyItCannotHandleByteForByte) {
  const std::unordered_map<RecordId, RecordId> map{{task_a, task_b}};
  // In turn: no debts key, no JSON, text after the object, debts that are not an array, and a top
  // level that is not an object. The first has spaces and unsorted keys, so any rewriting of it
  // would show.
  for (std::string body :
       {std::string(R"({ "v" : 1, "people" : [] })"), std::string("not json"), std::string(R"({"debts":[]} x)"),
        std::string(R"({"debts":{"task_id":"a"}})"), std::string(R"([{"debts":[]}])")}) {
    SCOPED_TRACE(body);
    Record record = bill_with_body(body);
    split::remap_debt_tasks(record, map);
    EXPECT_EQ(body_of(record), body);
  }
  Record no_body = bill();
  split::remap_debt_tasks(no_body, map);
  EXPECT_EQ(no_body, bill());
  Record number_body = bill();
  number_body.set("body", std::int64_t{5}, stamp);
  Record copy = number_body;
  split::remap_debt_tasks(number_body, map);
  EXPECT_EQ(number_body, copy);
}

TEST(RemapDebtTasks, KeepsNumbersAsWrittenAndRepeatedKeys) {
  const std::unordered_map<RecordId, RecordId> map{{task_a, task_b}};
  Record record = bill_with_body(
      R"({"debts":[{"task_id":"a0000000-0000-4000-8000-0000000000a0","big":123456789012345678901234567890,)"
      R"("odd":1.50e+2,"big":-0}],"z":[18446744073709551616],"a":1,"a":2})");
  split::remap_debt_tasks(record, map);
  // Both big keys and both a keys survive in their original order, so the sort must be stable.
  // Numbers too large for 64 bits and 1.50e+2 keep their digits, while -0 comes out as 0.
  EXPECT_EQ(body_of(record), R"({"a":1,"a":2,"debts":[{"big":123456789012345678901234567890,"big":0,"odd":1.50e+2,)"
                             R"("task_id":"b0000000-0000-4000-8000-0000000000b0"}],"z":[18446744073709551616]})");
  // A nesting deeper than a body may hold is no body: left as it was.
  const std::string deep = R"({"debts":[],"x":)" + std::string(127, '[') + std::string(127, ']') + "}";
  // The 127 arrays inside the object make 128 levels. The debts array is present, so its absence
  // cannot be what leaves this body alone.
  Record too_deep = bill_with_body(deep);
  split::remap_debt_tasks(too_deep, map);
  EXPECT_EQ(body_of(too_deep), deep);
}

// Python's own JSON writer (keys sorted, compact, no ASCII escaping) and UUID reader as the
// oracle.
TEST(RemapDebtTasks, AgreesWithPythonsJsonAndUuidReaders) {
  const std::unordered_map<RecordId, RecordId> map{{task_a, task_b}};
  for (
      std::string body : {
          // The samples cover an upper-case id, ids without hyphens, with a urn:uuid: prefix and
          // in braces, an array among the debts, and an id partly spelled in JSON escapes, which
          // must be decoded before it is looked up. The last has a string for debts.
          std::string(R"({"v":1,"debts":[{"task_id":"A0000000-0000-4000-8000-0000000000A0","amount":-3}]})"),
          std::string(
              R"({"people":[{"name":"Phở bò \"đặc biệt\"\t/\u007f"}],"debts":[{"task_id":"a0000000000040008000)"
              R"(0000000000a0"},{"task_id":"urn:uuid:c0000000-0000-4000-8000-0000000000c0"},[1,2],)"
              R"({"nested":{"b":[{"z":null,"a":true}],"a":false},"task_id":"{a0000000-0000-4000-8000-0000000000a0}"}],)"
              R"("bill_total":18446744073709551615,"charges":[]})"),
          std::string("{\"debts\": [ {\"task_id\" : \"\\u0061\\u00300000000-0000-4000-8000-0000000000a0\"} ]}\n"),
          std::string(R"({"debts":"none"})"),
      }) {
    SCOPED_TRACE(body);
    Record record = bill_with_body(body);
    split::remap_debt_tasks(record, map);
    // The record holds its own copy of the text, so Python receives the body as it was before the
    // remap, along with the one mapping written as old=new.
    auto oracle =
        testing::python_output("core/domain/testdata/remap_debts_oracle.py", {body, task_a.fmt() + "=" + task_b.fmt()});
    ASSERT_TRUE(oracle) << "the oracle script failed";
    EXPECT_EQ(body_of(record), *oracle);
  }
}

}  // namespace
}  // namespace gornbrim
