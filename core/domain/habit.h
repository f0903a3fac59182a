// The habit view of a record of kind Habit: something the user means to do on some days of
// each week. Each done day is a field of its own ("done/2026-12-15" set to true), so marks made
// on two devices merge day by day; clearing a day sets its field to false. Plain value, with
// the day rules reminders and marking follow. Pure computation; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/random.h"
#include "core/domain/civil_time.h"
#include "core/domain/errors.h"
#include "core/domain/ids.h"
#include "core/domain/record.h"

namespace gornbrim {

struct Habit {
  RecordId id{};
  std::string name{};
  std::uint8_t weekly_goal = 1;  // days a week; valid 1 to 7
  bool deleted = false;
  std::set<Date> done_days{};

  // A new habit with a fresh random id, no done days.
  static std::expected<Habit, crypto::RandomError> create(std::string name, std::uint8_t weekly_goal);

  // Does not validate. A goal outside 0 to 255 reads as 1; a day field counts only when its
  // name reads as a date and it holds true.
  static std::expected<Habit, DecodeError> from_record(const Record &record);

  // "name", "weekly_goal", "deleted" and one true field per done day, all with `stamp`.
  Record to_record(Hlc stamp) const;
  // As to_record, but a day's field carries a stamp no later than that day's 00:00 UTC (and
  // not before the epoch), so a restored mark never wins over a later change of that day made
  // elsewhere.
  Record to_restored_record(Hlc stamp) const;

  // Name one line of at most 100 characters, then the goal.
  std::expected<void, ValidationError> validate() const;

  // Done days in that ISO week.
  std::uint32_t done_in(IsoWeek week) const;

  bool operator==(const Habit &) const = default;
};

namespace habit {

inline constexpr std::string_view done_prefix = "done/";

// "done/" and the date, as the record names the field of that day.
std::string done_field(Date day);
// The day a field name stands for, when it reads as a day field.
std::optional<Date> field_day(std::string_view name);

struct DayStamp {
  Date day;
  Hlc stamp;
  bool operator==(const DayStamp &) const = default;
};
// The done days of a habit record with the stamps of their fields, by date. Two names that read
// as the same date keep the one that sorts last.
std::vector<DayStamp> day_stamps(const Record &record);

// Not deleted, not done that day, and that day's ISO week still short of the goal.
bool wants_reminder(const Habit &habit, Date day);
// Today and the seven days before it may be marked.
bool can_mark(Date day, Date today);
// A mark for one of the seven days before today.
bool was_backfilled(Date day, Date today);

}  // namespace habit
}  // namespace gornbrim
