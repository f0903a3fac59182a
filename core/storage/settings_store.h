// The store's settings record and the pinned filters' text. Thread-safe as the store is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/settings.h"
#include "core/storage/edits.h"
#include "core/storage/store_error.h"

namespace gornbrim {
class Store;
}  // namespace gornbrim

namespace gornbrim::store {

// The settings record (fixed id). It need not exist: reads then give the defaults and the
// pinned filters an empty text, and the first write creates it.
std::expected<Settings, StoreError> settings(const Store &store);
// Re-stamps only the fields whose value changes, yet always writes the record. The reminder
// time must stay within the day (at most 1439) when the edit sets it.
std::expected<Settings, StoreError> update_settings(Store &store, const SettingsEdit &edit);
// The text the bridge keeps the pinned task filters in; the store does not look inside.
std::expected<std::string, StoreError> pinned_filters(const Store &store);
std::expected<void, StoreError> set_pinned_filters(Store &store, std::string text);

}  // namespace gornbrim::store
