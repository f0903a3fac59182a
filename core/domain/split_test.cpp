#include "core/domain/split.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/python.h"

namespace gornbrim {
namespace {

constexpr Hlc stamp{.ms = 1'700'000'000'000, .counter = 0, .node = 1};
const RecordId id{RecordId::Bytes{7, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 7}};
const Date day = *parse_date("2026-03-09");

Record bill() {
  Record record{.id = id, .kind = RecordKind::Split, .fields = {}};
  record.set("title", std::string("Dinner"), stamp);
  record.set("occurred_on", day, stamp);
  return record;
}

TEST(Split, FromRecordReadsTheDayAndTheDeletedFlag) {
  auto live = Split::from_record(bill());
  ASSERT_TRUE(live) << message(live.error());
  EXPECT_EQ(*live, (Split{.id = id, .occurred_on = day, .deleted = false}));

  for (FieldValue flag : {FieldValue(true), FieldValue(false), FieldValue(Null{})}) {
    Record record = bill();
    record.set("deleted", flag, stamp);
    auto read = Split::from_record(record);
    ASSERT_TRUE(read) << message(read.error());
    EXPECT_EQ(read->deleted, flag == FieldValue(true));
  }
}

TEST(Split, FromRecordRefusesAnotherKindAMissingDayAndWrongTypes) {
  struct Case {
    std::string_view what;
    std::function<void(Record &)> change;
    std::string_view error;
  };
  const Case cases[] = {
      {"task", [](Record &r) { r.kind = RecordKind::Task; }, "record is a Task, expected Split"},
      {"no day", [](Record &r) { r.fields.erase("occurred_on"); }, "field occurred_on has the wrong type"},
      {"null day", [](Record &r) { r.set("occurred_on", Null{}, stamp); }, "field occurred_on has the wrong type"},
      {"day as text", [](Record &r) { r.set("occurred_on", std::string("2026-03-09"), stamp); },
       "field occurred_on has the wrong type"},
      {"deleted as int", [](Record &r) { r.set("deleted", std::int64_t{1}, stamp); },
       "field deleted has the wrong type"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Record record = bill();
    c.change(record);
    auto read = Split::from_record(record);
    ASSERT_FALSE(read);
    EXPECT_EQ(message(read.error()), c.error);
  }
}

const RecordId task_a{RecordId::Bytes{0xA0, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0xA0}};
const RecordId task_b{RecordId::Bytes{0xB0, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0xB0}};

Record bill_with_body(std::string body) {
  Record record = bill();
  record.set("body", std::move(body), stamp);
  return record;
}

std::string body_of(const Record &record) { return std::get<std::string>(record.fields.at("body").value); }

TEST(RemapDebtTasks, RenumbersKnownTaskIdsNullsTheRestAndSortsEveryObjectsKeys) {
  const std::unordered_map<RecordId, RecordId> map{{task_a, task_b}};
  // The old id in upper case and braces still reads; keys the split view lacks survive.
  Record record =
      bill_with_body(R"({"v":1,"people":["An","Bình"],"debts":[)"
                     R"({"to":1,"task_id":"{A0000000-0000-4000-8000-0000000000A0}","from":0,"amount":150000},)"
                     R"({"task_id":"c0000000-0000-4000-8000-0000000000c0"},{"task_id":null},{"amount":5},"odd",)"
                     R"({"task_id":42},{"task_id":"not a uuid"}],"extra":{"z":1,"a":"q\"\n\u0001"}} )");
  Hlc before = record.fields.at("body").hlc;
  split::remap_debt_tasks(record, map);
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

// Python's own JSON writer (keys sorted, compact, no ASCII escaping) and UUID reader as the
// oracle.
TEST(RemapDebtTasks, AgreesWithPythonsJsonAndUuidReaders) {
  const std::unordered_map<RecordId, RecordId> map{{task_a, task_b}};
  for (
      std::string body : {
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
    auto oracle =
        testing::python_output("core/domain/testdata/remap_debts_oracle.py", {body, task_a.fmt() + "=" + task_b.fmt()});
    ASSERT_TRUE(oracle) << "the oracle script failed";
    EXPECT_EQ(body_of(record), *oracle);
  }
}

}  // namespace
}  // namespace gornbrim
