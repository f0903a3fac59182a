#include "core/domain/record.h"

#include <array>

namespace gornbrim {
namespace {

constexpr std::array<std::string_view, 9> value_names = {"Null", "Bool",      "Int", "Text",   "Id",
                                                         "Date", "Timestamp", "Due", "Offsets"};

// Reads a field as alternative `Alt`, converting its payload with `out`.
template <typename Alt, typename Out = Alt>
FieldResult<Out> read(const Record::Fields &fields, std::string_view name, Out (*out)(const Alt &)) {
  auto it = fields.find(name);
  if (it == fields.end() || std::holds_alternative<Null>(it->second.value)) return std::optional<Out>{};
  if (const Alt *v = std::get_if<Alt>(&it->second.value)) return std::optional<Out>{out(*v)};
  return std::unexpected(DecodeError::wrong_type(name));
}

template <typename T>
T same(const T &v) {
  return v;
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

FieldResult<bool> Record::get_bool(std::string_view name) const { return read<bool>(fields, name, &same<bool>); }
FieldResult<std::int64_t> Record::get_int(std::string_view name) const {
  return read<std::int64_t>(fields, name, &same<std::int64_t>);
}
FieldResult<std::string> Record::get_text(std::string_view name) const {
  return read<std::string>(fields, name, &same<std::string>);
}
FieldResult<RecordId> Record::get_id(std::string_view name) const {
  return read<RecordId>(fields, name, &same<RecordId>);
}
FieldResult<Date> Record::get_date(std::string_view name) const { return read<Date>(fields, name, &same<Date>); }
FieldResult<std::int64_t> Record::get_timestamp(std::string_view name) const {
  return read<Timestamp, std::int64_t>(fields, name, +[](const Timestamp &t) { return t.ms; });
}
FieldResult<Offsets> Record::get_offsets(std::string_view name) const {
  return read<Offsets>(fields, name, &same<Offsets>);
}
FieldResult<Due> Record::get_due() const { return read<Due>(fields, "due", &same<Due>); }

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
    if (theirs.hlc > ours.hlc || (theirs.hlc == ours.hlc && theirs.value > ours.value)) ours = theirs;
  }
  return result;
}

void Record::remap_ids(const std::unordered_map<RecordId, RecordId> &map) {
  for (auto &[field, stamped] : fields) {
    if (auto *v = std::get_if<RecordId>(&stamped.value)) {
      if (auto found = map.find(*v); found != map.end()) *v = found->second;
    }
  }
}

}  // namespace gornbrim
