/*
 * Pins down how records order values, read fields, merge and remap ids. Most tests build a task
 * through one helper that gives every record the same id and kind, so that any two of them can
 * merge. Fixed cases cover the tie-breaks and refusals, and a seeded random run then checks the
 * algebraic laws that let copies merge in any order or more than once.
 */
#include "core/domain/record.h"

#include <gtest/gtest.h>

#include <random>

namespace gornbrim {
namespace record_test {

const RecordId some_id(RecordId::Bytes{0x11, 0x22});
const RecordId other_id(RecordId::Bytes{0x33, 0x44});

Date ymd(int y, unsigned m, unsigned d) { return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}; }

// Wraps a plain value in the optional-inside-expected that getters return, so one EXPECT_EQ checks
// both layers.
template <typename T>
FieldResult<T> value(T v) {
  return std::optional<T>(std::move(v));
}
// A successful result holding an empty optional, which differs from the error that a wrong type
// gives.
template <typename T>
FieldResult<T> no_value() {
  return std::optional<T>();
}

// Fields go in through set, so a name listed twice would keep its last entry.
Record task(std::initializer_list<std::pair<const char *, Stamped>> fields) {
  Record r{some_id, RecordKind::Task, {}};
  for (const auto &[name, s] : fields) r.set(name, s.value, s.hlc);
  return r;
}

// Neighbours are chosen so that one rule decides each step: the all-day due of 2030 sits below a
// timed one of 2024 because its alternative ranks first, and 9h in "Z" sits below 9h + 1ns in "A"
// because time is compared before zone.
TEST(FieldValue, OrdersByVariantThenContent) {
  using namespace std::chrono_literals;
  // Each value is strictly below the next one.
  const std::vector<FieldValue> ascending = {
      Null{},
      false,
      true,
      std::int64_t{-5},
      std::int64_t{3},
      std::string(""),
      std::string("a"),
      std::string("ab"),
      std::string("b"),
      std::string("\xc3\xa9"),  // bytes compare unsigned: é after every ASCII letter
      RecordId(RecordId::Bytes{0x01}),
      RecordId(RecordId::Bytes{0xff}),
      ymd(-1, 12, 31),
      ymd(2024, 5, 1),
      Timestamp{-1},
      Timestamp{0},
      Due{ymd(2030, 1, 1)},
      Due{DueDateTime{{ymd(2024, 5, 1), 9h}, "Z"}},
      Due{DueDateTime{{ymd(2024, 5, 1), 9h + 1ns}, "A"}},
      Due{DueDateTime{{ymd(2024, 5, 1), 9h + 1ns}, "B"}},
      Due{DueDateTime{{ymd(2024, 5, 2), 0h}, "A"}},
      Offsets{},
      Offsets{-60},
      Offsets{-60, 0},
      Offsets{0},
  };
  // Comparing neighbours is enough, since a transitive order then ranks every pair.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(ascending[i], ascending[i + 1]);
    EXPECT_EQ(ascending[i], ascending[i]);
  }
}

TEST(Record, GettersTellValueNoValueAndWrongType) {
  Record r = task({{"n", {{1, 0, 0}, std::int64_t{7}}}, {"gone", {{1, 0, 0}, Null{}}}, {"t", {{1, 0, 0}, std::string("x")}}});
  EXPECT_EQ(r.get_int("n"), value<std::int64_t>(7));
  EXPECT_EQ(r.get_text("t"), value<std::string>("x"));
  EXPECT_EQ(r.get_text("missing"), no_value<std::string>());
  EXPECT_EQ(r.get_text("gone"), no_value<std::string>());
  EXPECT_EQ(r.get_text("n"), std::unexpected(DecodeError::wrong_type("n")));
  EXPECT_EQ(message(r.get_text("n").error()), "field n has the wrong type");
  // Field "n" holds an Int, which must not pass for milliseconds.
  EXPECT_EQ(r.get_timestamp("n"), std::unexpected(DecodeError::wrong_type("n")));
  EXPECT_EQ(r.get_due(), no_value<Due>());
  r.set("due", std::string("tomorrow"), {1, 0, 0});
  EXPECT_EQ(r.get_due(), std::unexpected(DecodeError::wrong_type("due")));
}

TEST(Record, SetReplacesWhateverTheStamp) {
  Record r = task({{"title", {{9, 0, 0}, std::string("new")}}});
  r.set("title", std::string("old"), {1, 0, 0});
  // The stamp is compared along with the value: the older {1, 0, 0} must have replaced {9, 0, 0}.
  EXPECT_EQ(r.fields.at("title"), (Stamped{{1, 0, 0}, std::string("old")}));
}

TEST(Record, ListIdOfEachKind) {
  Record list{some_id, RecordKind::List, {}};
  EXPECT_EQ(list.list_id(), some_id);

  Record t = task({});
  EXPECT_EQ(t.list_id(), std::nullopt);
  t.set("list_id", other_id, {1, 0, 0});
  EXPECT_EQ(t.list_id(), other_id);
  // A field of another type reads as no list, where get_id would report WrongType.
  t.set("list_id", std::string("not an id"), {2, 0, 0});
  EXPECT_EQ(t.list_id(), std::nullopt);

  // The field holds a proper Id, so only the kind can make the result empty.
  Record habit{some_id, RecordKind::Habit, {}};
  habit.set("list_id", other_id, {1, 0, 0});
  EXPECT_EQ(habit.list_id(), std::nullopt);
}

