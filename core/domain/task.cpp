/*
 * Converts tasks between their in-memory form and a record's fields, and checks the rules a task
 * must meet. Both read paths, from a decoded record and from stored bytes in place, end in one
 * shared template, so they apply the same defaults and refusals and differ only in how a field is
 * looked up. Reading is lenient where a later validation can still refuse the value, and strict
 * where a value has no place in the struct. Validation stops at the first broken rule and leaves
 * the recurrence rules to the end. Deadlines and lantern days are computed through day numbers
 * rather than calendar fields.
 */
#include "core/domain/task.h"

#include <algorithm>
#include <array>
#include <set>

#include "core/common/utf8.h"
#include "core/domain/codec.h"
#include "core/domain/recurrence.h"
#include "core/domain/view_fields.h"
#include "core/domain/zones.h"

namespace gornbrim {
namespace {

using Code = ValidationError::Code;

constexpr std::size_t title_max = 500;
constexpr std::size_t notes_max = 10'000;
constexpr std::size_t rrule_max = 500;
constexpr std::size_t reminders_max = 10;
// 366 * 24 * 60 = 527,040 minutes, negative because reminders count back from the due.
constexpr std::int32_t reminder_earliest = -527'040;  // 366 days before the due

// `max` is passed only with TooLong, where the message quotes the limit; `field` stays empty for
// codes that already say which field they mean.
std::unexpected<ValidationError> fail(Code code, std::string_view field = {}, std::uint64_t max = 0) {
  return std::unexpected(ValidationError{code, field, max});
}

// Reads a field with a getter, passing a wrong variant on as the call's error.
#define GB_READ(target, getter)                          \
  do {                                                   \
    auto value_ = (getter);                              \
    if (!value_) return std::unexpected(value_.error()); \
    target = std::move(*value_);                         \
  } while (0)

// Empty text has no scalars, so it counts as blank too.
bool blank(std::string_view text) {
  for (char32_t c : utf8::Scalars(text)) {
    if (!utf8::is_white_space(c)) return false;
  }
  return true;
}

}  // namespace

// Only drawing the id can fail. Title and key are taken as given, so a blank title passes here and
// is refused by validate().
std::expected<Task, crypto::RandomError> Task::create(RecordId list_id, std::string title, SortKey sort_key) {
  auto id = RecordId::new_random();
  if (!id) return std::unexpected(id.error());
  return Task{.id = *id, .list_id = list_id, .title = std::move(title), .sort_key = std::move(sort_key)};
}

namespace {

// A record's fields as the task reader looks them up.
struct RecordFields {
  // Held by reference, and find() hands out pointers into it, so the record must outlive this
  // view.
  const Record &record;
  const FieldValue *find(std::string_view name) const {
    auto it = record.fields.find(name);
    return it == record.fields.end() ? nullptr : &it->second.value;
  }
};

// The fields of a task document read in place (codec::read_written): the task's own, by name;
// any other is left out, as the task reader never looks at it.
class WrittenTaskFields final : public codec::FieldSink {
 public:
  // A name delivered twice keeps the later value.
  void field(std::string_view name, FieldValue &&value) override {
    if (auto at = index(name)) _values[*at] = std::move(value);
  }
  // Null both for a name outside the table and for one the document did not hold. A stored Null is
  // a value and gets a pointer.
  const FieldValue *find(std::string_view name) const {
    auto at = index(name);
    return at && _values[*at] ? &*_values[*at] : nullptr;
  }

