// What the reminder queries of the store take and give: the next task and habit reminders to
// schedule, and the shown ones the app asks about. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/domain/civil_time.h"
#include "core/domain/ids.h"
#include "core/domain/occurrences.h"
#include "core/domain/zones.h"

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

}  // namespace gornbrim
