/*
 * Pins down how Habit::from_record decodes a record, how to_record and to_restored_record write
 * one, and how validation, weekly counts, reminders and marking judge the result. The decoding
 * tests build their input with habit_record, which puts one shared stamp on the fields it sets,
 * and the writing tests compare stamps and field names on the record that comes out. Rules with
 * several edge cases are kept as tables, so a new edge is usually one more row.
 */
#include "core/domain/habit.h"

#include <gtest/gtest.h>

#include "tests/support/time_text.h"

namespace gornbrim {
namespace habit_test {

using testing::date;
using testing::instant;

constexpr Hlc stamp{.ms = 1'700'000'000'000, .counter = 5, .node = 9};

// Sets the fields in the order given, all under the same stamp. The id is a 7 followed by fifteen
// zero bytes, which the tests repeat when they compare whole habits. An empty list gives a habit
// record with no fields.
Record habit_record(std::initializer_list<std::pair<std::string, FieldValue>> fields) {
  Record r{.id = RecordId{RecordId::Bytes{7}}, .kind = RecordKind::Habit, .fields = {}};
  for (const auto &[name, value] : fields) r.set(name, value, stamp);
  return r;
}

// Keeps the iteration order of r.fields, so comparing with a literal list checks order as well as
// presence.
std::vector<std::string> field_names(const Record &r) {
  std::vector<std::string> out;
  for (const auto &[name, _] : r.fields) out.push_back(name);
  return out;
}

TEST(Habit, ReadsTheWeeklyGoalWithItsDefault) {
  struct Case {
    std::optional<FieldValue> goal;
    std::uint8_t read;
  };
  // Absent, null and out-of-range numbers all read as 1. A plain narrowing cast would turn 300
  // into 44 and -1 into 255, which these rows would catch. Reading keeps 0 and 255 as they are,
  // because the 1 to 7 limit belongs to validate.
  const Case cases[] = {
      {std::nullopt, 1},
      {FieldValue(Null{}), 1},
      {FieldValue(std::int64_t{300}), 1},
      {FieldValue(std::int64_t{-1}), 1},
      {FieldValue(std::int64_t{0}), 0},
      {FieldValue(std::int64_t{255}), 255},
      {FieldValue(std::int64_t{7}), 7},
  };
  for (const Case &c : cases) {
    Record r = habit_record({{"name", std::string("Read")}});
    // An empty goal leaves the field out, which is a different input from the row that stores an
    // explicit Null.
    if (c.goal) r.set("weekly_goal", *c.goal, stamp);
    auto habit = Habit::from_record(r);
    ASSERT_TRUE(habit);
    EXPECT_EQ(habit->weekly_goal, c.read);
  }
}

TEST(Habit, ReadsOnlyTrueFieldsNamedByADateAsDoneDays) {
  struct Case {
    std::string field;
    FieldValue value;
    std::optional<std::string_view> day;
  };
  // A day counts only when the value is boolean true, the prefix is exactly "done/" and the rest
  // is a real date with padded parts. 2026 is not a leap year, so 02-29 is refused. Years outside
  // four plain digits appear in signed form.
  const Case cases[] = {
      {"done/2026-12-15", true, "2026-12-15"},
      {"done/2026-12-15", false, std::nullopt},
      {"done/2026-12-15", Null{}, std::nullopt},
      {"done/2026-12-15", std::int64_t{1}, std::nullopt},
      {"done/2026-12-15", std::string("true"), std::nullopt},
      {"done/2026-13-01", true, std::nullopt},
      {"done/2026-02-29", true, std::nullopt},
      {"done/x", true, std::nullopt},
      {"done/", true, std::nullopt},
      {"done/2026-2-05", true, std::nullopt},
      {"done/2026-12-15 ", true, std::nullopt},
      {"Done/2026-12-15", true, std::nullopt},
      {"done2026-12-15", true, std::nullopt},
      {"done/+10000-01-01", true, "+10000-01-01"},
      {"done/-0001-12-31", true, "-0001-12-31"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.field);
    auto habit = Habit::from_record(habit_record({{"name", std::string("Read")}, {c.field, c.value}}));
    ASSERT_TRUE(habit) << message(habit.error());
    // Comparing the whole set shows that a field that doesn't qualify is skipped without failing
    // the read or adding another day.
    std::set<Date> want;
    if (c.day) want.insert(date(*c.day));
    EXPECT_EQ(habit->done_days, want);
  }
}

TEST(Habit, RefusesOtherKindsAndKnownFieldsOfAnotherType) {
  Record task = habit_record({});
  task.kind = RecordKind::Task;
  EXPECT_EQ(message(Habit::from_record(task).error()), "record is a Task, expected Habit");
  for (std::string_view field : {"name", "weekly_goal", "deleted"}) {
    SCOPED_TRACE(field);
    // A RecordId is the wrong type for all three fields. Unlike an integer out of range, which
    // falls back to the default, a wrong type fails the decode and the error names the field.
    Record r = habit_record({{std::string(field), RecordId{}}});
    EXPECT_EQ(Habit::from_record(r).error(), DecodeError::wrong_type(field));
  }
  // No field is required: a record without any still decodes, with an empty name and a goal of 1.
  auto absent = Habit::from_record(habit_record({}));
  ASSERT_TRUE(absent);
  EXPECT_EQ(*absent, (Habit{.id = RecordId{RecordId::Bytes{7}}, .name = "", .weekly_goal = 1}));
}

TEST(Habit, WritesItsFieldsAndReadsThemBack) {
  Habit plain{.id = RecordId{RecordId::Bytes{7}}, .name = "Read", .weekly_goal = 3};
  // "deleted" is written even when false, while a habit without done days writes no "done/" field.
  EXPECT_EQ(field_names(plain.to_record(stamp)), (std::vector<std::string>{"deleted", "name", "weekly_goal"}));

  Habit marked = plain;
  marked.deleted = true;
  marked.done_days = {date("2026-12-15"), date("2027-01-01")};
  Record r = marked.to_record(stamp);
  EXPECT_EQ(field_names(r),
            (std::vector<std::string>{"deleted", "done/2026-12-15", "done/2027-01-01", "name", "weekly_goal"}));
  for (const auto &[name, field] : r.fields) EXPECT_EQ(field.hlc, stamp) << name;
  // Habit equality covers the deleted flag and the done days, so this fails if either is lost on
  // the way.
  EXPECT_EQ(Habit::from_record(r).value(), marked);
}

TEST(Habit, RestoredDayFieldsCarryStampsNoLaterThanTheirDay) {
  // The stamp lies at 10:00 on its day, so that day's midnight is earlier and can be told apart
  // from the stamp itself.
  const Hlc at{.ms = static_cast<std::uint64_t>(to_unix_ms(instant("2026-12-20T10:00:00"))), .counter = 5, .node = 9};
  Habit habit{.id = RecordId{RecordId::Bytes{7}},
              .name = "Read",
              .weekly_goal = 3,
              .done_days = {date("1969-12-31"), date("1970-01-01"), date("2026-12-15"), date("2026-12-20"),
                            date("2026-12-21")}};
  Record r = habit.to_restored_record(at);
  struct Case {
    std::string_view field;
    std::uint64_t ms;
    std::uint16_t counter;
  };
  const std::uint64_t dec15 = static_cast<std::uint64_t>(to_unix_ms(instant("2026-12-15T00:00:00")));
  const std::uint64_t dec20 = static_cast<std::uint64_t>(to_unix_ms(instant("2026-12-20T00:00:00")));
  // A day field takes the earlier of its own midnight and the stamp's time, never below 0, and
  // always counter 0. Without the floor, the negative time of 1969-12-31 would become a huge
  // unsigned number. The node stays 9 throughout.
  const Case cases[] = {
      {"done/1969-12-31", 0, 0},      // before the epoch
      {"done/1970-01-01", 0, 0},      //
      {"done/2026-12-15", dec15, 0},  // its own midnight
      {"done/2026-12-20", dec20, 0},  // the stamp's own day: its midnight is earlier
      {"done/2026-12-21", at.ms, 0},  // after the stamp: the stamp's time, counter 0
      {"name", at.ms, 5},             // every other field keeps the stamp
      {"weekly_goal", at.ms, 5},
      {"deleted", at.ms, 5},
  };
  // Five days plus name, weekly_goal and deleted make eight, so an extra field in the output fails
  // here.
  ASSERT_EQ(r.fields.size(), std::size(cases));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.field);
    const Stamped &field = r.fields.find(c.field)->second;
    EXPECT_EQ(field.hlc, (Hlc{.ms = c.ms, .counter = c.counter, .node = 9}));
    if (c.field.starts_with("done/")) {
      EXPECT_EQ(field.value, FieldValue(true));
    }
  }
}

