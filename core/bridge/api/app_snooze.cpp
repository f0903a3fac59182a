// Module app: snoozing. A task's reminders sleep until an instant, or until the end of a snooze
// choice; and the due a snooze choice would give a task, computed without writing.
#include <optional>
#include <string>
#include <utility>

#include "bridge_core/api.h"
#include "core/bridge/api/clock.h"
#include "core/bridge/api/lists.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/task_records.h"
#include "core/domain/snooze.h"
#include "core/storage/completion.h"

namespace gornbrim::api::app {
namespace {

using bridge::ErrorCode;
using bridge::FfiError;

FfiError no_snooze_time() { return FfiError::of(ErrorCode::invalid, "snooze time out of range"); }

SnoozeChoice to_choice(bridge::SnoozeChoice choice) {
  switch (choice) {
    case bridge::SnoozeChoice::hour:
      return SnoozeChoice::Hour;
    case bridge::SnoozeChoice::tonight:
      return SnoozeChoice::Tonight;
    case bridge::SnoozeChoice::tomorrow:
      return SnoozeChoice::Tomorrow;
    case bridge::SnoozeChoice::nextWeek:
      return SnoozeChoice::NextWeek;
  }
  return SnoozeChoice::Hour;  // the decoder lets no other value through
}

// The named zone when there is one by that name, else none.
const zones::Zone *named_zone(const std::optional<std::string> &name) { return name ? zones::find(*name) : nullptr; }

std::expected<void, FfiError> snooze(Store &store, const std::string &task_id, std::int64_t until_ms) {
  auto id = parse_id(task_id);
  if (!id) return std::unexpected(id.error());
  auto snoozed = store::snooze(store, *id, until_ms);
  if (!snoozed) return std::unexpected(ffi_error(snoozed.error()));
  return {};
}

}  // namespace

std::expected<void, FfiError> snooze_task(std::string task_id, std::int64_t until_ms) {
  // Stored as given, past or not.
  if (auto valid = check_date_of_ms(until_ms); !valid) return valid;
  auto held = store();
  if (!held) return std::unexpected(held.error());
  return snooze(**held, task_id, until_ms);
}

std::expected<void, FfiError> snooze_task_to(std::string task_id, bridge::SnoozeChoice choice, std::int64_t now_ms,
                                             std::optional<std::string> zone) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  // An unknown name is no error: the device's zone stands in.
  const zones::Zone *in = named_zone(zone);
  if (in == nullptr) in = &(*held)->device_timezone();
  if (auto valid = check_date_of_ms(now_ms); !valid) return valid;
  // A moment the calendar holds but the core cannot compute with has no snooze end either.
  auto now = from_unix_ms(now_ms);
  if (!now) return std::unexpected(no_snooze_time());
  auto until = snooze::snooze_until(to_choice(choice), *now, *in);
  if (!until) return std::unexpected(no_snooze_time());
  return snooze(**held, task_id, to_unix_ms(*until));
}

std::expected<bridge::DueDto, FfiError> snoozed_due(bridge::SnoozeChoice choice, std::optional<bridge::DueDto> due,
                                                    std::optional<std::string> zone) {
  const zones::Zone *in = named_zone(zone);
  if (in == nullptr) {
    auto held = store();
    if (!held) return std::unexpected(held.error());
    // Zones live as long as the process, so the store can go.
    in = &(*held)->device_timezone();
  }
  std::optional<Due> old;
  if (due) {
    auto converted = due_from_dto(*due);
    if (!converted) return std::unexpected(converted.error());
    old = std::move(*converted);
  }
  auto moved = snooze::snoozed_due(to_choice(choice), now(), *in, old);
  if (!moved) return std::unexpected(no_snooze_time());
  return due_to_dto(*moved);
}

}  // namespace gornbrim::api::app
