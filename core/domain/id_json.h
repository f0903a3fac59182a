// The JSON form of record ids: a string in any layout RecordId::from_str accepts, written
// hyphenated lowercase; as a member of the core's typed JSON (Codec<RecordId>) and on
// nlohmann's tree. There a 16-byte binary value is accepted too, as readers that buffer a
// value (tagged unions) may hold one.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>

#include "core/domain/ids.h"
#include "core/json/codec.h"

namespace gornbrim {

inline nlohmann::json to_json_value(const RecordId &id) { return id.fmt(); }

// The error text says what was found, or carries the parse error of a bad string.
std::expected<RecordId, std::string> record_id_from_json(const nlohmann::json &value);

// JSON null is no id.
std::expected<std::optional<RecordId>, std::string> optional_record_id_from_json(const nlohmann::json &value);

}  // namespace gornbrim

namespace gornbrim::json {

template <>
struct Codec<RecordId> {
  static bool read(void *target, Event &value, DecodeError &error);
  static constexpr detail::TypeInfo info{.shape = detail::Shape::Scalar, .expected = "a UUID string", .read = read};
  static bool write(Writer &w, const RecordId &id);
  static std::size_t estimate(const RecordId &) { return 38; }
};

}  // namespace gornbrim::json