TEST(Habit, ValidatesTheNameFirstThenTheGoal) {
  struct Case {
    std::string name;
    std::uint8_t goal;
    std::optional<ValidationError> error;
  };
  using Code = ValidationError::Code;
  std::string hundred;
  // "đ" takes two bytes in UTF-8, so this name is 200 bytes long yet valid: the limit of 100
  // counts characters. One more "x" makes 101 and is refused.
  for (int i = 0; i < 100; ++i) hundred += "đ";
  // The row with " \t " and goal 0 breaks both rules but reports only the name. It also fixes the
  // order within the name checks: a tab is a control character, yet the result is Blank.
  const Case cases[] = {
      {"Read", 1, std::nullopt},
      {"Read", 7, std::nullopt},
      {hundred, 4, std::nullopt},
      {"Read", 0, ValidationError{Code::OutOfRange, "weekly_goal"}},
      {"Read", 8, ValidationError{Code::OutOfRange, "weekly_goal"}},
      {" \t ", 0, ValidationError{Code::Blank, "name"}},
      {"Re\nad", 3, ValidationError{Code::ControlChars, "name"}},
      {hundred + "x", 3, ValidationError{Code::TooLong, "name", 100}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto valid = Habit{.name = c.name, .weekly_goal = c.goal}.validate();
    EXPECT_EQ(valid.has_value(), !c.error);
    // EXPECT_EQ does not stop the test, so after a mismatch this guard keeps error() from being
    // read on a valid result.
    if (!valid && c.error) {
      EXPECT_EQ(valid.error(), *c.error);
    }
  }
}

TEST(Habit, CountsDoneDaysPerIsoWeekAndRemindsUntilTheGoalIsMet) {
  // 2026-12-28 (Monday) to 2027-01-03 (Sunday) is ISO week 53 of 2026.
  Habit habit{.name = "Read", .weekly_goal = 2, .done_days = {date("2026-12-27"), date("2026-12-28")}};
  // The two done days are neighbours but fall on either side of a week boundary: Sunday the 27th
  // closes week 52 and Monday the 28th opens week 53, so each week counts one.
  EXPECT_EQ(habit.done_in(IsoWeek{2026, 53}), 1u);
  EXPECT_EQ(habit.done_in(IsoWeek{2026, 52}), 1u);
  EXPECT_EQ(habit.done_in(IsoWeek{2027, 1}), 0u);

  struct Case {
    std::string_view day;
    bool wants;
  };
  // With one of two days done, the 28th wants no reminder because it is itself done. January 3rd
  // still belongs to week 53, where 1 is below 2, and the 4th starts a week with none done.
  const Case one_done[] = {{"2026-12-28", false}, {"2027-01-03", true}, {"2027-01-04", true}};
  for (const Case &c : one_done) EXPECT_EQ(habit::wants_reminder(habit, date(c.day)), c.wants) << c.day;

  habit.done_days.insert(date("2027-01-02"));  // the goal of week 53 is met
  const Case goal_met[] = {{"2026-12-29", false}, {"2027-01-03", false}, {"2027-01-04", true}};
  for (const Case &c : goal_met) EXPECT_EQ(habit::wants_reminder(habit, date(c.day)), c.wants) << c.day;

  habit.deleted = true;
  // The same day wanted a reminder just above, so only the deleted flag can explain the change.
  EXPECT_FALSE(habit::wants_reminder(habit, date("2027-01-04")));
}

TEST(Habit, MarksTodayAndTheWeekBefore) {
  struct Case {
    std::string_view day;
    bool can_mark;
    bool backfilled;
  };
  // The window covers today and the seven days before it. A day counts as backfilled only inside
  // that window and before today, so 8 days ago is neither markable nor backfilled.
  const Case cases[] = {
      {"2026-03-10", true, false},   // today
      {"2026-03-09", true, true},    // yesterday
      {"2026-03-03", true, true},    // 7 days ago
      {"2026-03-02", false, false},  // 8 days ago
      {"2026-03-11", false, false},  // tomorrow
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.day);
    EXPECT_EQ(habit::can_mark(date(c.day), date("2026-03-10")), c.can_mark);
    EXPECT_EQ(habit::was_backfilled(date(c.day), date("2026-03-10")), c.backfilled);
  }
}

