// Module app: the task lists and the settings.
#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <string_view>

#include "bridge_core/api.h"
#include "core/bridge/api/lists.h"
#include "core/bridge/api/store_handle.h"
#include "core/domain/default_list.h"
#include "core/storage/settings_store.h"
#include "core/storage/tasks.h"

namespace gornbrim::api {
namespace {

using bridge::ErrorCode;
using bridge::FfiError;

// A new list takes the colour at (live lists before it) modulo 9.
constexpr std::array<std::string_view, 9> palette = {
    "#4F7CFF", "#E5484D", "#F76B15", "#FFC53D", "#30A46C", "#12A594", "#8E4EC6", "#D6409F", "#8D8D8D",
};

// System and any value outside the enumerators both reach the return after the switch, so the
// function always yields a valid DTO theme. With no default label, a compiler can warn here when
// Theme gains an enumerator.
bridge::ThemeDto to_dto(Theme theme) {
  switch (theme) {
    case Theme::Light:
      return bridge::ThemeDto::light;
    case Theme::Dark:
      return bridge::ThemeDto::dark;
    case Theme::System:
      break;
  }
  return bridge::ThemeDto::system;
}

// The inverse of the theme conversion above, with the same fallback: whatever is neither light nor
// dark is stored as System.
Theme from_dto(bridge::ThemeDto theme) {
  switch (theme) {
    case bridge::ThemeDto::light:
      return Theme::Light;
    case bridge::ThemeDto::dark:
      return Theme::Dark;
    case bridge::ThemeDto::system:
      break;
  }
  return Theme::System;
}

// The week start leaves in ISO numbering, Monday 1 to Sunday 7, which is the same range
// update_settings accepts, so a value read here can be sent back unchanged.
bridge::SettingsDto to_dto(const Settings &s) {
  return {
      .theme = to_dto(s.theme),
      .weekStart = static_cast<std::uint8_t>(s.week_start.iso_encoding()),
      .defaultReminderMinutes = s.default_reminder_minutes,
  };
}

}  // namespace

// The open count is a parameter because it comes from a query of its own, separate from the one
// that reads the lists.
bridge::ListDto list_to_dto(const List &list, std::uint32_t open_count) {
  return {.id = list.id.fmt(), .name = list.name, .color = list.color, .icon = list.icon, .openCount = open_count};
}

// Turns a failed parse into the bridge's invalid error, so callers can pass id.error() on as it
// is.
std::expected<RecordId, FfiError> parse_id(std::string_view text) {
  auto id = RecordId::from_str(text);
  if (!id) return std::unexpected(FfiError::of(ErrorCode::invalid, "malformed id"));
  return *id;
}

// Keeps three outcomes apart: no text is a success holding an empty optional, readable text a
// success holding the id, and malformed text an error. A caller must test the outer expected
// before looking at the inner optional.
std::expected<std::optional<RecordId>, FfiError> parse_optional_id(const std::optional<std::string> &text) {
  if (!text) return std::optional<RecordId>{};
  auto id = parse_id(*text);
  if (!id) return std::unexpected(id.error());
  return std::optional(*id);
}

// The texts come out in the order of the ids, one for each, duplicates included.
std::vector<std::string> id_texts(std::span<const RecordId> ids) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (const RecordId &id : ids) out.push_back(id.fmt());
  return out;
}

// Start and end ignore any anchor that was sent. Before and after leave the switch and share the
// anchor checks below, so a missing anchor and a malformed one give different messages.
std::expected<Position, FfiError> position(const bridge::PositionDto &dto) {
  switch (dto.kind) {
    case bridge::PositionKind::start:
      return Position::start();
    case bridge::PositionKind::end:
      return Position::end();
    case bridge::PositionKind::before:
    case bridge::PositionKind::after:
      break;
  }
  if (!dto.anchor) return std::unexpected(FfiError::of(ErrorCode::invalid, "position needs an anchor id"));
  auto anchor = parse_id(*dto.anchor);
  if (!anchor) return std::unexpected(anchor.error());
  return dto.kind == bridge::PositionKind::before ? Position::before(*anchor) : Position::after(*anchor);
}

