// The store's habits and focus sessions. Thread-safe as the store is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/focus.h"
#include "core/domain/habit.h"
#include "core/domain/ids.h"
#include "core/storage/store_error.h"

namespace gornbrim {
class Store;
}  // namespace gornbrim

namespace gornbrim::store {

// Habits and focus sessions. Each write is one write; views are validated before it starts
// (Invalid), and ids of no record of the kind are Missing. A done day's field name must be
// as `habit::done_field` gives it (Invalid otherwise); whether a day may still be marked is
// the caller's test.
//
// Merged into the stored habit, if any: done days the view lacks survive.
std::expected<void, StoreError> save_habit(Store &store, const Habit &habit);
// Sets exactly the name and the goal, both re-stamped even when unchanged.
std::expected<void, StoreError> edit_habit(Store &store, const RecordId &id, std::string name,
                                           std::uint8_t weekly_goal);
std::expected<void, StoreError> delete_habit(Store &store, const RecordId &id);
// False is stored as a false field, never removed, so it wins over an older true elsewhere.
std::expected<void, StoreError> set_habit_day(Store &store, const RecordId &id, std::string_view done_field, bool done);
// Marks the day done as of `at_ms` (no later than now): nothing is written when the field's
// stamp is not older than that, though the write still commits. True when the day stands
// done afterwards; false when a newer change that took the mark back stands instead.
std::expected<bool, StoreError> mark_habit_day_at(Store &store, const RecordId &id, std::string_view done_field,
                                                  std::uint64_t at_ms);
// The live habits by lowercase name (bytewise), ties in row order.
std::expected<std::vector<Habit>, StoreError> habits(const Store &store);
struct HabitDays {
  RecordId habit_id;
  std::vector<habit::DayStamp> days;
  bool operator==(const HabitDays &) const = default;
};
// The live habits' done days with their fields' stamps, habits in row order.
std::expected<std::vector<HabitDays>, StoreError> habit_day_stamps(const Store &store);
// Stored as built: a session is saved once, under a new id.
std::expected<void, StoreError> save_focus(Store &store, const FocusSession &session);
// The live sessions, newest day first, then by id.
std::expected<std::vector<FocusSession>, StoreError> focus_sessions(const Store &store);

// What focus_sessions and habit_day_stamps give, from one pass over the records instead of
// two (each pass reads every record, the tasks' too). A row that does not read fails the call
// as those two reads, made in that order, would.
struct SessionsAndHabitDays {
  std::vector<FocusSession> sessions;
  std::vector<HabitDays> habits;
};
std::expected<SessionsAndHabitDays, StoreError> focus_sessions_and_habit_days(const Store &store);

}  // namespace gornbrim::store
