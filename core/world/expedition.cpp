/*
 * Turns task and habit lists into a week's challenges and decides whether one was kept. Offers are
 * worked out anew from the lists on each call, so a stored choice has to be resolved by
 * challenge_of and put back among them by with_chosen. choice_of and week_key write the stored
 * texts that challenge_of and parse_week read. Nothing is shared between calls, and unreadable
 * text comes back as an empty optional.
 */
#include "core/world/expedition.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace gornbrim::expedition {
namespace {

constexpr std::string_view lantern_choice = "lantern";

// One or more decimal digits and nothing else, at most `most`.
std::optional<std::uint64_t> decimal(std::string_view digits, std::uint64_t most) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the value is at most 2^32 - 1 with these callers before it is
    // multiplied again and cannot overflow 64 bits, however long the text. Leading zeros leave it
    // at 0.
    if (value > most) return std::nullopt;
  }
  return value;
}

std::optional<std::int32_t> signed_year(std::string_view text) {
  bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '+' || negative)) text.remove_prefix(1);
  // The negative side reaches one further: 2147483648 is refused as a year, but -2147483648 is
  // read. The negation below is done in 64 bits because that magnitude does not fit a positive
  // int32.
  const std::uint64_t most = std::numeric_limits<std::int32_t>::max();
  auto magnitude = decimal(text, negative ? most + 1 : most);
  if (!magnitude) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(*magnitude)
                                            : static_cast<std::int64_t>(*magnitude));
}

std::optional<std::uint32_t> unsigned_week(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto value = decimal(text, std::numeric_limits<std::uint32_t>::max());
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// The candidate at week number mod their count, in ascending id order.
template <typename T>
const T *pick_for_week(std::vector<const T *> candidates, IsoWeek week) {
  // Also keeps the modulo below from dividing by zero.
  if (candidates.empty()) return nullptr;
  // Sorting makes the pick independent of the order in which the caller lists the records.
  std::ranges::stable_sort(candidates, {}, [](const T *c) { return c->id; });
  // Week 5 with three candidates gives 5 mod 3 = 2, the third smallest id.
  return candidates[week.week % candidates.size()];
}

}  // namespace

std::string week_key(IsoWeek week) { return fmt::format("{}_{}", week.year, week.week); }

std::optional<Date> parse_week(std::string_view key) {
  // Splits at the first "_"; a second one stays in the week part, where it fails as a non-digit.
  auto split = key.find('_');
  if (split == std::string_view::npos) return std::nullopt;
  auto year = signed_year(key.substr(0, split));
  auto number = unsigned_week(key.substr(split + 1));
  if (!year || !number) return std::nullopt;
  return iso_week_monday(IsoWeek{*year, *number});
}

std::vector<Challenge> offers(std::span<const Task> tasks, std::span<const Habit> habits, IsoWeek week) {
  std::vector<const Task *> milestones;
  for (const Task &t : tasks) {
    // A finished milestone leaves the count, so finishing one can change the week's pick.
    if (!t.deleted && t.milestone && !t.completed_at) milestones.push_back(&t);
  }
  std::vector<const Habit *> live;
  for (const Habit &h : habits) {
    if (!h.deleted) live.push_back(&h);
  }
  std::vector<Challenge> out;
  if (const Task *t = pick_for_week(std::move(milestones), week)) out.push_back(Challenge::milestone(*t));
  if (const Habit *h = pick_for_week(std::move(live), week)) out.push_back(Challenge::habit(*h));
  out.push_back(Challenge::lantern());
  return out;
}

std::optional<Challenge> challenge_of(std::string_view choice, std::span<const Task> tasks,
                                      std::span<const Habit> habits) {
  if (choice == lantern_choice) return Challenge::lantern();
  auto id = RecordId::from_str(choice);
  if (!id) return std::nullopt;
  // A chosen milestone that has since been finished still resolves.
  auto task = std::ranges::find_if(tasks, [&](const Task &t) { return t.id == *id && !t.deleted && t.milestone; });
  if (task != tasks.end()) return Challenge::milestone(*task);
  auto habit = std::ranges::find_if(habits, [&](const Habit &h) { return h.id == *id && !h.deleted; });
  if (habit != habits.end()) return Challenge::habit(*habit);
  return std::nullopt;
}

std::string choice_of(const Challenge &challenge) {
  return challenge.kind == ChallengeKind::Lantern ? std::string(lantern_choice) : challenge.id.fmt();
}

std::vector<Challenge> with_chosen(std::vector<Challenge> offers, Challenge chosen) {
  auto same_kind = std::ranges::find(offers, chosen.kind, &Challenge::kind);
  if (same_kind != offers.end()) {
    *same_kind = std::move(chosen);
  } else {
    offers.insert(offers.begin(), std::move(chosen));
  }
  return offers;
}

bool kept(const Challenge &challenge, std::span<const Task> tasks, std::span<const Habit> habits, IsoWeek week) {
  switch (challenge.kind) {
    case ChallengeKind::Milestone:
      // Finished in any week.
      return std::ranges::any_of(
          tasks, [&](const Task &t) { return t.id == challenge.id && !t.deleted && t.completed_at.has_value(); });
    case ChallengeKind::Habit: {
      auto habit = std::ranges::find(habits, challenge.id, &Habit::id);
      return habit != habits.end() && habit->done_in(week) >= habit->weekly_goal;
    }
    case ChallengeKind::Lantern: {
      std::vector<Date> lit;
      for (const Task &t : tasks) {
        if (t.deleted) continue;
        for (Date day : t.all_lantern_days()) {
          // completed_until is exclusive: with 2026-01-31 an open task counts for January 30 but
          // not for the 31st.
          bool done = t.completed_at || (t.completed_until && day < *t.completed_until);
          if (done && iso_week(day) == week) lit.push_back(day);
        }
      }
      // unique drops only adjacent repeats, so the days must be sorted first. Monday, Monday,
      // Wednesday leaves two days, one too few.
      std::ranges::sort(lit);
      return std::ranges::unique(lit).begin() - lit.begin() >= 3;
    }
  }
  return false;
}

}  // namespace gornbrim::expedition
