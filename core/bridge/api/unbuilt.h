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
    // companion
    "world_companion",
    "world_take_companion_gift",
    // daylife
    "world_day_life",
    // debug
    "debug_jump_to_mist_forest",
    "debug_open_next_gate",
    "debug_pretend_day",
    "debug_pretend_presets",
    "debug_set_pretend_day",
    // deco
    "world_deco",
    "world_place_deco",
    "world_set_lantern_style",
    // evening
    "world_aim_tile",
    "world_evening_story",
    "world_reveal_many",
    "world_week_story",
    // festival
    "world_festival",
    "world_receive_gift",
    // festival_music
    "world_festival_music",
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
    // keepsake
    "world_keepsakes",
    "world_pick_keepsake",
    // memories
    "week_choose_expedition",
    "week_expeditions",
    "world_books",
    "world_memories",
    "world_year_map",
    // places
    "world_story",
    // today
    "world_today",
    // wild
    "world_wild_place",
    "world_wilds",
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
