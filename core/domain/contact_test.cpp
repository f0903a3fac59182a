/*
 * Checks how a contact moves between its own form and a record, and which names it accepts. The
 * reading and validation tests run over tables; the reading table starts from one valid record,
 * applies a change to it, and expects either a contact or the exact error text. The shared stamp
 * and id are fixed, so whole values can be compared, and only the test of create deals with random
 * ids.
 */
#include "core/domain/contact.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace gornbrim {
namespace {

constexpr Hlc contact_stamp{.ms = 1'700'000'000'000, .counter = 3, .node = 2};
const RecordId lan_id{RecordId::Bytes{9, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 9}};

std::string times(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(Contact, CreateGivesAFreshVersion4IdAndNothingElse) {
  auto a = Contact::create("Lan");
  auto b = Contact::create("Lan");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->id, b->id);
  // The high half of byte 6 of a UUID holds the version, so 40 to 4F all give 4 here.
  EXPECT_EQ(a->id.bytes()[6] >> 4, 4);
  // Takes the id from the result itself, as it is random, and compares the rest with fixed values.
  EXPECT_EQ(*a, (Contact{.id = a->id, .name = "Lan", .device = "", .key = "", .deleted = false}));
}

TEST(Contact, WritesAllFourFieldsWithTheStampAndReadsThemBack) {
  const Contact lan{.id = lan_id, .name = " Lan", .device = "device-7", .key = "ab01", .deleted = true};
  const Record record = lan.to_record(contact_stamp);
  EXPECT_EQ(record.kind, RecordKind::Contact);
  EXPECT_EQ(record.fields.size(), 4u);
  for (const auto &[name, field] : record.fields) EXPECT_EQ(field.hlc, contact_stamp) << name;
  EXPECT_EQ(record.fields.at("name").value, FieldValue(std::string(" Lan")));
  EXPECT_EQ(record.fields.at("deleted").value, FieldValue(true));
  EXPECT_EQ(Contact::from_record(record), lan);
}

TEST(Contact, FromRecordReadsAbsentAndNullAsEmptyAndRefusesOtherValues) {
  struct Case {
    std::string_view what;
    std::function<void(Record &)> change;
    std::variant<Contact, std::string_view> expected;
  };
  const Contact lan{.id = lan_id, .name = "Lan", .device = "d", .key = "k", .deleted = false};
  const Case cases[] = {
      {"as written", [](Record &) {}, lan},
      {"synced without a device", [](Record &r) { r.fields.erase("device"); },
       Contact{.id = lan_id, .name = "Lan", .device = "", .key = "k"}},
      {"every field null",
       [](Record &r) {
         // Replaces only the value, so each field is still present with its stamp; the next case
         // covers fields that are gone.
         for (auto &[name, field] : r.fields) field.value = Null{};
       },
       Contact{.id = lan_id}},
      {"no field at all", [](Record &r) { r.fields.clear(); }, Contact{.id = lan_id}},
      {"unknown fields are ignored", [](Record &r) { r.set("colour", std::int64_t{3}, contact_stamp); }, lan},
      {"a name that breaks the rules still reads", [](Record &r) { r.set("name", std::string("\t"), contact_stamp); },
       Contact{.id = lan_id, .name = "\t", .device = "d", .key = "k"}},
      {"a task", [](Record &r) { r.kind = RecordKind::Task; }, "record is a Task, expected Contact"},
      {"name a number", [](Record &r) { r.set("name", std::int64_t{5}, contact_stamp); },
       "field name has the wrong type"},
      {"device a bool", [](Record &r) { r.set("device", true, contact_stamp); }, "field device has the wrong type"},
      {"key an id", [](Record &r) { r.set("key", lan_id, contact_stamp); }, "field key has the wrong type"},
      {"deleted a text", [](Record &r) { r.set("deleted", std::string("yes"), contact_stamp); },
       "field deleted has the wrong type"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, because the change edits it in place.
    Record record = lan.to_record(contact_stamp);
    c.change(record);
    auto read = Contact::from_record(record);
    if (const auto *expected = std::get_if<Contact>(&c.expected)) {
      ASSERT_TRUE(read) << message(read.error());
      EXPECT_EQ(*read, *expected);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(message(read.error()), std::get<std::string_view>(c.expected));
    }
  }
}

TEST(Contact, ValidateChecksTheNameAloneCountingCharactersNotBytes) {
  struct Case {
    std::string name;
    std::string_view error;  // empty: valid
  };
  // The accented letter takes several bytes in UTF-8, so 100 of them pass only when characters are
  // counted. The leading space counts too: it makes 100 with 99 letters and 101 with 100. U+0085
  // is a control character outside ASCII, stored as two bytes.
  const Case cases[] = {
      {times("ệ", 100), ""},
      {times("ệ", 101), "name is longer than 100 characters"},
      {" " + times("a", 99), ""},
      {" " + times("a", 100), "name is longer than 100 characters"},
      {"   ", "name must not be blank"},
      {"", "name must not be blank"},
      {"Lan\tAnh", "name contains control characters"},
      {"Lan\n", "name contains control characters"},
      {"Lan\u0085", "name contains control characters"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Device and key would break the rule for names, one by its length and the other by its line
    // break, so a valid result shows that they are not checked.
    Contact contact{.id = lan_id, .name = c.name, .device = times("x", 5000), .key = "\n"};
    auto valid = contact.validate();
    EXPECT_EQ(valid.has_value(), c.error.empty());
    if (!valid) {
      EXPECT_EQ(message(valid.error()), c.error);
    }
  }
}

}  // namespace
}  // namespace gornbrim
