// The reminder queries of the store, and what they take and give: the next task and habit
// reminders to schedule, and the shown ones the app asks about. Thread-safe as the store is.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/domain/ids.h"
#include "core/domain/occurrences.h"
#include "core/domain/task.h"
#include "core/domain/zones.h"
#include "core/storage/store_error.h"

namespace gornbrim {

// One task reminder to schedule; the title is copied when it is listed.
struct UpcomingReminder {
  RecordId task_id;
  std::string title;
  Reminder reminder;
  bool operator==(const UpcomingReminder &) const = default;
};

// One habit reminder: the device's local date it is for, and when it fires.
struct UpcomingHabitReminder {
  RecordId habit_id;
  std::string name;
  Date day;
  Instant at;
  bool operator==(const UpcomingHabitReminder &) const = default;
};

// A task reminder the app has shown, as the `Reminder` it came from.
struct ShownReminder {
  Instant at;
  RecordId task_id;
  std::optional<Date> occurrence;
};

// When a habit reminds: a minute of the device's local day (0 is midnight, 1439 is 23:59). The
// app keeps these; the store holds no habit reminder time.
struct HabitReminderTime {
  RecordId habit_id;
  std::uint16_t minute = 0;
};

struct ShownHabitReminder {
  RecordId habit_id;
  Date day;
};

class Store;

namespace store {

// Reminder queries for the app's notifications, in the device zone with the settings'
// all-day reminder time. Each step is its own read; nothing is written. A task whose
// reminders cannot be computed is left out, and makes its shown reminders stale.
//
// The reminders of open, dated live tasks of live lists from `now` over 14 days, by time
// (ties in row order), at most `limit`.
std::expected<std::vector<UpcomingReminder>, StoreError> upcoming_reminders(const Store &store, Instant now,
                                                                            std::size_t limit);
// Those tasks themselves, in row order.
std::expected<std::vector<Task>, StoreError> tasks_with_reminders(const Store &store);
// One flag per entry, true when it no longer stands: its task is gone, its list is gone,
// unreadable or deleted, or the task no longer reminds then. A task that cannot be read, or
// any database failure, fails the call.
std::expected<std::vector<bool>, StoreError> stale_reminders(const Store &store, std::span<const ShownReminder> shown);
// For each time of a live habit (a minute up to 1439), today and the 13 following local days
// on which the habit still wants a reminder, when later than `now`; by time, at most `limit`.
std::expected<std::vector<UpcomingHabitReminder>, StoreError> upcoming_habit_reminders(
    const Store &store, std::span<const HabitReminderTime> times, Instant now, std::size_t limit);
// True for a habit that is gone, or that no longer wants a reminder that day.
std::expected<std::vector<bool>, StoreError> stale_habit_reminders(const Store &store,
                                                                   std::span<const ShownHabitReminder> shown);

}  // namespace store
}  // namespace gornbrim