 private:
  // Must stay sorted for the binary search in index(). It must also list each name that task_from
  // asks for: one left out would read as absent here while from_record still sees it, and the two
  // readers would disagree.
  static constexpr std::array<std::string_view, 20> names = {
      "completed_at", "completed_until", "deadline",      "deleted",   "due",     "estimate_min", "evening",
      "lantern_days", "lantern_on",      "list_id",       "milestone", "notes",   "parent_id",    "priority",
      "reminders",    "rrule",           "snoozed_until", "sort_key",  "starred", "title"};
  static_assert(std::ranges::is_sorted(names));
  // lower_bound gives the first name not less than the one asked for, so the equality test is
  // needed: "dux" lands on "estimate_min" and is refused, while "due" gives 4.
  static std::optional<std::size_t> index(std::string_view name) {
    auto at = std::ranges::lower_bound(names, name);
    if (at == names.end() || *at != name) return std::nullopt;
    return static_cast<std::size_t>(at - names.begin());
  }
  std::array<std::optional<FieldValue>, names.size()> _values;
};

// Three outcomes: an error for a wrong variant, an empty optional for a field that is absent or
// null, or the value.
template <typename Alt, typename Fields>
FieldResult<Alt> task_field(const Fields &fields, std::string_view name) {
  return field_as<Alt>(fields.find(name), name);
}

// The task of these fields, whichever way they are held: one reading for both.
template <typename Fields>
std::expected<Task, DecodeError> task_from(const RecordId &id, const Fields &fields) {
  // The one field without a default: absent, null and wrong type all give the same error.
  auto list_id = task_field<RecordId>(fields, "list_id");
  if (!list_id || !*list_id) return std::unexpected(DecodeError::wrong_type("list_id"));

  auto key = read_sort_key(task_field<std::string>(fields, "sort_key"));
  if (!key) return std::unexpected(key.error());

  // Refused here because the cast below would wrap: 300 would become 44. Values 4 to 255 fit the
  // byte and are left for validate() to refuse.
  auto priority = task_field<std::int64_t>(fields, "priority");
  if (!priority || (*priority && (**priority < 0 || **priority > 255))) {
    return std::unexpected(DecodeError::wrong_type("priority"));
  }

  Task task{.id = id, .list_id = **list_id, .sort_key = std::move(*key)};
  task.priority = static_cast<std::uint8_t>(priority->value_or(0));

  // Shared by title and notes. GB_READ assigns the whole optional, so absent notes clear it and
  // the title does not leak into them; `flag` and `offsets` are reused the same way.
  std::optional<std::string> text;
  GB_READ(text, task_field<std::string>(fields, "title"));
  task.title = text.value_or("");
  GB_READ(text, task_field<std::string>(fields, "notes"));
  task.notes = text.value_or("");
  GB_READ(task.parent_id, task_field<RecordId>(fields, "parent_id"));
  std::optional<bool> flag;
  GB_READ(flag, task_field<bool>(fields, "starred"));
  task.starred = flag.value_or(false);
  GB_READ(task.due, task_field<Due>(fields, "due"));
  std::optional<Offsets> offsets;
  GB_READ(offsets, task_field<Offsets>(fields, "reminders"));
  task.reminders = offsets.value_or(Offsets{});
  GB_READ(task.rrule, task_field<std::string>(fields, "rrule"));
  GB_READ(task.completed_at, timestamp_ms(task_field<Timestamp>(fields, "completed_at")));
  GB_READ(task.completed_until, task_field<Date>(fields, "completed_until"));
  GB_READ(task.snoozed_until, timestamp_ms(task_field<Timestamp>(fields, "snoozed_until")));
  GB_READ(flag, task_field<bool>(fields, "deleted"));
  task.deleted = flag.value_or(false);
  GB_READ(task.lantern_on, task_field<Date>(fields, "lantern_on"));
  GB_READ(offsets, task_field<Offsets>(fields, "lantern_days"));
  task.lantern_days = task::decode_days(offsets.value_or(Offsets{}));
  GB_READ(flag, task_field<bool>(fields, "milestone"));
  task.milestone = flag.value_or(false);
  std::optional<std::int64_t> estimate;
  GB_READ(estimate, task_field<std::int64_t>(fields, "estimate_min"));
  // An estimate that does not fit is treated as unset instead of failing the whole task; 70,000
  // would otherwise wrap to 4,464. Zero and 1,441 fit, so they are kept and validate() refuses
  // them.
  if (estimate && *estimate >= 0 && *estimate <= 65'535) task.estimate_min = static_cast<std::uint16_t>(*estimate);
  GB_READ(task.deadline, task_field<Date>(fields, "deadline"));
  GB_READ(flag, task_field<bool>(fields, "evening"));
  task.evening = flag.value_or(false);
  return task;
}

}  // namespace

std::expected<Task, DecodeError> Task::from_record(const Record &record) {
  if (record.kind != RecordKind::Task) return std::unexpected(DecodeError::wrong_kind(RecordKind::Task, record.kind));
  return task_from(record.id, RecordFields{record});
}

// `id` and `fields` are filled by read_written, so they mean something only after it succeeds. The
// reason for a failure is dropped.
std::optional<Task> Task::from_written(std::span<const std::uint8_t> bytes) {
  WrittenTaskFields fields;
  RecordId id;
  if (!codec::read_written(bytes, RecordKind::Task, id, fields)) return std::nullopt;
  auto task = task_from(id, fields);
  if (!task) return std::nullopt;
  return std::move(*task);
}

#undef GB_READ

// Fields set without a condition are always present, as Null when unset. The conditional ones are
// left out when unset, and task_from reads their absence as the same default, so the round trip
// loses nothing.
Record Task::to_record(Hlc stamp) const {
  Record r{.id = id, .kind = RecordKind::Task, .fields = {}};
  auto or_null = [](const auto &value) -> FieldValue {
    if (value) return FieldValue{*value};
    return Null{};
  };
  r.set("list_id", list_id, stamp);
  r.set("title", title, stamp);
  r.set("notes", notes, stamp);
  r.set("parent_id", or_null(parent_id), stamp);
  r.set("sort_key", sort_key.text(), stamp);
  r.set("starred", starred, stamp);
  r.set("priority", std::int64_t{priority}, stamp);
  r.set("due", or_null(due), stamp);
  r.set("reminders", Offsets(reminders), stamp);
  r.set("rrule", or_null(rrule), stamp);
  // or_null would store a plain integer here, and the reader asks for a Timestamp, so the value is
  // wrapped by hand.
  r.set("completed_at", completed_at ? FieldValue{Timestamp{*completed_at}} : FieldValue{Null{}}, stamp);
  r.set("completed_until", or_null(completed_until), stamp);
  if (snoozed_until) r.set("snoozed_until", Timestamp{*snoozed_until}, stamp);
  r.set("deleted", deleted, stamp);
  if (lantern_on) r.set("lantern_on", *lantern_on, stamp);
  if (!lantern_days.empty()) r.set("lantern_days", task::encode_days(lantern_days), stamp);
  if (milestone) r.set("milestone", true, stamp);
  if (estimate_min) r.set("estimate_min", std::int64_t{*estimate_min}, stamp);
  if (deadline) r.set("deadline", *deadline, stamp);
  if (evening) r.set("evening", true, stamp);
  return r;
}

// The order decides which error is reported when several rules are broken, so moving a check
// changes what callers see.
std::expected<void, ValidationError> Task::validate() const {
  if (auto ok = text::single_line("title", title, title_max); !ok) return ok;
  // Unlike the title, notes may hold line breaks and control characters; only their length is
  // limited.
  if (utf8::length(notes) > notes_max) return fail(Code::TooLong, "notes", notes_max);
  if (parent_id && *parent_id == id) return fail(Code::ParentIsSelf);
  if (priority > 3) return fail(Code::OutOfRange, "priority");
  if (estimate_min && (*estimate_min < 1 || *estimate_min > 1440)) return fail(Code::OutOfRange, "estimate_min");
  // Only a due with a time names a zone; an all-day due passes without a lookup.
  if (due) {
    if (const auto *timed = std::get_if<DueDateTime>(&*due); timed && !zones::is_known(timed->tz)) {
      return fail(Code::UnknownTimezone);
    }
  }
  if (!reminders.empty()) {
    if (!due) return fail(Code::RequiresDue, "reminders");
    if (reminders.size() > reminders_max) return fail(Code::OutOfRange, "reminders");
    for (std::int32_t offset : reminders) {
      if (offset < reminder_earliest || offset > 0) return fail(Code::OutOfRange, "reminders");
    }
    // The set drops repeats, so {-60, -60} leaves one element against two and is refused.
    std::set<std::int32_t> seen(reminders.begin(), reminders.end());
    if (seen.size() != reminders.size()) return fail(Code::DuplicateReminders);
  }
  return validate_recurrence();
}

// Can be called on its own. The due is checked before it is dereferenced for the rule's format,
// and blankness before length, so 501 spaces are reported as blank.
std::expected<void, ValidationError> Task::validate_recurrence() const {
  if (!rrule) {
    if (completed_until) return fail(Code::CompletedUntilOnNonRecurring);
    return {};
  }
  if (!due) return fail(Code::RequiresDue, "rrule");
  if (blank(*rrule)) return fail(Code::Blank, "rrule");
  if (utf8::length(*rrule) > rrule_max) return fail(Code::TooLong, "rrule", rrule_max);
  if (!recurrence::validate_rrule(*rrule, *due)) return fail(Code::InvalidFormat, "rrule");
  if (completed_at) return fail(Code::CompletedAtOnRecurring);
  return {};
}

// The distance is taken in whole days from the due's own date and may be negative. Due 2024-05-06
// with deadline 2024-05-08 gives 2, so the occurrence of 2024-05-13 has its deadline on
// 2024-05-15. Without a due or a rule the stored deadline applies whatever the occurrence.
std::optional<Date> Task::deadline_for(Date occurrence) const {
  if (!deadline) return std::nullopt;
  if (!due || !rrule) return deadline;
  return add_days(occurrence, day_number(*deadline) - day_number(due_date(*due)));
}

// An empty lantern_on compares unequal to every date, so it needs no check of its own.
bool Task::is_lantern_on(Date day) const {
  return lantern_on == day || std::find(lantern_days.begin(), lantern_days.end(), day) != lantern_days.end();
}

std::vector<Date> Task::all_lantern_days() const {
  std::vector<Date> out;
  if (lantern_on) out.push_back(*lantern_on);
  out.insert(out.end(), lantern_days.begin(), lantern_days.end());
  return out;
}

namespace task {

// The cast loses nothing: years up to 32767 stay near 12 million days. Dates before 1970 give
// negative numbers, 1969-12-31 being -1.
std::vector<std::int32_t> encode_days(const std::vector<Date> &days) {
  std::vector<std::int32_t> out;
  out.reserve(days.size());
  for (Date d : days) out.push_back(static_cast<std::int32_t>(day_number(d)));
  return out;
}

std::vector<Date> decode_days(const std::vector<std::int32_t> &numbers) {
  std::vector<Date> out;
  for (std::int32_t n : numbers) {
    Date d = date_from_day_number(n);
    // Converting back catches a number whose date came out as a different day; ok() goes first so
    // that only a real date is converted.
    if (d.ok() && day_number(d) == n) out.push_back(d);
  }
  // unique removes only neighbouring repeats, so the sort must come first: {3, 1, 3} becomes
  // 1970-01-02 and 1970-01-04.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace task
}  // namespace gornbrim
