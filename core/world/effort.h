// Effort bonuses: light for effort that is not a finished task (focus sessions, habit
// check-ins, wild-board patches, kept expeditions, focus time on tasks then finished), capped
// per source and per day, with a bonus for mixing kinds of effort on one day. Pure functions
// over borrowed inputs; sums saturate; safe from any thread.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/world/ledger.h"

namespace gornbrim::effort {

enum class Source : std::uint8_t {
  Focus = 0,
  CheckIn = 1,
  Reserved = 2,  // no record carries it
  WildBoard = 3,
  Expedition = 4,
  FocusedTask = 5,
};

// The daily cap of each source, indexed by its value.
inline constexpr std::array<std::uint32_t, 6> CAPS{8, 6, 4, 4, 6, 4};
// The bonus of a day with n kinds of effort (a completion day counts as one), indexed by
// min(n, 3).
inline constexpr std::array<std::uint32_t, 4> BONUS{0, 0, 1, 2};

// One effort record: what made it (a session, habit, patch, week or task, as a number), the
// local day it belongs to, its size and its source.
struct Effort {
  Uint128 id = 0;
  Date date{};
  std::uint32_t units = 0;
  Source source = Source::Focus;
  auto operator<=>(const Effort &) const = default;
};

// Focus time on a task (its number as in Completion), one per focus session that names a task.
struct TaskFocus {
  Uint128 task = 0;
  std::uint32_t minutes = 0;
  Date day{};
  bool operator==(const TaskFocus &) const = default;
};

// Per (date, source) with a record: the largest units of each id, added up and capped.
std::map<std::pair<Date, Source>, std::uint32_t> per_source(std::span<const Effort> efforts);

// Per date with effort above zero: the capped sources' sum held at 12, plus the day's bonus.
// At most 14.
std::map<Date, std::uint32_t> extra_daily(std::span<const Completion> completions, std::span<const Effort> efforts);

// The sum of extra_daily.
std::uint32_t extra(std::span<const Completion> completions, std::span<const Effort> efforts);

// The FocusedTask efforts: focus time is credited to its task's earliest own completion from
// the focus day to six days after it; a task and day with at least 15 minutes gives 3 units
// when that day's completion lit its lantern, else 2. Ascending by task, then date.
std::vector<Effort> focused_tasks(std::span<const Completion> completions, std::span<const TaskFocus> focus);

}  // namespace gornbrim::effort
