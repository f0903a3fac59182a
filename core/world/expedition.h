// Weekly expeditions: each ISO week offers up to three challenges (finish a milestone, keep a
// habit for the week, light lanterns on three days), one of which the player may choose. The
// week keys and choice texts stored in the world record, read back here; whether a challenge
// is kept. Pure functions over borrowed inputs, checking the deleted flags themselves; they
// never fail and touch no storage. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/domain/habit.h"
#include "core/domain/ids.h"
#include "core/domain/task.h"

namespace gornbrim {

// In the order of the bridge's challenge kinds.
enum class ChallengeKind : std::uint8_t { Milestone, Habit, Lantern };

// A milestone (a task's id and title), a habit (its id and name) or the lantern challenge,
// which carries no data. Two challenges are the same when kind, id and text are; lantern
// challenges always are.
struct Challenge {
  ChallengeKind kind = ChallengeKind::Lantern;
  RecordId id{};
  std::string text{};

  static Challenge milestone(const Task &of) { return {ChallengeKind::Milestone, of.id, of.title}; }
  static Challenge habit(const Habit &of) { return {ChallengeKind::Habit, of.id, of.name}; }
  static Challenge lantern() { return {}; }

  bool operator==(const Challenge &other) const {
    return kind == other.kind && (kind == ChallengeKind::Lantern || (id == other.id && text == other.text));
  }
};

namespace expedition {

// "2026_5": the ISO year and week number in decimal, joined by "_".
std::string week_key(IsoWeek week);
// The Monday of a week key's week. Leading zeros and a "+" are read; anything else that is not
// a signed 32-bit year, "_", and an unsigned 32-bit week of that year is none.
std::optional<Date> parse_week(std::string_view key);

// The week's milestone (the open milestone at week number mod their count, by id), its habit
// (likewise among the live habits), and the lantern challenge, in that order.
std::vector<Challenge> offers(std::span<const Task> tasks, std::span<const Habit> habits, IsoWeek week);

// The challenge a stored choice names: "lantern", or the id of a live milestone task (finished
// or not) or else of a live habit; none otherwise.
std::optional<Challenge> challenge_of(std::string_view choice, std::span<const Task> tasks,
                                      std::span<const Habit> habits);
// "lantern", or the challenge's id in its hyphenated lower-case form.
std::string choice_of(const Challenge &challenge);

// The chosen challenge in place of the first offer of its kind, or in front when none is.
std::vector<Challenge> with_chosen(std::vector<Challenge> offers, Challenge chosen);

// A milestone finished in any week; a habit done on at least its weekly goal of days in the
// week; lanterns lit on at least three distinct days of the week by finished tasks.
bool kept(const Challenge &challenge, std::span<const Task> tasks, std::span<const Habit> habits, IsoWeek week);

}  // namespace expedition
}  // namespace gornbrim
