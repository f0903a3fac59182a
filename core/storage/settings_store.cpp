// The store's reads and writes of the one settings record. The record need not exist: reads then
// give the defaults, and the first edit creates it.
#include <array>

#include "core/storage/store.h"

namespace gornbrim {
namespace {

constexpr std::uint16_t max_reminder_minutes = 1439;

// The stored record, or the defaults' record stamped `stamp` when there is none.
std::expected<Record, StoreError> load_or_default(Connection &conn, const Hlc &stamp) {
  auto record = store::load(conn, settings_id, RecordKind::Settings);
  if (!record && record.error().code == StoreError::Code::Missing) return Settings{}.to_record(stamp);
  return record;
}

}  // namespace

std::expected<Settings, StoreError> Store::settings() const {
  return read([](Connection &conn) -> std::expected<Settings, StoreError> {
    auto record = store::load(conn, settings_id, RecordKind::Settings);
    if (!record && record.error().code == StoreError::Code::Missing) return Settings{};
    if (!record) return std::unexpected(record.error());
    return store::read_view<Settings>(*record);
  });
}

std::expected<Settings, StoreError> Store::update_settings(const SettingsEdit &edit) {
  return write([&](Writer &w) -> std::expected<Settings, StoreError> {
    auto stored = load_or_default(w.connection(), w.stamp());
    if (!stored) return std::unexpected(stored.error());
    auto settings = store::read_view<Settings>(*stored);
    if (!settings) return settings;
    if (edit.theme) settings->theme = *edit.theme;
    if (edit.week_start) settings->week_start = *edit.week_start;
    if (edit.default_reminder_minutes) settings->default_reminder_minutes = *edit.default_reminder_minutes;
    // The resulting time is checked, so a stored time past the day is refused until an edit
    // gives a new one.
    if (settings->default_reminder_minutes > max_reminder_minutes) {
      return std::unexpected(
          StoreError::invalid(ValidationError{ValidationError::Code::OutOfRange, "default_reminder_minutes"}));
    }
    // A value that does not change keeps its stamp, so it never wins a merge it did not earn.
    Record edited = settings->to_record(w.stamp());
    for (std::string_view field : std::array<std::string_view, 3>{"theme", "week_start", "default_reminder_minutes"}) {
      const Stamped &now = edited.fields.find(field)->second;
      auto old = stored->fields.find(field);
      if (old == stored->fields.end() || old->second.value != now.value) stored->set(field, now.value, now.hlc);
    }
    if (auto put = w.put(*stored); !put) return std::unexpected(put.error());
    return settings;
  });
}

}  // namespace gornbrim
