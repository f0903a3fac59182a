#include "core/domain/split.h"

#include <gtest/gtest.h>

#include <functional>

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

}  // namespace
}  // namespace gornbrim
