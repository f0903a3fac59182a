// Module app: the dated views. Calendar occurrences of a range of days, the upcoming view (seven
// days, then whole months, with the deadlines that fall in each) and the overdue tasks.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "bridge_core/api.h"
#include "core/bridge/api/dated.h"
#include "core/bridge/api/lists.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/task_records.h"
#include "core/domain/occurrences.h"
#include "core/domain/recurrence.h"
#include "core/domain/upcoming.h"
#include "core/storage/export_import.h"
#include "core/storage/tasks.h"

namespace gornbrim::api {
namespace {

using bridge::ErrorCode;
using bridge::FfiError;

// One text for both places that expand a rule, occurrences_between and deadlines_between.
FfiError bad_recurrence() { return invalid("task recurrence is invalid"); }

constexpr long long longest_range_days = 400;
// Tasks whose own zone differs from the device zone can reach a range from this many days out.
constexpr long long zone_margin_days = 2;
// Overdue dues are looked for from here on.
constexpr Date oldest_overdue = std::chrono::year{1900} / std::chrono::January / 1;

// The limit is on the difference of the two dates, so one day alone counts 0 and the longest range
// covers 401 days: 2024-01-01 to 2025-02-04 is 366 + 34 = 400 and passes, one day more does not.
std::expected<void, FfiError> check_range(Date first, Date last) {
  if (last < first || day_number(last) - day_number(first) > longest_range_days) {
    return std::unexpected(invalid("date range must be 0 to 400 days"));
  }
  return {};
}

// Used to widen a store read. At the edge of the dates add_days can form, the margin is given up
// and the read goes on from the date itself.
Date moved_or_kept(Date date, long long days) { return add_days(date, days).value_or(date); }

// [day start of first, day start of the day after last) in the zone.
std::expected<std::pair<Instant, Instant>, FfiError> day_span(Date first, Date last, const zones::Zone &zone) {
  // The end is the start of the next day in the zone and not the first start plus 24 hours,
  // because a day on which the zone's offset changes is shorter or longer than that.
  auto after = add_days(last, 1);
  if (!after) return std::unexpected(invalid("date out of range"));
  auto start = day_start(first, zone);
  if (!start) return std::unexpected(start.error());
  auto end = day_start(*after, zone);
  if (!end) return std::unexpected(end.error());
  return std::pair(*start, *end);
}

// The day start of `date`, held at the end of the instants the core computes with when it lies
// beyond them: nothing occurs out there.
Instant held_day_start(std::optional<Date> date, const zones::Zone &zone) {
  // No date at all comes from adding a day to the last one that can be formed, so it stands for
  // the far end.
  if (!date) return Instant::max();
  auto start = day_start(*date, zone);
  if (start) return *start;
  // The sign of the day number picks the end: a negative one is held at the earliest instant, the
  // rest at the latest.
  return day_number(*date) < 0 ? Instant::min() : Instant::max();
}

// A timed occurrence is filed under the day the device's clock shows, an all-day one under its own
// date in whatever zone. Due 11 May 00:30 in a zone two hours ahead of the device, it is listed on
// 10 May.
Date calendar_date(const Occurrence &occurrence, const zones::Zone &device_zone) {
  if (const auto *timed = std::get_if<TimedOccurrence>(&occurrence))
    return zones::to_local(device_zone, timed->at).date;
  return std::get<Date>(occurrence);
}

bridge::OccurrenceDto occurrence_to_dto(const Task &task, const Occurrence &occurrence,
                                        const zones::Zone &device_zone) {
  const Date own = occurrence_date(occurrence);
  const auto *timed = std::get_if<TimedOccurrence>(&occurrence);
  // The two dates can differ: date is where the device's calendar shows the occurrence,
  // occurrenceDate is the one that done is judged by. A completed_until, when set, decides alone
  // and is exclusive: with 2024-05-10, the occurrence of 9 May is done and that of 10 May open.
  // Without it, completed_at marks the task done.
  return {
      .taskId = task.id.fmt(),
      .listId = task.list_id.fmt(),
      .title = task.title,
      .date = format_date(calendar_date(occurrence, device_zone)),
      .occurrenceDate = format_date(own),
      .at = timed ? std::optional(to_unix_ms(timed->at)) : std::nullopt,
      .done = task.completed_until ? own < *task.completed_until : task.completed_at.has_value(),
      .starred = task.starred,
      .priority = task.priority,
      .repeating = task.rrule.has_value(),
      .estimateMin = task.estimate_min,
  };
}

// The deadlines that fall from first to last, in visiting order.
std::expected<std::vector<bridge::DeadlineDto>, FfiError> deadlines_between(const std::vector<Task> &tasks, Date first,
                                                                            Date last, const zones::Zone &zone) {
  std::vector<bridge::DeadlineDto> out;
  auto entry = [](const Task &task, Date deadline, std::optional<Date> occurrence) {
    return bridge::DeadlineDto{
        .taskId = task.id.fmt(),
        .listId = task.list_id.fmt(),
        .title = task.title,
        .deadline = format_date(deadline),
        .occurrenceDate = occurrence ? std::optional(format_date(*occurrence)) : std::nullopt,
        .priority = task.priority,
    };
  };
  for (const Task &task : tasks) {
    if (task.deleted || !task.deadline) continue;
    if (!task.rrule) {
      // A one-off task needs no due to have its deadline listed, which is why this branch comes
      // before the check for one.
      if (*task.deadline >= first && *task.deadline <= last && !task.completed_at) {
        out.push_back(entry(task, *task.deadline, std::nullopt));
      }
      continue;
    }
    // Without a due there is no distance to the deadline to carry over to the other occurrences.
    if (!task.due) continue;
    // The occurrences whose deadline can fall in the window lie the same distance before it.
    const long long offset = day_number(*task.deadline) - day_number(due_date(*task.due));
    // The window is moved back by the offset to find the occurrences. Due 2024-01-29 with deadline
    // 2024-02-01 gives 3, so deadlines from 1 February to 30 April are sought among the
    // occurrences of 29 January to 27 April.
    auto lower = add_days(first, -offset);
    auto upper = add_days(last, -offset);
    // A bound that cannot be formed as a date leaves out this task's deadlines and lets the others
    // through.
    if (!lower || !upper) continue;
    // A deadline centuries off its due puts these beyond the instants computed with; the
    // occurrences inside them are still found.
    auto found =
        recurrence::occurrences(task, held_day_start(*lower, zone), held_day_start(add_days(*upper, 1), zone), zone);
    // A rule that cannot be expanded fails the whole answer, not just its task.
    if (!found) return std::unexpected(bad_recurrence());
    for (const Occurrence &occurrence : *found) {
      const Date own = occurrence_date(occurrence);
      // The search ran on instants of the device zone, while an occurrence's own date may belong
      // to another zone, so each deadline is worked out from the own date and held against the
      // window again.
      std::optional<Date> deadline = task.deadline_for(own);
      if (deadline && *deadline >= first && *deadline <= last) out.push_back(entry(task, *deadline, own));
    }
  }
  return out;
}

}  // namespace

std::expected<std::vector<bridge::OccurrenceDto>, FfiError> occurrences_between(const Store &store, Date first,
                                                                                Date last) {
  // get_upcoming comes here without a range check of its own, so the check can't be left to
  // get_occurrences.
  if (auto range = check_range(first, last); !range) return std::unexpected(range.error());
  const zones::Zone &zone = store.device_timezone();
  auto span = day_span(first, last, zone);
  if (!span) return std::unexpected(span.error());
  // The read is wider than the range: for 10 May alone it asks for 8 to 12 May. The expansion
  // below works with the exact span and drops what the margin brought in beyond it.
  auto tasks =
      store::tasks_for_dates(store, moved_or_kept(first, -zone_margin_days), moved_or_kept(last, zone_margin_days));
  if (!tasks) return std::unexpected(ffi_error(tasks.error()));

  std::vector<bridge::OccurrenceDto> out;
  for (const Task &task : *tasks) {
    // Done occurrences are listed too, marked done.
    Task all = task;
    // Both completion fields are cleared on the copy, so that the expansion has no completion to
    // go by.
    all.completed_at.reset();
    all.completed_until.reset();
    auto found = recurrence::occurrences(all, span->first, span->second, zone);
    if (!found) return std::unexpected(bad_recurrence());
    // The record is made from the untouched task, because the done flag is read from the fields
    // that were cleared on the copy.
    for (const Occurrence &occurrence : *found) out.push_back(occurrence_to_dto(task, occurrence, zone));
  }
  // "YYYY-MM-DD" texts compare as their dates do.
  std::ranges::stable_sort(out, [](const bridge::OccurrenceDto &a, const bridge::OccurrenceDto &b) {
    // The sort is stable, so all-day occurrences of one day stay in the order the store gave their
    // tasks.
    if (a.date != b.date) return a.date < b.date;
    return a.at < b.at;  // no instant (all day) first
  });
  return out;
}

std::expected<std::vector<std::pair<Task, Date>>, FfiError> overdue_tasks(const Store &store, Date today) {
  const zones::Zone &zone = store.device_timezone();
  // The read goes one day past today because a due's own date can be ahead of the device's by more
  // than a day's end: 11 May 00:30 at UTC+14 is 9 May 22:30 at UTC-12, which is overdue on 10 May.
  auto tasks = store::tasks_for_dates(store, oldest_overdue, moved_or_kept(today, 1));
  if (!tasks) return std::unexpected(ffi_error(tasks.error()));
  std::vector<std::pair<Task, Date>> out;
  for (Task &task : *tasks) {
    // A repeating task is never overdue, however old its due.
    if (task.rrule || task.completed_at || !task.due) continue;
    Date day{};
    if (const Date *date = std::get_if<Date>(&*task.due)) {
      day = *date;
    } else {
      const DueDateTime &timed = std::get<DueDateTime>(*task.due);
      const zones::Zone *own = zones::find(timed.tz);
      // A zone that isn't known, or a local time that gives no instant, leaves the task out and
      // doesn't fail the list.
      if (own == nullptr) continue;
      auto at = recurrence::local_to_utc(timed.local, *own);
      if (!at) continue;
      day = zones::to_local(zone, *at).date;
    }
    // Strictly before today: a task due today is not yet overdue. The task is moved from, so
    // nothing may read it after this in the loop.
    if (day < today) out.emplace_back(std::move(task), day);
  }
  return out;
}

namespace app {

std::expected<std::vector<bridge::OccurrenceDto>, FfiError> get_occurrences(std::string first_day,
                                                                            std::string last_day) {
  auto first = parse_date_text(first_day);
  if (!first) return std::unexpected(first.error());
  auto last = parse_date_text(last_day);
  if (!last) return std::unexpected(last.error());
  // Checked before the store is borrowed, so that a bad range is reported as such even when no
  // store is open.
  if (auto range = check_range(*first, *last); !range) return std::unexpected(range.error());
  auto held = store();
  if (!held) return std::unexpected(held.error());
  return occurrences_between(**held, *first, *last);
}

std::expected<std::vector<bridge::UpcomingSectionDto>, FfiError> get_upcoming(std::string today_text) {
  auto today = parse_date_text(today_text);
  if (!today) return std::unexpected(today.error());
  std::optional<upcoming::Window> window = upcoming::window(*today);
  // With no window the view is empty, and this answer needs no open store.
  if (!window) return std::vector<bridge::UpcomingSectionDto>{};

  std::vector<bridge::UpcomingSectionDto> sections;
  // The key carries the month flag because a day and a month can share a date: with today 31
  // January, tomorrow's section and February's are both dated 2024-02-01.
  std::map<std::pair<bool, std::int64_t>, std::size_t> index;
  auto key = [](const upcoming::Section &s) {
    return std::pair(s.kind == upcoming::Section::Kind::Month, day_number(s.date));
  };
  for (const upcoming::Section &s : upcoming::sections(*today)) {
    index.emplace(key(s), sections.size());
    // Each section is made up front, so those with nothing in them are still returned.
    sections.push_back({.date = format_date(s.date),
                        .month = s.kind == upcoming::Section::Kind::Month,
                        .occurrences = {},
                        .deadlines = {}});
  }
  // Gives a pointer into sections, which holds only because that vector doesn't grow after the
  // loop above. A date that belongs to no section gives null and its entry is dropped.
  auto section_for = [&](Date date) -> bridge::UpcomingSectionDto * {
    std::optional<upcoming::Section> s = upcoming::section_of(*today, date);
    if (!s) return nullptr;
    auto found = index.find(key(*s));
    return found == index.end() ? nullptr : &sections[found->second];
  };

  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto occurrences = occurrences_between(**held, window->first, window->last);
  if (!occurrences) return std::unexpected(occurrences.error());
  for (bridge::OccurrenceDto &occurrence : *occurrences) {
    // occurrences_between lists done ones for the calendar; this view leaves them out.
    if (occurrence.done) continue;
    auto date = parse_date(occurrence.date);
    if (!date) continue;
    // Entries arrive sorted by day and instant, so appending keeps that order inside a month
    // section.
    if (auto *section = section_for(*date)) section->occurrences.push_back(std::move(occurrence));
  }

  // Deadlines are read apart from the occurrences, since a task may have a deadline and no due, or
  // a due outside the window whose deadline falls inside it.
  auto with_deadline = store::exported_tasks_with_deadline(**held);
  if (!with_deadline) return std::unexpected(ffi_error(with_deadline.error()));
  auto deadlines = deadlines_between(*with_deadline, window->first, window->last, (*held)->device_timezone());
  if (!deadlines) return std::unexpected(deadlines.error());
  // Stable, so that equal titles on one day keep the order in which the tasks were read.
  std::ranges::stable_sort(*deadlines, [](const bridge::DeadlineDto &a, const bridge::DeadlineDto &b) {
    if (a.deadline != b.deadline) return a.deadline < b.deadline;
    return a.title < b.title;
  });
  for (bridge::DeadlineDto &deadline : *deadlines) {
    auto date = parse_date(deadline.deadline);
    if (!date) continue;
    if (auto *section = section_for(*date)) section->deadlines.push_back(std::move(deadline));
  }
  return sections;
}

std::expected<std::vector<bridge::TaskDto>, FfiError> get_overdue(std::string today_text) {
  // The store comes before the date here, unlike in the two calls above: with no store open, even
  // a malformed date is answered with the store's error.
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto today = parse_date_text(today_text);
  if (!today) return std::unexpected(today.error());
  auto overdue = overdue_tasks(**held, *today);
  if (!overdue) return std::unexpected(overdue.error());
  std::vector<Task> tasks;
  tasks.reserve(overdue->size());
  // The day paired with each task served only the comparison with today and isn't passed on.
  for (auto &[task, day] : *overdue) tasks.push_back(std::move(task));
  return tasks_to_dto(**held, tasks);
}

}  // namespace app
}  // namespace gornbrim::api
