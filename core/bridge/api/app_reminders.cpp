// Module app: what the notification scheduler asks. The task and habit reminders ahead, each
// with its notification number; which shown notifications no longer stand; and "done" pressed
// on a task or habit notification. The core keeps no notification state: the interface sends
// its habit times and shown notifications with each call.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bridge_core/api.h"
#include "core/bridge/api/clock.h"
#include "core/bridge/api/lists.h"
#include "core/bridge/api/notification_number.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/task_records.h"
#include "core/domain/habit.h"
#include "core/storage/completion.h"
#include "core/storage/habit_store.h"
#include "core/storage/reminders.h"

namespace gornbrim::api {

// A 32-bit FNV-1a hash over the id's bytes followed by the instant's eight bytes. It depends on
// nothing else, so the same target and instant get the same number on every call and nothing has
// to be stored. Changing the byte order, the constants or the mask changes the number of every
// notification.
std::int32_t notification_number(const RecordId &id, std::int64_t at_ms) {
  constexpr std::uint32_t offset_basis = 0x811C9DC5;
  constexpr std::uint32_t prime = 0x01000193;
  std::uint32_t hash = offset_basis;
  auto mix = [&](std::uint8_t byte) {
    // The xor must come before the multiplication: that order is what makes this FNV-1a, and
    // swapping the two lines yields different numbers. The multiplication wraps modulo 2^32, which
    // unsigned arithmetic allows.
    hash ^= byte;
    hash *= prime;
  };
  for (std::uint8_t byte : id.bytes()) mix(byte);
  const auto instant = static_cast<std::uint64_t>(at_ms);
  // Feeds the most significant byte first, whatever the machine's own byte order. An instant of
  // 1000 is 0x3E8, so six zero bytes go in, then 0x03 and 0xE8.
  for (int shift = 56; shift >= 0; shift -= 8) mix(static_cast<std::uint8_t>(instant >> shift));
  // Clears the top bit so that the signed result is never negative: a hash of 0x811C9DC5 would
  // become 0x011C9DC5.
  return static_cast<std::int32_t>(hash & 0x7FFF'FFFF);
}

namespace app {
namespace {

using bridge::FfiError;

// The number is taken from the reminder's own instant, not the task's due time, so two reminders
// of one task are hashed from different input. The occurrence date stays empty when the reminder
// belongs to no occurrence.
bridge::ReminderDto task_reminder(const UpcomingReminder &r) {
  const std::int64_t at = to_unix_ms(r.reminder.at);
  return {
      .id = notification_number(r.task_id, at),
      .targetId = r.task_id.fmt(),
      .title = r.title,
      .at = at,
      .habit = false,
      .occurrenceDate = r.reminder.occurrence ? std::optional(format_date(*r.reminder.occurrence)) : std::nullopt,
  };
}

// Unlike a task reminder, this one has a day in every case. That day is what the interface needs
// for complete_habit_reminded and stale_habit_notifications.
bridge::ReminderDto habit_reminder(const UpcomingHabitReminder &r) {
  const std::int64_t at = to_unix_ms(r.at);
  return {
      .id = notification_number(r.habit_id, at),
      .targetId = r.habit_id.fmt(),
      .title = r.name,
      .at = at,
      .habit = true,
      .occurrenceDate = format_date(r.day),
  };
}

}  // namespace

// The store is fetched before now_ms is converted, so a closed store is reported ahead of a time
// out of range. The limit is applied by the store's query, not here.
std::expected<std::vector<bridge::ReminderDto>, FfiError> upcoming_reminders(std::int64_t now_ms, std::uint32_t limit) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto now = instant_of_ms(now_ms);
  if (!now) return std::unexpected(now.error());
  auto found = store::upcoming_reminders(**held, *now, limit);
  if (!found) return failed<std::vector<bridge::ReminderDto>>(found.error());
  std::vector<bridge::ReminderDto> out;
  out.reserve(found->size());
  for (const UpcomingReminder &r : *found) out.push_back(task_reminder(r));
  return out;
}

// Takes the task reminders from upcoming_reminders, appends the habit reminders, then sorts and
// cuts the whole. Errors from the task half, a closed store among them, are returned before any
// habit is looked up.
std::expected<std::vector<bridge::ReminderDto>, FfiError> upcoming_reminders_with_habits(
    std::int64_t now_ms, std::uint32_t limit, std::vector<bridge::HabitReminderTimeDto> habit_times) {
  // A time whose habit id does not read names no habit, as one of a deleted habit does.
  std::vector<HabitReminderTime> times;
  for (const bridge::HabitReminderTimeDto &time : habit_times) {
    // Uses from_str rather than parse_id, whose error would fail the whole call for a single
    // unreadable entry. The minute is passed on unchecked.
    if (auto id = RecordId::from_str(time.habitId)) times.push_back({.habit_id = *id, .minute = time.minuteOfDay});
  }
  auto out = upcoming_reminders(now_ms, limit);
  if (!out) return out;
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto now = instant_of_ms(now_ms);
  if (!now) return std::unexpected(now.error());
  // Both queries get the full limit, because either kind alone may fill the result. With a limit
  // of 2, up to four reminders are gathered and the earliest two survive the sort and the cut.
  auto habits = store::upcoming_habit_reminders(**held, times, *now, limit);
  if (!habits) return failed<std::vector<bridge::ReminderDto>>(habits.error());
  for (const UpcomingHabitReminder &r : *habits) out->push_back(habit_reminder(r));
  // Task reminders first at an equal instant.
  std::ranges::stable_sort(*out,
                           [](const bridge::ReminderDto &a, const bridge::ReminderDto &b) { return a.at < b.at; });
  // The size test matters: resize on a shorter vector would pad it with empty reminders.
  if (out->size() > limit) out->resize(limit);
  return out;
}

// Every item is converted before the store is fetched, and one bad item fails the whole call.
// Within an item the order is id, instant, then date.
std::expected<std::vector<bool>, FfiError> stale_notifications(std::vector<bridge::ShownNotificationDto> shown) {
  std::vector<ShownReminder> reminders;
  reminders.reserve(shown.size());
  for (const bridge::ShownNotificationDto &item : shown) {
    auto id = parse_id(item.targetId);
    if (!id) return std::unexpected(id.error());
    auto at = instant_of_ms(item.at);
    if (!at) return std::unexpected(at.error());
    auto occurrence = optional_date(item.occurrenceDate);
    if (!occurrence) return std::unexpected(occurrence.error());
    reminders.push_back({.at = *at, .task_id = *id, .occurrence = *occurrence});
  }
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto stale = store::stale_reminders(**held, reminders);
  if (!stale) return failed<std::vector<bool>>(stale.error());
  return std::move(*stale);
}

std::expected<std::vector<bool>, FfiError> stale_habit_notifications(std::vector<std::string> habit_ids,
                                                                     std::vector<std::string> days) {
  // Ids and days are paired by index, and the surplus of the longer list is ignored: three ids
  // with two days give two answers, and the third id is not even parsed.
  const std::size_t pairs = std::min(habit_ids.size(), days.size());
  std::vector<ShownHabitReminder> shown;
  shown.reserve(pairs);
  for (std::size_t i = 0; i < pairs; ++i) {
    auto id = parse_id(habit_ids[i]);
    if (!id) return std::unexpected(id.error());
    auto day = parse_date_text(days[i]);
    if (!day) return std::unexpected(day.error());
    shown.push_back({.habit_id = *id, .day = *day});
  }
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto stale = store::stale_habit_reminders(**held, shown);
  if (!stale) return failed<std::vector<bool>>(stale.error());
  return std::move(*stale);
}

// The instant is checked first, ahead of the store, then come the store, the id and the day. An
// absent instant is passed on as absent, which leaves the store to choose the completion time.
std::expected<void, FfiError> complete_reminded(std::string task_id, std::optional<std::string> occurrence,
                                                std::optional<std::int64_t> at_ms) {
  if (at_ms) {
    if (auto valid = check_date_of_ms(*at_ms); !valid) return valid;
  }
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto id = parse_id(task_id);
  if (!id) return std::unexpected(id.error());
  auto day = optional_date(occurrence);
  if (!day) return std::unexpected(day.error());
  auto completed = store::complete_occurrence_at(**held, *id, *day, at_ms);
  if (!completed) return failed<void>(completed.error());
  return {};
}

// The order of checks is day, store, id. The instant has no range check, unlike the one for a
// task, and is clamped instead.
std::expected<void, FfiError> complete_habit_reminded(std::string habit_id, std::string day_text, std::int64_t at_ms) {
  auto day = parse_date_text(day_text);
  if (!day) return std::unexpected(day.error());
  const std::string field = gornbrim::habit::done_field(*day);
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto id = parse_id(habit_id);
  if (!id) return std::unexpected(id.error());
  // A negative instant counts as 0. Cast directly, -5 would become a number near 2^64 and outrank
  // every later change to the day.
  auto marked =
      store::mark_habit_day_at(**held, *id, field, static_cast<std::uint64_t>(std::max<std::int64_t>(at_ms, 0)));
  // Two levels of failure: the outer one is an error from the store, while a false value inside
  // means that the store worked but the mark did not take effect.
  if (!marked) return failed<void>(marked.error());
  // The day was taken back after this mark was made, and that later change stands. Reported as
  // notFound: the interface's action queue drops such an entry instead of retrying it forever.
  if (!*marked)
    return std::unexpected(FfiError::of(bridge::ErrorCode::notFound, "the day was changed after this mark"));
  return {};
}

}  // namespace app
}  // namespace gornbrim::api
