/*
 * Checks how focus sessions are read, written, validated and scored. session_record() builds a
 * record with just the fields a test names, so missing and mistyped fields can be tried one at a
 * time. The round trip compares whole sessions, so a new member that to_record() or from_record()
 * forgets shows up there once a test sets it.
 */
#include "core/domain/focus.h"

#include <gtest/gtest.h>

#include "tests/support/time_text.h"

namespace gornbrim {
namespace {

using testing::date;

constexpr Hlc stamp{.ms = 1'700'000'000'000, .counter = 0, .node = 3};
const RecordId session_id{RecordId::Bytes{6}};
const RecordId task_id{RecordId::Bytes{2}};

Record session_record(std::initializer_list<std::pair<std::string, FieldValue>> fields) {
  Record r{.id = session_id, .kind = RecordKind::FocusSession, .fields = {}};
  for (const auto &[name, value] : fields) r.set(name, value, stamp);
  return r;
}

TEST(FocusSession, ReadsDefaultsAndMinutesInRange) {
  // A record with no fields is still readable: the day falls back to 1970-01-01, the numbers and
  // flags to 0 and false.
  EXPECT_EQ(FocusSession::from_record(session_record({})).value(),
            (FocusSession{.id = session_id, .on = date("1970-01-01"), .minutes = 0}));
  struct Case {
    std::int64_t stored;
    std::uint32_t read;
  };
  // Both edges of the 32-bit range and one step beyond each: -1 and 4,294,967,296 read as 0
  // instead of wrapping or failing.
  const Case cases[] = {{25, 25}, {-1, 0}, {4'294'967'295, 4'294'967'295}, {4'294'967'296, 0}};
  for (const Case &c : cases) {
    auto session = FocusSession::from_record(session_record({{"minutes", c.stored}}));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->minutes, c.read) << c.stored;
  }
  Record habit = session_record({});
  // The record has no fields, so the error can come only from the kind.
  habit.kind = RecordKind::Habit;
  EXPECT_EQ(message(FocusSession::from_record(habit).error()), "record is a Habit, expected FocusSession");
  // One field at a time holds text, which none of the five accepts; the others are absent and
  // cause no error, so the one reported must name this field.
  for (std::string_view field : {"on", "minutes", "finished", "deleted", "task"}) {
    EXPECT_EQ(FocusSession::from_record(session_record({{std::string(field), std::string("x")}})).error(),
              DecodeError::wrong_type(field));
  }
}

TEST(FocusSession, WritesTheTaskOnlyWhenItHasOne) {
  FocusSession alone{.id = session_id, .on = date("2026-03-10"), .minutes = 25, .finished = true};
  FocusSession linked = alone;
  linked.task = task_id;
  for (const FocusSession &s : {alone, linked}) {
    Record r = s.to_record(stamp);
    // "task" is the fifth field, present only in the linked session.
    EXPECT_EQ(r.fields.size(), s.task ? 5u : 4u);
    for (const auto &[name, field] : r.fields) EXPECT_EQ(field.hlc, stamp) << name;
    EXPECT_EQ(FocusSession::from_record(r).value(), s);
  }
  auto made = FocusSession::for_task(date("2026-03-10"), 25, true, task_id);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->task, task_id);
  // The same day and minutes still give another id, since each session draws its own at random.
  EXPECT_NE(made->id, FocusSession::create(date("2026-03-10"), 25, true)->id);
}

TEST(FocusSession, ValidatesMinutesAndEarnsEffortForFinishedTens) {
  struct Case {
    std::uint32_t minutes;
    bool valid;
    std::uint8_t effort;
  };
  // The pairs 9 and 10, 19 and 20, 39 and 40 straddle the steps of effort; 0 and 181 lie just
  // outside the valid range. 181 still earns 4, because effort() does not depend on validate().
  const Case cases[] = {{0, false, 0}, {1, true, 0},  {9, true, 0},  {10, true, 1},  {19, true, 1},  {20, true, 2},
                        {39, true, 3}, {40, true, 4}, {45, true, 4}, {180, true, 4}, {181, false, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.minutes);
    FocusSession s{.minutes = c.minutes, .finished = true};
    auto valid = s.validate();
    EXPECT_EQ(valid.has_value(), c.valid);
    if (!valid) {
      EXPECT_EQ(message(valid.error()), "minutes is out of range");
    }
    EXPECT_EQ(s.effort(), c.effort);
    // An unfinished or deleted session earns nothing, whatever its minutes.
    EXPECT_EQ((FocusSession{.minutes = c.minutes, .finished = false}).effort(), 0);
    EXPECT_EQ((FocusSession{.minutes = c.minutes, .finished = true, .deleted = true}).effort(), 0);
  }
}

}  // namespace
}  // namespace gornbrim
