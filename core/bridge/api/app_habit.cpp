// Module habit: the habit screens' data. The habits with this week's progress and their plant
// stages, one habit's done days for its calendar, and the writes that add, rename, delete and
// tick habits. "Today" is always the caller's local date; nothing here reads a clock.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bridge_core/api.h"
#include "core/bridge/api/lists.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/task_records.h"
#include "core/common/utf8.h"
#include "core/domain/habit.h"
#include "core/storage/habit_store.h"
#include "core/world/crafts.h"

namespace gornbrim::api::habit {
namespace {

using bridge::ErrorCode;
using bridge::FfiError;

// A habit last done this long before today has gone to sleep.
constexpr long long sleeping_after_days = 14;
// The calendar shows today's ISO week so far and the seven weeks before it.
constexpr long long weeks_before = 7;

// Carries a storage result over to the bridge's error type, so that the writes below can return it
// directly.
std::expected<void, FfiError> done(const std::expected<void, StoreError> &written) {
  if (!written) return std::unexpected(ffi_error(written.error()));
  return {};
}

// Everything derived is worked out from the done days and the caller's today; this function stores
// nothing.
bridge::HabitDto habit_to_dto(const Habit &habit, Date today) {
  const auto total = static_cast<std::uint32_t>(habit.done_days.size());
  bool sleeping = false;
  // A habit never done has no latest day to read, and does not count as sleeping.
  if (!habit.done_days.empty()) {
    // The done days are in ascending order, so the last is the latest. For today 16 December, a
    // latest day of 2 December gives 14 and the habit sleeps; 3 December gives 13 and it does not.
    // A day after today gives a negative number, so the habit stays awake.
    const long long since = day_number(today) - day_number(*habit.done_days.rbegin());
    sleeping = since >= sleeping_after_days;
  }
  return {
      .id = habit.id.fmt(),
      .name = habit.name,
      .weeklyGoal = habit.weekly_goal,
      .doneThisWeek = habit.done_in(iso_week(today)),
      .doneToday = habit.done_days.contains(today),
      .doneTotal = total,
      .stage = garden::stage(total),
      .sleeping = sleeping,
      .daysToNextStage = garden::days_to_next_stage(total),
  };
}

// The day's field written done or not done, on a day already parsed.
std::expected<void, FfiError> write_day(const std::string &habit_id, Date day, bool is_done) {
  // The store is asked for before the id is parsed: with no store open, a malformed id is reported
  // as not open.
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto id = parse_id(habit_id);
  if (!id) return std::unexpected(id.error());
  return done(store::set_habit_day(**held, *id, gornbrim::habit::done_field(day), is_done));
}

}  // namespace

// Returns the new habit's id as text. The name is trimmed before the rules see it, so a name of
// spaces is refused as an empty one.
std::expected<std::string, FfiError> add_habit(std::string name, std::uint8_t weekly_goal) {
  auto created = Habit::create(std::string(utf8::trim(name)), weekly_goal);
  if (!created)
    return std::unexpected(FfiError::of(ErrorCode::internal, std::string(crypto::message(created.error()))));
  // The rules are applied before the store is asked for, so bad input gets this answer even when
  // no store is open.
  if (!created->validate()) return std::unexpected(invalid("habit not valid"));
  auto held = store();
  if (!held) return std::unexpected(held.error());
  if (auto saved = done(store::save_habit(**held, *created)); !saved) return std::unexpected(saved.error());
  return created->id.fmt();
}

// Unlike add_habit, this makes no check of its own on the name or the goal; a refusal comes from
// the storage call and is passed on.
std::expected<void, FfiError> edit_habit(std::string habit_id, std::string name, std::uint8_t weekly_goal) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto id = parse_id(habit_id);
  if (!id) return std::unexpected(id.error());
  return done(store::edit_habit(**held, *id, std::string(utf8::trim(name)), weekly_goal));
}

std::expected<void, FfiError> delete_habit(std::string habit_id) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto id = parse_id(habit_id);
  if (!id) return std::unexpected(id.error());
  return done(store::delete_habit(**held, *id));
}

std::expected<std::vector<bridge::HabitDto>, FfiError> list_habits(std::string today_text) {
  auto today = parse_date_text(today_text);
  if (!today) return std::unexpected(today.error());
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto habits = store::habits(**held);
  if (!habits) return std::unexpected(ffi_error(habits.error()));
  std::vector<bridge::HabitDto> out;
  out.reserve(habits->size());
  for (const Habit &habit : *habits) out.push_back(habit_to_dto(habit, *today));
  return out;
}

// An id that matches no habit, such as a deleted one, gives an empty list rather than an error.
std::expected<std::vector<std::string>, FfiError> habit_days(std::string habit_id, std::string today_text) {
  auto today = parse_date_text(today_text);
  if (!today) return std::unexpected(today.error());
  auto id = parse_id(habit_id);
  if (!id) return std::unexpected(id.error());
  // Monday is 1 and Sunday 7 in the ISO encoding, so this is 0 to 6. For Wednesday 16 December
  // 2026 it is 2, and the start lies 2 + 49 = 51 days back, on Monday 26 October.
  const unsigned since_monday = std::chrono::weekday(std::chrono::sys_days(*today)).iso_encoding() - 1;
  auto start = add_days(*today, -(static_cast<long long>(since_monday) + weeks_before * 7));
  // A date can be valid itself while the start falls before the earliest date that can be held.
  if (!start) return std::unexpected(invalid("day out of range"));
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto habits = store::habits(**held);
  if (!habits) return std::unexpected(ffi_error(habits.error()));
  std::vector<std::string> out;
  for (const Habit &habit : *habits) {
    if (habit.id != *id) continue;
    // Begins at the first done day on or after the start and ends with today; done days after
    // today are not shown.
    for (auto day = habit.done_days.lower_bound(*start); day != habit.done_days.end() && *day <= *today; ++day)
      out.push_back(format_date(*day));
    break;
  }
  return out;
}

// Takes any valid date, past or future; set_habit_past_day is the one that keeps to a window.
std::expected<void, FfiError> set_habit_day(std::string habit_id, std::string day_text, bool is_done) {
  auto day = parse_date_text(day_text);
  if (!day) return std::unexpected(day.error());
  return write_day(habit_id, *day, is_done);
}

std::expected<void, FfiError> set_habit_past_day(std::string habit_id, std::string day_text, std::string today_text,
                                                 bool is_done) {
  auto day = parse_date_text(day_text);
  if (!day) return std::unexpected(day.error());
  auto today = parse_date_text(today_text);
  if (!today) return std::unexpected(today.error());
  // Refuses days after today and days more than 7 before it. It comes before write_day, so a day
  // out of reach is reported ahead of a closed store or a malformed id.
  if (!gornbrim::habit::can_mark(*day, *today)) return std::unexpected(invalid("day out of reach"));
  return write_day(habit_id, *day, is_done);
}

std::expected<std::uint8_t, FfiError> habit_tending() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto habits = store::habits(**held);
  if (!habits) return std::unexpected(ffi_error(habits.error()));
  // Summed afresh from the stored habits on each call, so deleting a habit or unmarking a day can
  // lower the result.
  std::uint64_t done_days = 0;
  for (const Habit &habit : *habits) done_days += habit.done_days.size();
  return garden::tending(done_days);
}

}  // namespace gornbrim::api::habit
