// Story tallies and story lines: what the evening story and the week story tell, as lines of a
// template, a count and sometimes a name, which the interface layer puts into words. Pure
// functions over borrowed inputs; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/world/ledger.h"

namespace gornbrim {

// In the order of the bridge's story template enumeration.
enum class StoryTemplate : std::uint8_t {
  evening,
  sinceDays,
  tasks,
  quiet,
  lantern,
  lanternDays,
  tiles,
  find,
  finds,
  waiting,
  week,
  weekLanterns,
  weekQuiet,
  chest,
};

// The evening story's input: the finds in the caller's order, the days since the start (at
// least 1), tasks and lantern days in those days, lit tiles, and the light waiting.
struct DayFacts {
  std::vector<std::string> finds{};
  std::uint32_t days = 0;
  std::uint32_t tasks = 0;
  std::uint32_t lantern = 0;
  std::uint32_t tiles = 0;
  std::uint32_t waiting = 0;
  bool operator==(const DayFacts &) const = default;
};

// The week story's input.
struct WeekFacts {
  std::vector<std::string> finds{};
  IsoWeek week{};
  std::uint32_t lantern_days = 0;
  std::uint32_t tiles = 0;
  std::uint32_t chest = 0;  // the week's bonus light
  bool operator==(const WeekFacts &) const = default;
};

namespace story {

struct StoryLine {
  std::optional<std::string> name;  // a find's id on `find` lines
  std::uint32_t count = 0;
  StoryTemplate template_ = StoryTemplate::evening;
  bool operator==(const StoryLine &) const = default;
};

struct Tally {
  std::uint32_t tasks = 0;         // distinct (task, date) pairs, steps aside
  std::uint32_t lantern_days = 0;  // distinct dates with a lantern lit
  bool operator==(const Tally &) const = default;
};

// Over the completions dated from `from` to `to`, both included.
Tally tally(std::span<const Completion> completions, Date from, Date to);

// Monday and Sunday of the week; 1970-01-01 to 1970-01-07 for a week that does not exist or
// lies outside the calendar.
std::pair<Date, Date> week_days(IsoWeek week);

// The facts of the ISO week of `day`; `finds` is moved into the result.
WeekFacts week_facts(std::span<const Completion> completions, Date day, std::uint32_t tiles,
                     std::vector<std::string> finds);

std::vector<StoryLine> week_story(const WeekFacts &facts);
std::vector<StoryLine> day_story(const DayFacts &facts);

}  // namespace story
}  // namespace gornbrim