TEST(Habit, DayStampsKeepTheTrueFieldsByDateAndTheLastNameOfADate) {
  // Distinct times let the expected list show which field supplied each day's stamp.
  auto at = [](std::uint64_t ms) { return Hlc{.ms = ms, .counter = 0, .node = 0}; };
  Record r = habit_record({{"name", std::string("Read")}});
  r.set("done/2026-12-16", true, at(3));
  r.set("done/+2026-12-15", true, at(1));  // the same day; "+" sorts before "2"
  r.set("done/2026-12-15", true, at(2));
  r.set("done/+2026-12-14", true, at(4));
  r.set("done/2026-12-14", false, at(5));  // a false field never counts
  r.set("done/2026-12-17", false, at(6));
  r.set("done/x", true, at(7));
  // The result is in date order, not the order of the set calls. For the 14th the plain name sorts
  // later and has the newer stamp 5, but it is false, so the signed name's stamp 4 stays.
  EXPECT_EQ(habit::day_stamps(r),
            (std::vector<habit::DayStamp>{
                {date("2026-12-14"), at(4)}, {date("2026-12-15"), at(2)}, {date("2026-12-16"), at(3)}}));
  EXPECT_EQ(habit::done_field(date("2026-12-15")), "done/2026-12-15");
}

}  // namespace
}  // namespace gornbrim
