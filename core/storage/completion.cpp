// Completion, snoozing and the undo of deletes: which task fields each write sets. Each Store
// operation here is one write; every read inside it goes to the write's connection.
#include "core/storage/completion.h"

#include <algorithm>
#include <limits>

#include "core/domain/occurrences.h"
#include "core/domain/split.h"
#include "core/storage/internal/rows.h"
#include "core/storage/store.h"
#include "core/storage/tasks.h"

namespace gornbrim::store {
namespace {

using Code = StoreError::Code;

// How far ticking looks ahead for the next occurrence, and unticking back for the last one.
constexpr long long search_days = 1464;

std::unexpected<StoreError> recurrence_failed() { return std::unexpected(StoreError::of(Code::Recurrence)); }

// A day's start in UTC, where an all-day rule lives.
std::expected<Instant, StoreError> utc_midnight(std::optional<Date> day) {
  if (!day) return recurrence_failed();
  auto at = recurrence::local_to_utc(LocalDateTime{*day, {}}, zones::utc());
  if (!at) return recurrence_failed();
  return *at;
}

std::expected<std::vector<Occurrence>, StoreError> occurrences_of(const Task &task, std::optional<Date> from_day,
                                                                  std::optional<Date> to_day,
                                                                  const zones::Zone &zone) {
  auto from = utc_midnight(from_day);
  if (!from) return std::unexpected(from.error());
  auto to = utc_midnight(to_day);
  if (!to) return std::unexpected(to.error());
  auto found = recurrence::occurrences(task, *from, *to, zone);
  if (!found) return recurrence_failed();
  return std::move(*found);
}

// The completed_until after one occurrence is unticked: the last occurrence before the bound
// (it is open again), or none when that is the series' first, on the due date. It is looked
// for in windows that double backwards from the bound, down to 1464 days or the due date: one
// expansion yields at most 1000 occurrences from a window's start, so a single window over
// years of a daily rule would lose the latest ones and reopen hundreds of days.
std::expected<std::optional<Date>, StoreError> completed_until_after_untick(const Task &task,
                                                                            const zones::Zone &zone) {
  if (!task.completed_until || !task.due) return std::nullopt;
  Date bound = *task.completed_until;
  Date first = due_date(*task.due);
  auto back = add_days(bound, -search_days);
  Date lower = back ? std::max(*back, first) : first;
  Task all_open = task;
  all_open.completed_until.reset();
  std::optional<Date> last;
  for (long long span = 1; !last; span *= 2) {
    auto start = add_days(bound, -span);
    Date from_day = start && *start > lower ? *start : lower;
    auto found = occurrences_of(all_open, add_days(from_day, -1), add_days(bound, 1), zone);
    if (!found) return std::unexpected(found.error());
    for (const Occurrence &o : *found) {
      if (occurrence_date(o) < bound) last = occurrence_date(o);
    }
    if (from_day == lower) break;
  }
  if (last && *last > first) return last;
  return std::nullopt;
}

// Checks the edited task record and stores it.
std::expected<Task, StoreError> put_task(Writer &w, const Record &record) {
  auto task = store::read_view<Task>(record);
  if (!task) return task;
  if (auto valid = task->validate(); !valid) return std::unexpected(StoreError::invalid(valid.error()));
  if (auto put = w.put(record); !put) return std::unexpected(put.error());
  return task;
}

template <typename View>
std::expected<bool, StoreError> deleted_flag(const Record &record) {
  auto view = store::read_view<View>(record);
  if (!view) return std::unexpected(view.error());
  return view->deleted;
}

}  // namespace

std::expected<std::optional<Date>, StoreError> completed_until_after_tick(const Task &task,
                                                                          const zones::Zone &device_zone) {
  std::optional<Date> base = task.completed_until;
  if (!base && task.due) base = due_date(*task.due);
  if (!base) return recurrence_failed();
  auto from_day = add_days(*base, -1);
  Task rest = task;
  rest.completed_until = base;
  auto found = occurrences_of(rest, from_day, from_day ? add_days(*from_day, search_days) : std::nullopt, device_zone);
  if (!found) return std::unexpected(found.error());
  if (found->empty()) return std::nullopt;
  auto next = add_days(occurrence_date(found->front()), 1);
  if (!next) return recurrence_failed();
  return next;
}

std::expected<Task, StoreError> set_completed(Store &store, const RecordId &id, bool done) {
  return set_completed_at(store, id, done, std::nullopt);
}

std::expected<Task, StoreError> set_completed_at(Store &store, const RecordId &id, bool done,
                                                 std::optional<std::int64_t> at_ms) {
  const zones::Zone &zone = store.device_timezone();
  return store.write([&](Writer &w) -> std::expected<Task, StoreError> {
    auto record = store::load(w.connection(), id, RecordKind::Task);
    if (!record) return std::unexpected(record.error());
    auto task = store::read_view<Task>(*record);
    if (!task) return task;
    const Hlc &stamp = w.stamp();
    if (!task->rrule) {
      if (done) {
        auto now = static_cast<std::int64_t>(std::min<std::uint64_t>(w.now_ms(), std::numeric_limits<std::int64_t>::max()));
        record->set("completed_at", Timestamp{at_ms && *at_ms <= now ? *at_ms : now}, stamp);
      } else {
        record->set("completed_at", Null{}, stamp);
      }
    } else if (done) {
      auto next = store::completed_until_after_tick(*task, zone);
      if (!next) return std::unexpected(next.error());
      // With no occurrence left to tick (the series has ended, or the next one lies beyond the
      // search), clearing the bound would reopen every occurrence done so far.
      if (*next) record->set("completed_until", **next, stamp);
    } else {
      auto back = completed_until_after_untick(*task, zone);
      if (!back) return std::unexpected(back.error());
      record->set("completed_until", *back ? FieldValue(**back) : FieldValue(Null{}), stamp);
    }
    if (done && task->snoozed_until) record->set("snoozed_until", Null{}, stamp);
    return put_task(w, *record);
  });
}

std::expected<Task, StoreError> complete_occurrence(Store &store, const RecordId &id, std::optional<Date> occurrence) {
  return complete_occurrence_at(store, id, occurrence, std::nullopt);
}

std::expected<Task, StoreError> complete_occurrence_at(Store &store, const RecordId &id, std::optional<Date> occurrence,
                                                       std::optional<std::int64_t> at_ms) {
  auto before = task(store, id);
  if (!before) return before;
  if (!occurrence || !before->rrule) return set_completed_at(store, id, true, at_ms);
  return store.write([&](Writer &w) -> std::expected<Task, StoreError> {
    auto record = store::load(w.connection(), id, RecordKind::Task);
    if (!record) return std::unexpected(record.error());
    auto task = store::read_view<Task>(*record);
    if (!task) return task;
    auto next = add_days(*occurrence, 1);
    if (!next) return recurrence_failed();
    if (!task->completed_until || *task->completed_until < *next) record->set("completed_until", *next, w.stamp());
    if (task->snoozed_until) record->set("snoozed_until", Null{}, w.stamp());
    return put_task(w, *record);
  });
}

std::expected<Task, StoreError> snooze(Store &store, const RecordId &id, std::int64_t until_ms) {
  return store.write([&](Writer &w) -> std::expected<Task, StoreError> {
    auto record = store::load(w.connection(), id, RecordKind::Task);
    if (!record) return std::unexpected(record.error());
    record->set("snoozed_until", Timestamp{until_ms}, w.stamp());
    return put_task(w, *record);
  });
}

std::expected<void, StoreError> restore(Store &store, std::span<const RecordId> ids) {
  return store.write([&](Writer &w) -> std::expected<void, StoreError> {
    for (const RecordId &id : ids) {
      std::optional<Record> record;
      std::expected<bool, StoreError> deleted = false;
      for (RecordKind kind : {RecordKind::List, RecordKind::Task, RecordKind::Split}) {
        auto loaded = store::load(w.connection(), id, kind);
        if (!loaded && loaded.error().code == Code::Missing) continue;
        if (!loaded) return std::unexpected(loaded.error());
        record = std::move(*loaded);
        deleted = kind == RecordKind::List   ? deleted_flag<List>(*record)
                  : kind == RecordKind::Task ? deleted_flag<Task>(*record)
                                             : deleted_flag<Split>(*record);
        break;
      }
      if (!deleted) return std::unexpected(deleted.error());
      if (!record || !*deleted) continue;
      record->set("deleted", false, w.stamp());
      if (auto put = w.put(*record); !put) return put;
    }
    return {};
  });
}

}  // namespace gornbrim::store
