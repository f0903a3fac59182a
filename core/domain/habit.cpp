/*
 * Turns a generic record into a typed habit and back, and answers the day questions behind marking
 * and reminders. Reading collects the done days by scanning the "done/" names; writing puts out
 * the same fields, so reading them back gives an equal habit. The scan for day stamps uses the
 * same name and value tests as the reading one, and the two must stay in step to find the same
 * days.
 */
#include "core/domain/habit.h"

#include <algorithm>
#include <map>
#include <optional>

namespace gornbrim {
namespace {

constexpr std::int64_t ms_per_day = 86'400'000;

// A value of another type counts as false, so it drops one day instead of failing the whole
// record.
bool holds_true(const Stamped &field) {
  const bool *value = std::get_if<bool>(&field.value);
  return value && *value;
}

long long days_between(Date from, Date to) { return day_number(to) - day_number(from); }

}  // namespace

std::expected<Habit, crypto::RandomError> Habit::create(std::string name, std::uint8_t weekly_goal) {
  auto id = RecordId::new_random();
  if (!id) return std::unexpected(id.error());
  return Habit{.id = *id, .name = std::move(name), .weekly_goal = weekly_goal};
}

std::expected<Habit, DecodeError> Habit::from_record(const Record &record) {
  if (record.kind != RecordKind::Habit) return std::unexpected(DecodeError::wrong_kind(RecordKind::Habit, record.kind));
  auto name = record.get_text("name");
  if (!name) return std::unexpected(name.error());
  auto goal = record.get_int("weekly_goal");
  if (!goal) return std::unexpected(goal.error());
  auto deleted = record.get_bool("deleted");
  if (!deleted) return std::unexpected(deleted.error());
  Habit habit{.id = record.id, .name = name->value_or(""), .deleted = deleted->value_or(false)};
  // The range test must come before the cast, or 256 would wrap to 0. Goals of 0 or 8 to 255 are
  // kept as read, for validate() to refuse.
  if (*goal && **goal >= 0 && **goal <= 255) habit.weekly_goal = static_cast<std::uint8_t>(**goal);
  for (auto field = record.fields.lower_bound(habit::done_prefix);
       field != record.fields.end() && field->first.starts_with(habit::done_prefix); ++field) {
    auto day = habit::field_day(field->first);
    if (day && holds_true(field->second)) habit.done_days.insert(*day);
  }
  return habit;
}

Record Habit::to_record(Hlc stamp) const {
  Record r{.id = id, .kind = RecordKind::Habit, .fields = {}};
  r.set("name", name, stamp);
  r.set("weekly_goal", std::int64_t{weekly_goal}, stamp);
  r.set("deleted", deleted, stamp);
  for (const Date &day : done_days) r.set(habit::done_field(day), true, stamp);
  return r;
}

Record Habit::to_restored_record(Hlc stamp) const {
  Record r = to_record(stamp);
  for (const Date &day : done_days) {
    std::int64_t midnight = day_number(day) * ms_per_day;
    // Negative values are caught before the cast, which would make them huge and let min() pick
    // stamp.ms. Day number 1 gives 86,400,000 ms, or stamp.ms if that is smaller.
    std::uint64_t ms = midnight < 0 ? 0 : std::min(static_cast<std::uint64_t>(midnight), stamp.ms);
    r.set(habit::done_field(day), true, Hlc{.ms = ms, .counter = 0, .node = stamp.node});
  }
  return r;
}

std::expected<void, ValidationError> Habit::validate() const {
  if (auto ok = text::single_line("name", name, 100); !ok) return ok;
  if (weekly_goal < 1 || weekly_goal > 7) {
    return std::unexpected(ValidationError{ValidationError::Code::OutOfRange, "weekly_goal"});
  }
  return {};
}

std::uint32_t Habit::done_in(IsoWeek week) const {
  return static_cast<std::uint32_t>(std::ranges::count_if(done_days, [&](Date day) { return iso_week(day) == week; }));
}

namespace habit {

std::string done_field(Date day) { return std::string(done_prefix) + format_date(day); }

std::optional<Date> field_day(std::string_view name) {
  if (!name.starts_with(done_prefix)) return std::nullopt;
  return parse_date(name.substr(done_prefix.size()));
}

std::vector<DayStamp> day_stamps(const Record &record) {
  // Field names come in byte order, so a later name for the same date replaces an earlier one.
  std::map<Date, Hlc> days;
  for (auto field = record.fields.lower_bound(done_prefix);
       field != record.fields.end() && field->first.starts_with(done_prefix); ++field) {
    auto day = field_day(field->first);
    // A name holding false is skipped, so it does not remove a day that another name for the same
    // date marked.
    if (day && holds_true(field->second)) days.insert_or_assign(*day, field->second.hlc);
  }
  std::vector<DayStamp> out;
  out.reserve(days.size());
  for (const auto &[day, stamp] : days) out.push_back({day, stamp});
  return out;
}

bool wants_reminder(const Habit &habit, Date day) {
  if (habit.deleted || habit.done_days.contains(day)) return false;
  // A goal of 0 never asks for a reminder, as no count is below it.
  return habit.done_in(iso_week(day)) < habit.weekly_goal;
}

bool can_mark(Date day, Date today) {
  long long d = days_between(day, today);
  // A day after today gives a negative difference and is refused; the 10th can still be marked on
  // the 17th (7), but not on the 18th (8).
  return d >= 0 && d <= 7;
}

bool was_backfilled(Date day, Date today) {
  long long d = days_between(day, today);
  return d >= 1 && d <= 7;
}

}  // namespace habit
}  // namespace gornbrim
