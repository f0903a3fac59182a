/*
 * Converts settings to and from a stored record. Reading fails on a wrong record kind or a
 * getter's error, while an absent or unusable value leaves the field as Settings initialises it.
 * Writing gives all three fields the same stamp.
 */
#include "core/domain/settings.h"

namespace gornbrim {

std::string_view name(Theme theme) {
  switch (theme) {
    case Theme::Light:
      return "light";
    case Theme::Dark:
      return "dark";
    case Theme::System:
      break;
  }
  return "system";
}

std::expected<Settings, DecodeError> Settings::from_record(const Record &record) {
  if (record.kind != RecordKind::Settings) {
    return std::unexpected(DecodeError::wrong_kind(RecordKind::Settings, record.kind));
  }
  Settings s{.id = record.id};
  auto theme = record.get_text("theme");
  if (!theme) return std::unexpected(theme.error());
  // Other text, "system" included, leaves the theme unchanged.
  if (*theme == "dark") s.theme = Theme::Dark;
  if (*theme == "light") s.theme = Theme::Light;
  auto week_start = record.get_int("week_start");
  if (!week_start) return std::unexpected(week_start.error());
  if (*week_start && **week_start >= 1 && **week_start <= 7) {
    // ISO numbering: 7 is Sunday, which std::chrono::weekday also accepts as 7.
    s.week_start = std::chrono::weekday{static_cast<unsigned>(**week_start)};
  }
  auto reminder_minutes = record.get_int("default_reminder_minutes");
  if (!reminder_minutes) return std::unexpected(reminder_minutes.error());
  // The range check must precede the narrowing cast: 65536 would otherwise become 0.
  if (*reminder_minutes && **reminder_minutes >= 0 && **reminder_minutes <= 65'535) {
    s.default_reminder_minutes = static_cast<std::uint16_t>(**reminder_minutes);
  }
  return s;
}

Record Settings::to_record(Hlc stamp) const {
  Record r{.id = id, .kind = RecordKind::Settings, .fields = {}};
  r.set("theme", std::string(name(theme)), stamp);
  // ISO encoding writes Sunday as 7, which from_record accepts; a C encoding of 0 would fail its
  // range check and lose the setting.
  r.set("week_start", std::int64_t{week_start.iso_encoding()}, stamp);
  r.set("default_reminder_minutes", std::int64_t{default_reminder_minutes}, stamp);
  return r;
}

}  // namespace gornbrim
