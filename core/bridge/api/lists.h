// What the list functions share with the task functions of module app: a list as the
// interface sees it, and a position among siblings read from its record.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_core/dto.h"
#include "core/bridge/error.h"
#include "core/domain/list.h"
#include "core/storage/edits.h"

namespace gornbrim::api {

// The list with `open_count`; the sort key stays inside the core.
bridge::ListDto list_to_dto(const List &list, std::uint32_t open_count);

// Start and end take no anchor (one given is not looked at); before and after need one that
// is an id: invalid "position needs an anchor id" or "malformed id". Whether the anchor is
// live is the store's to say.
std::expected<Position, bridge::FfiError> position(const bridge::PositionDto &dto);

// The id in `text`, or invalid "malformed id".
std::expected<RecordId, bridge::FfiError> parse_id(std::string_view text);
// As parse_id; no text gives no id.
std::expected<std::optional<RecordId>, bridge::FfiError> parse_optional_id(const std::optional<std::string> &text);

// The ids as the interface sees them, in order.
std::vector<std::string> id_texts(std::span<const RecordId> ids);

}  // namespace gornbrim::api
