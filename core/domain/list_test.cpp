/*
 * Pins the list view's rules: which values validate accepts, what from_record does with absent or
 * mistyped fields, and what to_record writes. The cases start from one valid list or one minimal
 * record and change what they are about, and errors are compared by their full message, so the
 * wording is part of what is tested.
 */
#include "core/domain/list.h"

#include <gtest/gtest.h>

#include <functional>

namespace gornbrim {
namespace list_test {

// n goes into the first and the last byte, so different n give different ids.
RecordId id_of(std::uint8_t n) {
  return RecordId{RecordId::Bytes{n, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, n}};
}
constexpr Hlc stamp{.ms = 1'700'000'000'000, .counter = 0, .node = 1};

// color and icon keep their defaults, so the result validates as it is and a case only has to
// break the field it is about.
List base() { return List{.id = id_of(1), .name = "Groceries", .sort_key = SortKey::default_key()}; }

// An empty error means the changed list must still validate. The last two cases break two fields
// at once and so fix the order of the checks: name, then color, then icon.
TEST(List, ValidateAcceptsAndRefusesAtTheBoundaries) {
  struct Case {
    std::string_view what;
    std::function<void(List &)> change;
    std::string_view error;
  };
  // The limits come in pairs: 200 and 201 for the name, 64 and 65 for the icon. 4F7CFFF has the
  // right length of seven, so only the missing # can refuse it, and #4F7CFG fails on its last
  // digit alone.
  const Case cases[] = {
      {"defaults", [](List &) {}, ""},
      {"name 200", [](List &l) { l.name = std::string(200, 'n'); }, ""},
      {"name 201", [](List &l) { l.name = std::string(201, 'n'); }, "name is longer than 200 characters"},
      {"name blank", [](List &l) { l.name = " "; }, "name must not be blank"},
      {"name newline", [](List &l) { l.name = "a\nb"; }, "name contains control characters"},
      {"color lowercase", [](List &l) { l.color = "#4f7cff"; }, ""},
      {"color five digits", [](List &l) { l.color = "#4F7CF"; }, "color has an invalid format"},
      {"color without #", [](List &l) { l.color = "4F7CFFF"; }, "color has an invalid format"},
      {"color beyond F", [](List &l) { l.color = "#4F7CFG"; }, "color has an invalid format"},
      {"color word", [](List &l) { l.color = "blue"; }, "color has an invalid format"},
      {"color empty", [](List &l) { l.color = ""; }, "color has an invalid format"},
      {"icon joined", [](List &l) { l.icon = "shopping-cart_2"; }, ""},
      {"icon 64", [](List &l) { l.icon = std::string(64, 'i'); }, ""},
      {"icon 65", [](List &l) { l.icon = std::string(65, 'i'); }, "icon has an invalid format"},
      {"icon capital", [](List &l) { l.icon = "List"; }, "icon has an invalid format"},
      {"icon empty", [](List &l) { l.icon = ""; }, "icon has an invalid format"},
      {"name before color", [](List &l) { l.name = "", l.color = "x"; }, "name must not be blank"},
      {"color before icon", [](List &l) { l.color = "x", l.icon = ""; }, "color has an invalid format"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh list for each case keeps one change from reaching the next.
    List l = base();
    c.change(l);
    auto got = l.validate();
    if (c.error.empty()) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a result that holds a value.
      EXPECT_TRUE(got.has_value()) << message(got.error());
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(message(got.error()), c.error);
    }
  }
}

TEST(List, FromRecordReadsDefaultsAndRefusesWrongVariants) {
  Record bare{.id = id_of(3), .kind = RecordKind::List, .fields = {}};
  bare.set("name", std::string("Home"), stamp);
  auto read = List::from_record(bare);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, (List{.id = id_of(3), .name = "Home", .sort_key = SortKey::default_key()}));
  EXPECT_EQ(read->color, "#4F7CFF");
  EXPECT_EQ(read->icon, "list");

  // Present but empty is not the same as absent: the empty text is read back as it is, not
  // replaced by the default, and validate refuses it.
  Record empty_color = bare;
  empty_color.set("color", std::string(), stamp);
  EXPECT_EQ(List::from_record(empty_color)->color, "");
  EXPECT_FALSE(List::from_record(empty_color)->validate().has_value());

  struct Case {
    std::string_view field;
    FieldValue value;
    std::string_view error;
  };
  // The other fields of the record stay valid, so the message must name the one that was replaced.
  // Text is refused for sort_key as well, since that field is not stored as plain text.
  for (const Case &c : std::initializer_list<Case>{
           {"sort_key", std::string("10"), "field sort_key has the wrong type"},
           {"name", std::int64_t{1}, "field name has the wrong type"},
           {"color", true, "field color has the wrong type"},
           {"icon", std::int64_t{2}, "field icon has the wrong type"},
           {"deleted", std::string("true"), "field deleted has the wrong type"},
       }) {
    SCOPED_TRACE(c.field);
    Record r = bare;
    r.set(c.field, c.value, stamp);
    EXPECT_EQ(message(List::from_record(r).error()), c.error);
  }
  // The fields are still those of a readable list, so only the kind can cause this error.
  Record task = bare;
  task.kind = RecordKind::Task;
  EXPECT_EQ(message(List::from_record(task).error()), "record is a Task, expected List");
}

TEST(List, ToRecordWritesFiveFieldsAndReadsBack) {
  auto created = List::create("Work", SortKey::default_key());
  ASSERT_TRUE(created.has_value());
  // Moved off its default, so that reading back true shows the field was really written.
  created->deleted = true;
  Record r = created->to_record(stamp);
  EXPECT_EQ(r.kind, RecordKind::List);
  EXPECT_EQ(r.id, created->id);
  ASSERT_EQ(r.fields.size(), 5u);
  for (const auto &[name, field] : r.fields) EXPECT_EQ(field.hlc, stamp) << name;
  EXPECT_EQ(r.fields.at("color").value, FieldValue{std::string("#4F7CFF")});
  // Fields the view does not own stay in the record and do not disturb it.
  r.set("default_kind", std::string("work"), stamp);
  EXPECT_EQ(List::from_record(r).value(), *created);
}

}  // namespace
}  // namespace gornbrim
