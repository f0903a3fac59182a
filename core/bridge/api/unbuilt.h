// The API functions that this build does not hold yet, one name a line under its module. The
// bridge still decodes their arguments, then answers each call with the internal error
// "<name> is not available in this build" (a panic reply with that text for a function that
// cannot fail, which has no error to give). Building a function means deleting its line here
// and defining it, with the signature bridge_core/api.h declares, in api/<module>.cpp.
#pragma once

#include <string>
#include <string_view>

#include "core/bridge/error.h"

namespace gornbrim::api {

inline constexpr std::string_view unbuilt_functions[] = {
    // app
    "export_backup",
    "import_backup",
    // daylife
    "world_day_life",
    // evening
    "world_aim_tile",
    "world_evening_story",
    "world_reveal_many",
    "world_week_story",
    // gate
    "world_check_gate",
    "world_gate",
    "world_gate_candidates",
    "world_open_gate",
    "world_unknown_regions",
    // groups
    "connect_answered",
    "connect_is_code",
    "connect_read",
    "connect_start",
    "delete_contact",
    "group_event_bill",
    "group_event_cancel",
    "group_event_hello",
    "group_event_name",
    "group_event_paid",
    "group_event_received",
    "group_event_rename",
    "group_event_reply",
    "group_event_revise",
    "list_contacts",
    "save_contact",
    // places
    "world_story",
    // today
    "world_today",
    // world
    "world_focus_finish_gain",
    "world_habit_light_gain",
    "world_light_gain",
    "world_low_water",
    "world_set_enabled",
};

constexpr bool is_unbuilt(std::string_view name) {
  for (std::string_view unbuilt : unbuilt_functions) {
    if (unbuilt == name) return true;
  }
  return false;
}

// "<name> is not available in this build".
std::string unavailable_text(std::string_view name);
bridge::FfiError unavailable(std::string_view name);

}  // namespace gornbrim::api
