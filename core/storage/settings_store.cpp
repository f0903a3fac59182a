// The settings record in the store: its view with defaults, its edit, and the pinned-filters
// text it also carries. A new database has no settings record until the first write.
#include "core/storage/settings_store.h"

#include "core/storage/internal/rows.h"
#include "core/storage/store.h"

namespace gornbrim::store {
std::expected<Settings, StoreError> settings(const Store &store) {
  return store.read([](Connection &conn) -> std::expected<Settings, StoreError> {
    auto stored = stored_settings(conn);
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return Settings{};
    return store::read_view<Settings>(**stored);
  });
}

std::expected<Settings, StoreError> update_settings(Store &store, const SettingsEdit &edit) {
  return store.write([&](Writer &w) -> std::expected<Settings, StoreError> {
    auto record = settings_to_edit(w);
    if (!record) return std::unexpected(record.error());
    auto view = store::read_view<Settings>(*record);
    if (!view) return view;
    if (edit.theme) view->theme = *edit.theme;
    if (edit.week_start) view->week_start = *edit.week_start;
    if (edit.default_reminder_minutes) view->default_reminder_minutes = *edit.default_reminder_minutes;
    // Only a time this edit sets is checked: a stored one out of range (written by another
    // device) must not block edits of the other settings. It keeps its stamp below.
    if (edit.default_reminder_minutes && *edit.default_reminder_minutes > last_minute_of_day) {
      return std::unexpected(
          StoreError::invalid(ValidationError{ValidationError::Code::OutOfRange, "default_reminder_minutes"}));
    }
    Record edited = view->to_record(w.stamp());
    for (std::string_view name : {"theme", "week_start", "default_reminder_minutes"}) {
      auto fresh = edited.fields.find(name);
      if (fresh == edited.fields.end()) continue;
      auto old = record->fields.find(name);
      if (old != record->fields.end() && old->second.value == fresh->second.value) continue;
      record->set(name, fresh->second.value, fresh->second.hlc);
    }
    if (auto put = w.put(*record); !put) return std::unexpected(put.error());
    return view;
  });
}

std::expected<std::string, StoreError> pinned_filters(const Store &store) {
  return store.read([](Connection &conn) -> std::expected<std::string, StoreError> {
    auto stored = stored_settings(conn);
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return std::string();
    auto field = (*stored)->fields.find("pinned_filters");
    if (field == (*stored)->fields.end()) return std::string();
    const auto *text = std::get_if<std::string>(&field->second.value);
    return text ? *text : std::string();
  });
}

std::expected<void, StoreError> set_pinned_filters(Store &store, std::string text) {
  return store.write([&](Writer &w) -> std::expected<void, StoreError> {
    auto record = settings_to_edit(w);
    if (!record) return std::unexpected(record.error());
    record->set("pinned_filters", std::move(text), w.stamp());
    return w.put(*record);
  });
}

}  // namespace gornbrim::store
