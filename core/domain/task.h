// The task view of a record of kind Task: reading it from a record, writing it back, and the
// rules a task must meet before it is stored. Plain value; copies are deep.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/crypto/random.h"
#include "core/domain/civil_time.h"
#include "core/domain/errors.h"
#include "core/domain/ids.h"
#include "core/domain/record.h"
#include "core/domain/sort_key.h"

namespace gornbrim {

struct Task {
  RecordId id{};
  RecordId list_id{};
  std::string title{};
  std::string notes{};
  std::optional<RecordId> parent_id{};
  SortKey sort_key = SortKey::default_key();
  bool starred = false;
  std::uint8_t priority = 0;  // valid 0 to 3
  std::optional<Due> due{};
  std::vector<std::int32_t> reminders{};  // minutes relative to the due, -527040 to 0
  std::optional<std::string> rrule{};
  std::optional<std::int64_t> completed_at{};   // ms; non-recurring tasks only
  std::optional<Date> completed_until{};        // recurring tasks: occurrences before it are done
  std::optional<std::int64_t> snoozed_until{};  // ms
  bool deleted = false;
  std::optional<Date> lantern_on{};
  std::vector<Date> lantern_days{};  // sorted, without repeats, when read from a record
  bool milestone = false;
  std::optional<std::uint16_t> estimate_min{};  // valid 1 to 1440
  std::optional<Date> deadline{};
  bool evening = false;

  // A new task with a fresh random id; everything else as for a task never edited.
  static std::expected<Task, crypto::RandomError> create(RecordId list_id, std::string title, SortKey sort_key);

  // Does not validate: a stored task that breaks a rule is still read.
  static std::expected<Task, DecodeError> from_record(const Record &record);
  // The task of a stored document in exactly the form the codec writes, read in place without
  // the record (codec::read_written); none for any other document or one that would not read
  // as a task, which decode_record and from_record then say why. Where it answers, the task is
  // the one those two give.
  static std::optional<Task> from_written(std::span<const std::uint8_t> bytes);

  // A whole new record whose every field carries `stamp`.
  Record to_record(Hlc stamp) const;

  // The first broken rule, checked in a fixed order; recurrence last.
  std::expected<void, ValidationError> validate() const;
  std::expected<void, ValidationError> validate_recurrence() const;

  // The deadline of one occurrence: a recurring task's deadline keeps its distance from the
  // due. None without a deadline or when the date would leave the calendar's range.
  std::optional<Date> deadline_for(Date occurrence) const;

  bool is_lantern_on(Date day) const;
  // lantern_on first (when set), then lantern_days in their order, repeats kept.
  std::vector<Date> all_lantern_days() const;

  bool operator==(const Task &) const = default;
};

namespace task {

// Day numbers (days since 1970-01-01), in the given order.
std::vector<std::int32_t> encode_days(const std::vector<Date> &days);
// Dates sorted and without repeats; numbers outside the calendar's range are skipped.
std::vector<Date> decode_days(const std::vector<std::int32_t> &numbers);

}  // namespace task
}  // namespace gornbrim
