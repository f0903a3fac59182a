// Records: an id, a kind and named fields, each a value stamped with the clock of the write
// that set it. Two copies merge field by field: the greater stamp wins, and the total order
// of values breaks exact ties, so every device that saw the same writes holds the same record.
// Plain values; copies are deep.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/domain/errors.h"
#include "core/domain/ids.h"

namespace gornbrim {

// A field explicitly set to no value; unlike a missing field it carries a stamp.
struct Null {
  auto operator<=>(const Null &) const = default;
};

// Milliseconds since the Unix epoch, UTC.
struct Timestamp {
  std::int64_t ms = 0;
  auto operator<=>(const Timestamp &) const = default;
};

// A timed due: `local` read in the IANA zone `tz`.
struct DueDateTime {
  LocalDateTime local;
  std::string tz;
  auto operator<=>(const DueDateTime &) const = default;
};

// An all-day due (a Date) or a timed one; every Date sorts before every DueDateTime.
using Due = std::variant<Date, DueDateTime>;

// The day of a due: its date, or a timed due's wall-clock date.
inline Date due_date(const Due &due) {
  if (const Date *date = std::get_if<Date>(&due)) return *date;
  return std::get<DueDateTime>(due).local.date;
}

using Offsets = std::vector<std::int32_t>;

// The nine value variants, in the order that ranks them: std::variant compares by index
// first, then by content, which is exactly the tie-break order of a merge.
using FieldValue = std::variant<Null, bool, std::int64_t, std::string, RecordId, Date, Timestamp, Due, Offsets>;

// The three kinds named like their value types carry a suffix, so neither hides the other.
enum class ValueKind : std::uint8_t { Null, Bool, Int, Text, Id, DateValue, Timestamp, DueValue, OffsetsValue };
inline ValueKind kind_of(const FieldValue &v) { return static_cast<ValueKind>(v.index()); }
// "Null", "Bool", … as the record document names them.
std::string_view name(ValueKind kind);

struct Stamped {
  Hlc hlc;
  FieldValue value;
  bool operator==(const Stamped &) const = default;
};

struct MergeError {
  bool operator==(const MergeError &) const = default;
};
std::string_view message(MergeError);

// A getter's outcome: a value, no value (absent or Null), or the field holds another variant.
template <typename T>
using FieldResult = std::expected<std::optional<T>, DecodeError>;

// A field's value (none when absent) read as alternative `Alt`, as every getter reads it: absent
// or Null gives no value, another alternative WrongType for `name`.
template <typename Alt>
FieldResult<Alt> field_as(const FieldValue *value, std::string_view name) {
  if (value == nullptr || std::holds_alternative<Null>(*value)) return std::optional<Alt>{};
  if (const Alt *v = std::get_if<Alt>(value)) return std::optional<Alt>{*v};
  return std::unexpected(DecodeError::wrong_type(name));
}

// A Timestamp field's result as its milliseconds.
inline FieldResult<std::int64_t> timestamp_ms(const FieldResult<Timestamp> &read) {
  if (!read) return std::unexpected(read.error());
  if (!*read) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{(*read)->ms};
}

struct Record {
  // Field names in byte order (std::string compares bytes as unsigned).
  using Fields = std::map<std::string, Stamped, std::less<>>;

  RecordId id;
  RecordKind kind = RecordKind::List;
  Fields fields;

  // Replaces the field whatever its stamp: this is not a merge.
  void set(std::string_view name, FieldValue value, Hlc hlc);

  FieldResult<bool> get_bool(std::string_view name) const;
  FieldResult<std::int64_t> get_int(std::string_view name) const;
  FieldResult<std::string> get_text(std::string_view name) const;
  FieldResult<RecordId> get_id(std::string_view name) const;
  FieldResult<Date> get_date(std::string_view name) const;
  FieldResult<std::int64_t> get_timestamp(std::string_view name) const;
  FieldResult<Offsets> get_offsets(std::string_view name) const;
  FieldResult<Due> get_due() const;  // always the field "due"

  // A list's own id, a task's "list_id" when it holds an Id; never fails.
  std::optional<RecordId> list_id() const;

  std::expected<Record, MergeError> merge(const Record &other) const;

  // Rewrites Id values found in `map`, keeping their stamps; never the record's own id.
  void remap_ids(const std::unordered_map<RecordId, RecordId> &map);

  bool operator==(const Record &) const = default;
};

}  // namespace gornbrim
