/*
 * Looks up, replaces and merges a record's stamped fields. The typed getters share one path: find
 * the value by name, then let field_as turn it into a value, no value or WrongType. Stamps matter
 * only in merge, which builds a new record; set and remap_ids change the record in place without
 * comparing stamps.
 */
#include "core/domain/record.h"

#include <array>

namespace gornbrim {
namespace {

// Indexed by the number of a ValueKind, so the entries must keep the enum's order: DateValue is 5
// and gives "Date".
constexpr std::array<std::string_view, 9> value_names = {"Null", "Bool",      "Int", "Text",   "Id",
                                                         "Date", "Timestamp", "Due", "Offsets"};

// The pointer leads into the map and holds only while that entry exists; null means the field is
// absent.
const FieldValue *field_value(const Record::Fields &fields, std::string_view name) {
  auto it = fields.find(name);
  return it == fields.end() ? nullptr : &it->second.value;
}

}  // namespace

std::string_view name(ValueKind kind) { return value_names[static_cast<std::size_t>(kind)]; }

std::string_view message(MergeError) { return "cannot merge different records"; }

void Record::set(std::string_view name, FieldValue value, Hlc hlc) {
  auto it = fields.find(name);
  if (it == fields.end()) {
    fields.emplace(std::string(name), Stamped{hlc, std::move(value)});
  } else {
    it->second = Stamped{hlc, std::move(value)};
  }
}

FieldResult<bool> Record::get_bool(std::string_view name) const {
  return field_as<bool>(field_value(fields, name), name);
}
FieldResult<std::int64_t> Record::get_int(std::string_view name) const {
  return field_as<std::int64_t>(field_value(fields, name), name);
}
FieldResult<std::string> Record::get_text(std::string_view name) const {
  return field_as<std::string>(field_value(fields, name), name);
}
FieldResult<RecordId> Record::get_id(std::string_view name) const {
  return field_as<RecordId>(field_value(fields, name), name);
}
FieldResult<Date> Record::get_date(std::string_view name) const {
  return field_as<Date>(field_value(fields, name), name);
}
FieldResult<std::int64_t> Record::get_timestamp(std::string_view name) const {
  // An Int field is WrongType here, even though both hold 64-bit integers.
  return timestamp_ms(field_as<Timestamp>(field_value(fields, name), name));
}
FieldResult<Offsets> Record::get_offsets(std::string_view name) const {
  return field_as<Offsets>(field_value(fields, name), name);
}
FieldResult<Due> Record::get_due() const { return field_as<Due>(field_value(fields, "due"), "due"); }

std::optional<RecordId> Record::list_id() const {
  if (kind == RecordKind::List) return id;
  if (kind != RecordKind::Task) return std::nullopt;
  auto it = fields.find("list_id");
  if (it == fields.end()) return std::nullopt;
  if (const RecordId *v = std::get_if<RecordId>(&it->second.value)) return *v;
  return std::nullopt;
}

std::expected<Record, MergeError> Record::merge(const Record &other) const {
  if (id != other.id || kind != other.kind) return std::unexpected(MergeError{});
  Record result = *this;
  for (const auto &[field, theirs] : other.fields) {
    auto [it, inserted] = result.fields.try_emplace(field, theirs);
    if (inserted) continue;
    Stamped &ours = it->second;
    // On equal stamps Int 5 (variant index 2) beats Null (index 0) whichever side holds it, so
    // both merge directions agree.
    if (theirs.hlc > ours.hlc || (theirs.hlc == ours.hlc && theirs.value > ours.value)) ours = theirs;
  }
  return result;
}

void Record::remap_ids(const std::unordered_map<RecordId, RecordId> &map) {
  for (auto &[field, stamped] : fields) {
    if (auto *v = std::get_if<RecordId>(&stamped.value)) {
      // Each value is looked up once, so chains are not followed: with A to B and B to C, A
      // becomes B.
      if (auto found = map.find(*v); found != map.end()) *v = found->second;
    }
  }
}

}  // namespace gornbrim