TEST(Record, MergeKeepsTheGreaterStampThenTheGreaterValue) {
  using namespace std::chrono_literals;
  struct Case {
    const char *what;
    Stamped a, b, want;
  };
  // Shared by the first three cases, so only the values can decide them.
  const Hlc s{100, 0, 1};
  const Case cases[] = {
      {"equal stamps, texts", {s, std::string("a")}, {s, std::string("b")}, {s, std::string("b")}},
      {"equal stamps, Null loses", {s, std::int64_t{5}}, {s, Null{}}, {s, std::int64_t{5}}},
      {"equal stamps, timed due wins", {s, Due{ymd(2024, 5, 1)}}, {s, Due{DueDateTime{{ymd(2000, 1, 1), 0h}, "UTC"}}},
       {s, Due{DueDateTime{{ymd(2000, 1, 1), 0h}, "UTC"}}}},
      {"lower stamp loses despite greater value", {{100, 1, 0}, std::string("a")}, {{100, 0, 9}, std::string("z")},
       {{100, 1, 0}, std::string("a")}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Record a = task({{"f", c.a}});
    Record b = task({{"f", c.b}});
    // Merging both ways proves that the result does not depend on which copy is the receiver.
    EXPECT_EQ(a.merge(b)->fields.at("f"), c.want);
    EXPECT_EQ(b.merge(a)->fields.at("f"), c.want);
  }
}

TEST(Record, MergeUnitesFieldsAndRefusesOtherRecords) {
  Record a = task({{"only_a", {{1, 0, 0}, true}}});
  Record b = task({{"only_b", {{2, 0, 0}, false}}});
  auto m = a.merge(b);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->fields.size(), 2u);
  EXPECT_EQ(m->fields.at("only_b"), (Stamped{{2, 0, 0}, false}));
  EXPECT_EQ(a.merge(a), a);

  // Same id but another kind is refused; below, the same kind with another id is refused too.
  Record list{some_id, RecordKind::List, {}};
  EXPECT_EQ(list.merge(task({})), std::unexpected(MergeError{}));
  EXPECT_EQ(message(MergeError{}), "cannot merge different records");
  Record elsewhere{other_id, RecordKind::Task, {}};
  EXPECT_EQ(task({}).merge(elsewhere), std::unexpected(MergeError{}));
}

// Random copies of one record, drawn from a small pool of names, stamps and values so that
// equal stamps with different values happen often.
Record random_copy(std::mt19937_64 &rng) {
  static const char *names[] = {"a", "b", "c", "d", "e"};
  static const std::vector<FieldValue> values = {
      Null{}, true, false, std::int64_t{1}, std::int64_t{-1}, std::string("x"), std::string("y"),
      Timestamp{1}, Offsets{1, 2}, Due{ymd(2024, 1, 1)}, some_id,
  };
  Record r{some_id, RecordKind::Task, {}};
  // Each name is skipped about one time in three, so merges meet fields held by both copies, by
  // one or by neither.
  for (const char *n : names) {
    if (rng() % 3 == 0) continue;
    // Only 3 * 2 * 2 = 12 stamps exist, so two copies often tie and the value has to decide. The
    // braces also fix the order of the draws, left to right.
    Hlc h{rng() % 3, static_cast<std::uint16_t>(rng() % 2), static_cast<std::uint16_t>(rng() % 2)};
    r.set(n, values[rng() % values.size()], h);
  }
  return r;
}

TEST(Record, MergeIsCommutativeAssociativeAndIdempotent) {
  // The fixed seed makes every run draw the same copies, so a failure can be repeated.
  std::mt19937_64 rng(20261216);
  for (int i = 0; i < 5000; ++i) {
    Record a = random_copy(rng), b = random_copy(rng), c = random_copy(rng);
    ASSERT_EQ(a.merge(b), b.merge(a));
    // Dereferencing the inner merge is sound because random_copy always uses the same id and kind,
    // so the merge cannot be refused.
    ASSERT_EQ(a.merge(b)->merge(c), a.merge(*b.merge(c)));
    ASSERT_EQ(a.merge(a), a);
    // Merging the same copy a second time must change nothing, as when a device receives it twice.
    ASSERT_EQ(a.merge(b)->merge(b), a.merge(b));
  }
}

TEST(Record, RemapIdsRewritesValuesButNeverTheOwnId) {
  const RecordId mapped(RecordId::Bytes{0x99});
  const RecordId untouched(RecordId::Bytes{0x77});
  Record r = task({{"list_id", {{3, 0, 0}, other_id}}, {"parent_id", {{4, 0, 0}, untouched}}, {"title", {{5, 0, 0}, std::string("t")}}});
  Record before = r;
  // The record's own id is a key of the map on purpose: the next check fails if remapping touches
  // more than field values. The id in "parent_id" is not a key and must stay.
  r.remap_ids({{other_id, mapped}, {some_id, mapped}});
  EXPECT_EQ(r.id, some_id);
  // The value changes but the stamp stays {3, 0, 0}, so remapping does not count as a newer write
  // in later merges.
  EXPECT_EQ(r.fields.at("list_id"), (Stamped{{3, 0, 0}, mapped}));
  EXPECT_EQ(r.fields.at("parent_id"), before.fields.at("parent_id"));
  EXPECT_EQ(r.fields.at("title"), before.fields.at("title"));
}

}  // namespace
}  // namespace gornbrim
