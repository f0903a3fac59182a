/*
 * Reads record ids from nlohmann's JSON tree and from the typed codec's events, and writes them
 * for the codec. Both readers leave string parsing to RecordId::from_str, so they accept the same
 * text layouts and differ in their error form.
 */
#include "core/domain/id_json.h"

#include <fmt/format.h>

namespace gornbrim {

std::expected<RecordId, std::string> record_id_from_json(const nlohmann::json &value) {
  if (value.is_string()) {
    auto id = RecordId::from_str(value.get_ref<const std::string &>());
    if (!id) return std::unexpected(message(id.error()));
    return *id;
  }
  // Binary of another size falls through to the type error below, which then says "binary" and not
  // the length.
  if (value.is_binary() && value.get_binary().size() == 16) {
    RecordId::Bytes bytes{};
    std::copy(value.get_binary().begin(), value.get_binary().end(), bytes.begin());
    return RecordId(bytes);
  }
  return std::unexpected(fmt::format("invalid type: {}, expected a formatted UUID string", value.type_name()));
}

std::expected<std::optional<RecordId>, std::string> optional_record_id_from_json(const nlohmann::json &value) {
  if (value.is_null()) return std::optional<RecordId>();
  auto id = record_id_from_json(value);
  if (!id) return std::unexpected(id.error());
  return std::optional<RecordId>(*id);
}

}  // namespace gornbrim

namespace gornbrim::json {

// target must point to a RecordId; it is assigned only on success, so a failed read leaves it
// untouched.
bool Codec<RecordId>::read(void *target, Event &value, DecodeError &error) {
  if (value.kind != Event::Kind::String) {
    error = detail::invalid_type(value, "a UUID string");
    return false;
  }
  auto id = RecordId::from_str(*value.text);
  if (!id) {
    error = detail::invalid_value(fmt::format("string \"{}\"", *value.text),
                                  fmt::format("a UUID string ({})", id.error().detail));
    return false;
  }
  *static_cast<RecordId *>(target) = *id;
  return true;
}

bool Codec<RecordId>::write(Writer &w, const RecordId &id) {
  w.out.push_back('"');
  // fmt yields only hex digits and hyphens, so nothing needs escaping.
  w.out.append(id.fmt());
  w.out.push_back('"');
  return true;
}

}  // namespace gornbrim::json
