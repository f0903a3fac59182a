// The stored form of the pinned task filters: one compact JSON array of {"name", "filter"}
// objects, kept as a single text in the settings record. Writing is exact (key order, no
// spaces); reading is lenient about spacing, key order, unknown keys and missing criteria, but
// refuses a repeated key. Pure; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_core/dto.h"

namespace gornbrim::api::filters {

// None when a text cannot be written as JSON (bytes that are not UTF-8).
std::optional<std::string> pinned_filters_text(std::span<const bridge::PinnedFilterDto> filters);

// None when the text is not a stored form: not JSON, not an array, a missing "name" or
// "filter", a value of the wrong type, a repeated key, anything after the array.
std::optional<std::vector<bridge::PinnedFilterDto>> read_pinned_filters(std::string_view text);

}  // namespace gornbrim::api::filters
