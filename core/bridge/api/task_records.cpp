/*
 * Turns stored tasks into the records the bridge sends out, and reads dates, times and dues coming
 * the other way. tasks_to_dto gathers subtask counts list by list and hands each task to
 * task_to_dto, which finds the next occurrence first because the next date, the due instant and a
 * repeating task's deadline depend on it. Malformed input is answered with an invalid error, while
 * an occurrence that cannot be computed is left out of the record.
 */
#include "core/bridge/api/task_records.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "core/bridge/api/store_handle.h"
#include "core/domain/occurrences.h"
#include "core/domain/recurrence.h"
#include "core/storage/tasks.h"

namespace gornbrim::api {
namespace {

using bridge::ErrorCode;
using bridge::FfiError;

// A repeating task's next open occurrence is looked for in growing windows from the day before
// its progress date; most tasks repeat within the first. Beyond the last, none is shown.
constexpr std::array<std::chrono::days, 3> search_windows = {std::chrono::days{15}, std::chrono::days{400},
                                                             std::chrono::days{1098}};

// Searches from begin but measures the length from `from`, so an earlier begin does not shorten
// the reach. A failed shift, a failed expansion and an empty result all give nullopt, and the
// caller goes on to a longer window.
std::optional<Occurrence> first_in(const Task &task, Instant begin, Instant from, std::chrono::days length,
                                   const zones::Zone &device_zone) {
  auto to = shifted(from, length);
  if (!to) return std::nullopt;
  auto found = recurrence::occurrences(task, begin, *to, device_zone);
  if (!found || found->empty()) return std::nullopt;
  return found->front();
}

std::optional<Occurrence> next_occurrence(const Task &task, const zones::Zone &device_zone) {
  if (!task.due || task.deleted) return std::nullopt;
  // Done or not, a one-off task's occurrence is its due, however far ahead.
  if (!task.rrule) {
    auto single = recurrence::single_occurrence(*task.due);
    if (!single) return std::nullopt;
    return *single;
  }
  // Starting at the progress date avoids walking from the first due: a task due 1 March and
  // completed until 10 March is searched from about 9 March.
  Date start = task.completed_until ? *task.completed_until : due_date(*task.due);
  auto midnight = zones::to_utc(device_zone, LocalDateTime{.date = start, .time = {}});
  if (!midnight) return std::nullopt;
  auto from = shifted(*midnight, -std::chrono::seconds{86'400});
  if (!from) return std::nullopt;
  // On a device west of UTC, a timed occurrence of that date in a zone far east (up to 14
  // hours ahead) can fall more than a day before the device's midnight. Occurrences dated
  // before the start are dropped anyway, so beginning at the UTC day before as well only
  // brings those back.
  Instant begin = *from;
  auto utc_midnight = zones::to_utc(zones::utc(), LocalDateTime{.date = start, .time = {}});
  if (utc_midnight) {
    // With a start of 10 March on a device at UTC-5, from is 9 March 05:00 UTC and utc_from is 9
    // March 00:00, so begin moves back five hours. At UTC+2, from is already 8 March 22:00 and
    // begin stays there.
    if (auto utc_from = shifted(*utc_midnight, -std::chrono::seconds{86'400})) begin = std::min(begin, *utc_from);
  }
  // The windows share one begin, so a longer one repeats the shorter search and goes on. An
  // occurrence 300 days off is missed within 15 days and found within 400.
  for (std::chrono::days length : search_windows) {
    if (auto found = first_in(task, begin, *from, length, device_zone)) return found;
  }
  return std::nullopt;
}

}  // namespace

// Takes the task by value because it moves the title, notes and reminders out of it; next is
// computed before that, from the whole task.
bridge::TaskDto task_to_dto(Task task, const std::optional<store::SubtaskCount> &counts,
                            const zones::Zone &device_zone) {
  std::optional<Occurrence> next = next_occurrence(task, device_zone);
  std::optional<Date> deadline = task.deadline;
  // A repeating task's deadline follows the occurrence shown, so it is absent when no occurrence
  // was found.
  if (task.rrule) deadline = next ? task.deadline_for(occurrence_date(*next)) : std::nullopt;
  const bool all_day = task.due && std::holds_alternative<Date>(*task.due);
  auto date_text = [](const std::optional<Date> &date) -> std::optional<std::string> {
    if (!date) return std::nullopt;
    return format_date(*date);
  };

  // Initialisers run in this order, and done still reads task.rrule after the rrule field is set,
  // so the rule is copied, not moved. A task with a rule is not reported done, even with
  // completed_at set.
  bridge::TaskDto dto{
      .id = task.id.fmt(),
      .listId = task.list_id.fmt(),
      .parentId = task.parent_id ? std::optional(task.parent_id->fmt()) : std::nullopt,
      .title = std::move(task.title),
      .notes = std::move(task.notes),
      .starred = task.starred,
      .priority = task.priority,
      .due = task.due ? std::optional(due_to_dto(*task.due)) : std::nullopt,
      .reminders = std::move(task.reminders),
      .rrule = task.rrule,
      .done = task.completed_at.has_value() && !task.rrule,
      .completedAt = task.completed_at,
      .completedUntil = date_text(task.completed_until),
      .nextDate = next ? std::optional(format_date(occurrence_date(*next))) : std::nullopt,
      .dueAt = std::nullopt,
      .subtaskCount = counts ? counts->total : 0,
      .subtasksDone = counts ? counts->completed : 0,
      .lanternOn = date_text(task.lantern_on),
      .milestone = task.milestone,
      .estimateMin = task.estimate_min,
      .deadline = date_text(deadline),
      .evening = task.evening && all_day,
  };
  if (next) {
    if (const auto *timed = std::get_if<TimedOccurrence>(&*next)) dto.dueAt = to_unix_ms(timed->at);
  }
  return dto;
}

std::expected<std::vector<bridge::TaskDto>, FfiError> tasks_to_dto(const Store &store, std::span<const Task> tasks) {
  std::unordered_map<RecordId, store::SubtaskCount> counts;
  std::unordered_set<RecordId> lists;
  for (const Task &task : tasks) {
    // Counts come a whole list at a time, so fifty tasks from two lists cost two reads. One failed
    // read fails the whole call.
    if (!lists.insert(task.list_id).second) continue;
    auto read = store::subtask_counts(store, task.list_id);
    if (!read) return std::unexpected(ffi_error(read.error()));
    for (const store::SubtaskCount &c : *read) counts.emplace(c.parent_id, c);
  }
  const zones::Zone &zone = store.device_timezone();
  std::vector<bridge::TaskDto> out;
  out.reserve(tasks.size());
  for (const Task &task : tasks) {
    auto found = counts.find(task.id);
    out.push_back(task_to_dto(task, found == counts.end() ? std::nullopt : std::optional(found->second), zone));
  }
  return out;
}

bridge::DueDto due_to_dto(const Due &due) {
  if (const Date *date = std::get_if<Date>(&due)) return {.date = format_date(*date), .time = {}, .zone = {}};
  const DueDateTime &timed = std::get<DueDateTime>(due);
  return {.date = format_date(timed.local.date), .time = format_hour_minute(timed.local.time), .zone = timed.tz};
}

std::expected<Due, FfiError> due_from_dto(const bridge::DueDto &dto) {
  auto date = parse_date_text(dto.date);
  if (!date) return std::unexpected(date.error());
  // Without a time the due is all-day, and a zone sent along with it is ignored.
  if (!dto.time) return Due{*date};
  if (!dto.zone) return std::unexpected(invalid("a timed due needs a timezone"));
  auto time = parse_hour_minute(*dto.time);
  if (!time) return std::unexpected(invalid("malformed time"));
  if (!zones::is_known(*dto.zone)) return std::unexpected(invalid("unknown timezone"));
  return Due{DueDateTime{.local = {.date = *date, .time = *time}, .tz = *dto.zone}};
}

std::expected<Date, FfiError> parse_date_text(std::string_view text) {
  auto date = parse_date(text);
  if (!date) return std::unexpected(invalid("malformed date"));
  return *date;
}

// An absent text is a success holding no date, while a malformed one is an error, so callers can
// tell the two apart.
std::expected<std::optional<Date>, FfiError> optional_date(const std::optional<std::string> &text) {
  if (!text) return std::optional<Date>{};
  auto date = parse_date_text(*text);
  if (!date) return std::unexpected(date.error());
  return std::optional(*date);
}

std::optional<std::chrono::seconds> parse_hour_minute(std::string_view text) {
  auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  // The length is tested first, so the indexed reads stay inside the text. 09:30 gives 34,200
  // seconds; 9:30 fails on length and 24:00 on the hour limit below.
  if (text.size() != 5 || text[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4)) return std::nullopt;
  int hours = (text[0] - '0') * 10 + (text[1] - '0');
  int minutes = (text[3] - '0') * 10 + (text[4] - '0');
  if (hours > 23 || minutes > 59) return std::nullopt;
  return std::chrono::hours{hours} + std::chrono::minutes{minutes};
}

// Drops seconds instead of rounding, so 09:30:59 becomes 09:30. Expects less than 24 hours: a full
// day would print as 24:00, which parse_hour_minute refuses.
std::string format_hour_minute(std::chrono::nanoseconds time_of_day) {
  auto minutes = std::chrono::duration_cast<std::chrono::minutes>(time_of_day).count();
  return fmt::format("{:02}:{:02}", minutes / 60, minutes % 60);
}

// The time is left at zero, so the result is 00:00 of that date on the zone's own clock, not in
// UTC.
std::expected<Instant, FfiError> day_start(Date date, const zones::Zone &zone) {
  auto instant = zones::to_utc(zone, LocalDateTime{.date = date, .time = {}});
  if (!instant) return std::unexpected(invalid("date out of range"));
  return *instant;
}

}  // namespace gornbrim::api
