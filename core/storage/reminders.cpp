// The reminder queries behind the app's notifications: which records are asked, with which
// zone and settings, and how the answers are filtered, ordered and cut. Reads only; each step
// takes its own pooled connection.
#include "core/storage/reminders.h"

#include <algorithm>
#include <unordered_map>

#include "core/storage/habit_store.h"
#include "core/storage/internal/rows.h"
#include "core/storage/settings_store.h"
#include "core/storage/store.h"
#include "core/storage/tasks.h"

namespace gornbrim::store {
namespace {

using Code = StoreError::Code;

// Open, dated live tasks of live lists whose projection says they have reminders.
constexpr std::string_view reminding_tasks =
    "SELECT r.data FROM tasks t JOIN records r ON r.record_id = t.id JOIN lists l ON l.id = t.list_id WHERE "
    "t.deleted = 0 AND l.deleted = 0 AND t.due_date IS NOT NULL AND t.completed_at IS NULL AND t.has_reminders = 1";

// How many local days ahead habit reminders are listed, today included.
constexpr int habit_days_ahead = 14;

template <typename T>
void keep_first(std::vector<T> &items, std::size_t limit) {
  if (items.size() > limit) items.erase(items.begin() + static_cast<std::ptrdiff_t>(limit), items.end());
}

// The first live habit of each id.
std::unordered_map<RecordId, const Habit *> by_id(const std::vector<Habit> &habits) {
  std::unordered_map<RecordId, const Habit *> out;
  for (const Habit &habit : habits) out.try_emplace(habit.id, &habit);
  return out;
}

// A list that is gone or cannot be read takes its reminders with it; a failing database says
// nothing about the list, so it fails the call.
bool list_is_gone(Code code) { return code == Code::Missing || code == Code::Unreadable || code == Code::BadEncoding; }

}  // namespace

std::expected<std::vector<Task>, StoreError> tasks_with_reminders(const Store &store) {
  auto tasks = query_tasks(store, reminding_tasks, {});
  if (!tasks) return tasks;
  // Rows written before the projection knew reminders count as having them.
  std::erase_if(*tasks, [](const Task &task) { return task.reminders.empty(); });
  return tasks;
}

std::expected<std::vector<UpcomingReminder>, StoreError> upcoming_reminders(const Store &store, Instant now,
                                                                            std::size_t limit) {
  const zones::Zone &zone = store.device_timezone();
  auto current = settings(store);
  if (!current) return std::unexpected(current.error());
  auto tasks = tasks_with_reminders(store);
  if (!tasks) return std::unexpected(tasks.error());
  std::vector<UpcomingReminder> out;
  for (const Task &task : *tasks) {
    auto reminders = recurrence::reminders(task, now, current->default_reminder_minutes, zone);
    if (!reminders) continue;
    for (const Reminder &reminder : *reminders) out.push_back({task.id, task.title, reminder});
  }
  std::ranges::stable_sort(
      out, [](const UpcomingReminder &a, const UpcomingReminder &b) { return a.reminder.at < b.reminder.at; });
  keep_first(out, limit);
  return out;
}

std::expected<std::vector<bool>, StoreError> stale_reminders(const Store &store, std::span<const ShownReminder> shown) {
  const zones::Zone &zone = store.device_timezone();
  auto current = settings(store);
  if (!current) return std::unexpected(current.error());
  std::vector<bool> out;
  out.reserve(shown.size());
  for (const ShownReminder &entry : shown) {
    auto found = task(store, entry.task_id);
    if (!found && found.error().code == Code::Missing) {
      out.push_back(true);
      continue;
    }
    if (!found) return std::unexpected(found.error());
    auto owner = list(store, found->list_id);
    if (!owner && !list_is_gone(owner.error().code)) return std::unexpected(owner.error());
    if (!owner || owner->deleted) {
      out.push_back(true);
      continue;
    }
    auto standing =
        recurrence::is_current_reminder(*found, entry.at, entry.occurrence, current->default_reminder_minutes, zone);
    out.push_back(!standing || !*standing);
  }
  return out;
}

std::expected<std::vector<UpcomingHabitReminder>, StoreError> upcoming_habit_reminders(
    const Store &store, std::span<const HabitReminderTime> times, Instant now, std::size_t limit) {
  const zones::Zone &zone = store.device_timezone();
  Date today = zones::to_local(zone, now).date;
  auto live = habits(store);
  if (!live) return std::unexpected(live.error());
  auto habit_of = by_id(*live);
  std::vector<UpcomingHabitReminder> out;
  for (const HabitReminderTime &time : times) {
    auto found = habit_of.find(time.habit_id);
    if (found == habit_of.end() || time.minute > last_minute_of_day) continue;
    const Habit &habit = *found->second;
    for (int offset = 0; offset < habit_days_ahead; ++offset) {
      auto day = add_days(today, offset);
      if (!day || !habit::wants_reminder(habit, *day)) continue;
      // A minute in a gap of the clock (spring forward) still reminds, at the instant the zone
      // module reads it as.
      auto at = recurrence::local_to_utc(LocalDateTime{*day, std::chrono::minutes{time.minute}}, zone);
      if (!at || *at <= now) continue;
      out.push_back({habit.id, habit.name, *day, *at});
    }
  }
  std::ranges::stable_sort(out,
                           [](const UpcomingHabitReminder &a, const UpcomingHabitReminder &b) { return a.at < b.at; });
  keep_first(out, limit);
  return out;
}

std::expected<std::vector<bool>, StoreError> stale_habit_reminders(const Store &store,
                                                                   std::span<const ShownHabitReminder> shown) {
  auto live = habits(store);
  if (!live) return std::unexpected(live.error());
  auto habit_of = by_id(*live);
  std::vector<bool> out;
  out.reserve(shown.size());
  for (const ShownHabitReminder &entry : shown) {
    auto found = habit_of.find(entry.habit_id);
    out.push_back(found == habit_of.end() || !habit::wants_reminder(*found->second, entry.day));
  }
  return out;
}

}  // namespace gornbrim::store
