// The settings view of the one settings record (fixed id). Plain value. The record also holds
// fields other modules own ("pinned_filters", payment details); this view leaves them alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "core/domain/errors.h"
#include "core/domain/ids.h"
#include "core/domain/record.h"

namespace gornbrim {

// 5e77116e-5500-4000-8000-5e77116e5501
inline constexpr RecordId settings_id{
    RecordId::Bytes{0x5E, 0x77, 0x11, 0x6E, 0x55, 0x00, 0x40, 0x00, 0x80, 0x00, 0x5E, 0x77, 0x11, 0x6E, 0x55, 0x01}};

enum class Theme { System, Light, Dark };
// "system", "light", "dark".
std::string_view name(Theme theme);

struct Settings {
  RecordId id = settings_id;
  Theme theme = Theme::System;
  std::chrono::weekday week_start = std::chrono::Monday;
  std::uint16_t default_reminder_minutes = 540;  // minutes after local midnight

  // Values out of range read as their defaults; only a wrong variant fails. The record's id is
  // taken as it is.
  static std::expected<Settings, DecodeError> from_record(const Record &record);

  // "theme", "week_start" (ISO weekday 1 to 7) and "default_reminder_minutes", with `stamp`.
  Record to_record(Hlc stamp) const;

  bool operator==(const Settings &) const = default;
};

}  // namespace gornbrim