namespace app {

// Joins two reads of the store: open-task counts by list, then the lists themselves. The result
// keeps the order in which the store returns the lists.
std::expected<std::vector<bridge::ListDto>, FfiError> get_lists() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto counts = store::open_task_counts(**held);
  if (!counts) return std::unexpected(ffi_error(counts.error()));
  std::map<RecordId, std::uint32_t> open;
  for (const store::OpenTaskCount &c : *counts) open[c.list_id] = c.open;
  auto lists = store::lists(**held);
  if (!lists) return std::unexpected(ffi_error(lists.error()));
  std::vector<bridge::ListDto> out;
  out.reserve(lists->size());
  for (const List &list : *lists) {
    auto count = open.find(list.id);
    // A list without an entry in the counts is reported with 0 open tasks. Looking it up with find
    // avoids adding an entry to the map.
    out.push_back(list_to_dto(list, count == open.end() ? 0 : count->second));
  }
  return out;
}

// The palette colour goes into the creating write itself: a failure then leaves no list
// behind, so retrying the call cannot make a second one.
std::expected<bridge::ListDto, FfiError> create_list(std::string name, std::optional<std::string> kind) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto lists = store::lists(**held);
  if (!lists) return std::unexpected(ffi_error(lists.error()));
  // With 11 lists the index is 11 % 9 = 2, which gives "#F76B15". The size is taken before the new
  // list exists, so the first list gets index 0.
  std::string color(palette[lists->size() % palette.size()]);
  // No kind, or one that parse does not recognise, leaves this empty, and the call then makes an
  // ordinary list at the end instead of failing.
  std::optional<default_list::Kind> default_kind = kind ? default_list::parse(*kind) : std::nullopt;
  auto created = default_kind ? store::create_default_list(**held, std::move(name), *default_kind, std::move(color))
                              : store::create_list(**held, std::move(name), Position::end(), std::move(color));
  if (!created) return std::unexpected(ffi_error(created.error()));
  return list_to_dto(*created, 0);
}

// The store is fetched before the id is parsed, so a closed store is reported even when the id is
// malformed too. The other calls here that take a list id keep the same order.
std::expected<bridge::ListDto, FfiError> update_list(std::string list_id, bridge::ListEditDto edit) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto id = parse_id(list_id);
  if (!id) return std::unexpected(id.error());
  auto updated = store::update_list(
      **held, *id,
      ListEdit{.name = std::move(edit.name), .color = std::move(edit.color), .icon = std::move(edit.icon)});
  if (!updated) return std::unexpected(ffi_error(updated.error()));
  return list_to_dto(*updated, 0);
}

// Checks run as store, list id, then target position, and the first failure is returned before
// anything is moved.
std::expected<void, FfiError> move_list(std::string list_id, bridge::PositionDto to) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto id = parse_id(list_id);
  if (!id) return std::unexpected(id.error());
  auto where = position(to);
  if (!where) return std::unexpected(where.error());
  auto moved = store::move_list(**held, *id, *where);
  if (!moved) return std::unexpected(ffi_error(moved.error()));
  return {};
}

// Hands back, as text, the ids that the store's delete returns.
std::expected<std::vector<std::string>, FfiError> delete_list(std::string list_id) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto id = parse_id(list_id);
  if (!id) return std::unexpected(id.error());
  auto deleted = store::delete_list(**held, *id);
  if (!deleted) return std::unexpected(ffi_error(deleted.error()));
  return id_texts(*deleted);
}

std::expected<bridge::SettingsDto, FfiError> get_settings() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto settings = store::settings(**held);
  if (!settings) return std::unexpected(ffi_error(settings.error()));
  return to_dto(*settings);
}

std::expected<bridge::SettingsDto, FfiError> update_settings(bridge::SettingsEditDto edit) {
  // Checked before the store is fetched, so a bad week start is reported even with the store
  // closed. Zero is refused although std::chrono::weekday would read it as Sunday, which leaves 7
  // as the one number for that day.
  if (edit.weekStart && (*edit.weekStart < 1 || *edit.weekStart > 7)) {
    return std::unexpected(FfiError::of(ErrorCode::invalid, "week_start must be 1 to 7"));
  }
  auto held = store();
  if (!held) return std::unexpected(held.error());
  SettingsEdit change;
  // A field absent from the edit stays unset in the change, so the store can tell "leave it" from
  // a new value.
  if (edit.theme) change.theme = from_dto(*edit.theme);
  if (edit.weekStart) change.week_start = std::chrono::weekday(*edit.weekStart);  // 7 is Sunday
  change.default_reminder_minutes = edit.defaultReminderMinutes;
  auto updated = store::update_settings(**held, change);
  if (!updated) return std::unexpected(ffi_error(updated.error()));
  // The reply is built from the settings the store returns, not from the edit, so it also carries
  // the fields the edit left out.
  return to_dto(*updated);
}

}  // namespace app
}  // namespace gornbrim::api
