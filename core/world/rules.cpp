/*
 * Answers each question about the map by reading the world beside a region's definition, and gives
 * either a denial reason or nothing when the action is allowed. Reveals run through check_reveal
 * into the internal check, with the pending tiles carrying what earlier steps of the same action
 * opened and cost. Light comes from the completions, the efforts and the world through earned,
 * earned_all and spent; balance subtracts, and the caller hands that figure back to the reveal and
 * build checks. Since the world is only read here, a caller must apply an action and work out the
 * balance again before checking the next one.
 */
#include "core/world/rules.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "core/common/utf8.h"
#include "core/world/internal/reveal.h"
#include "core/world/season.h"

namespace gornbrim::rules {
namespace {

// The sum comes in 64 bits, so 4294967295 + 1 is still exact here and is cut to 4294967295 rather
// than wrapping to 0.
constexpr std::uint32_t clamp_to_u32(std::uint64_t sum) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

// gate_candidates sorts by *completed_at, so the test for a completion has to stay here.
bool is_gate_candidate(const Task &task) { return !task.deleted && task.milestone && task.completed_at; }

// The split-and-join of a gate name's first step.
std::string join_words(std::string_view title) {
  std::string joined;
  std::size_t word = 0;  // where the current word began
  bool in_word = false;
  for (auto at = utf8::Scalars(title).begin(), end = utf8::Scalars(title).end(); at != end; ++at) {
    const bool white = utf8::is_white_space(*at);
    if (!white && !in_word) {
      word = at.position();
      in_word = true;
    } else if (white && in_word) {
      // Still empty before the first word, so leading white space adds no separator.
      if (!joined.empty()) joined += ' ';
      joined += title.substr(word, at.position() - word);
      in_word = false;
    }
  }
  // A title that ends in a word has no white space after it to close that word.
  if (in_word) {
    if (!joined.empty()) joined += ' ';
    joined += title.substr(word);
  }
  return joined;
}

// Tab and the line breaks lie in these ranges too, but join_words has turned them into spaces
// before gate_name asks.
bool is_control(char32_t c) { return c <= 0x1F || (0x7F <= c && c <= 0x9F); }

}  // namespace

std::optional<RevealDeny> check_reveal(const RegionDef &def, const World &world, std::uint32_t balance,
                                       bool milestone_done, std::uint16_t x, std::uint16_t y,
                                       std::span<const Tile> pending) {
  const auto is_pending = [&](Tile n) { return std::ranges::find(pending, n) != pending.end(); };
  // Counts entries, not distinct tiles: a paid tile listed twice is charged twice.
  const auto paid = std::ranges::count_if(pending, [&](Tile p) { return !def.is_free(p.x, p.y); });
  return internal::check_reveal(def, world, balance, milestone_done, x, y, is_pending,
                                static_cast<std::uint64_t>(paid));
}

std::optional<RevealDeny> check_reveal_on(const RegionDef &def, const World &world, std::uint32_t balance,
                                          bool milestone_done, std::uint16_t x, std::uint16_t y,
                                          std::span<const Tile> pending, Date local_date) {
  if (auto deny = check_reveal(def, world, balance, milestone_done, x, y, pending)) return deny;
  // Asked last, so a shoal that is also unaffordable reports NeedLight, not HighWater.
  if (def.is_shoal(x, y) && !season::spring_tide(local_date)) return RevealDeny::HighWater;
  return std::nullopt;
}

std::vector<Tile> cluster_tiles(const RegionDef &def, const World &world, std::uint32_t balance, bool milestone_done,
                                std::uint16_t x, std::uint16_t y, std::span<const Tile> pending) {
  std::vector<Tile> extra;
  // in_cluster goes first because the loop reads def.cluster, which a region without a cluster
  // does not have.
  if (!def.in_cluster(x, y) || check_reveal(def, world, balance, milestone_done, x, y, pending)) return extra;
  // The balance is never lowered in the loop; the growing batch raises the price instead. At
  // balance 3 with nothing pending, the tile needs 1, the first neighbour 2, the second 3, and a
  // third would need 4.
  std::vector<Tile> batch(pending.begin(), pending.end());
  batch.push_back({x, y});
  for (const Tile n : internal::neighbours(x, y)) {
    if (extra.size() >= def.cluster->count) break;
    if (!def.in_cluster(n.x, n.y) || def.landmark_at(n.x, n.y) || std::ranges::find(batch, n) != batch.end()) continue;
    // Goes on to the next neighbour, since a denial may concern this tile alone, such as one
    // already explored.
    if (check_reveal(def, world, balance, milestone_done, n.x, n.y, batch)) continue;
    batch.push_back(n);
    extra.push_back(n);
  }
  return extra;
}

bool is_open(const RegionDef &def, const World &world, std::uint16_t x, std::uint16_t y) {
  // Asks for the free block, not is_free: the gift tile costs nothing, yet is closed ground until
  // revealed.
  return def.in_free_block({x, y}) || world.region(def.id).revealed.contains(Tile{x, y});
}

std::optional<Date> built_with(const RegionDef &def, const World &world, BuildingKind kind) {
  const RegionState &state = world.region(def.id);
  // Walks the definition's table, so a built id that the table lacks is never reported, and table
  // order, not date, picks among several of a kind.
  for (const BuildingDef &b : def.buildings) {
    if (b.kind != kind) continue;
    if (auto at = state.built.find(b.id); at != state.built.end()) return at->second;
  }
  return std::nullopt;
}

std::optional<Date> built_anywhere(const World &world, BuildingKind kind) {
  std::optional<Date> earliest;
  for (const RegionDef &def : region::REGIONS) {
    const auto day = built_with(def, world, kind);
    if (day && (!earliest || *day < *earliest)) earliest = day;
  }
  return earliest;
}

std::optional<BuildDeny> check_build(const RegionDef &def, const World &world, const BuildingDef &building,
                                     std::uint32_t balance) {
  const RegionState &state = world.region(def.id);
  if (state.built.contains(building.id)) return BuildDeny::Built;
  if (!state.found.contains(building.plan)) return BuildDeny::NeedBlueprint;
  // A crossing stands on water, so the player must reach the bank below it: for a site at (6, 7)
  // that is (6, 8).
  const Tile access = building.kind == BuildingKind::Cross
                          ? Tile{building.site.x, static_cast<std::uint16_t>(building.site.y + 1)}
                          : building.site;
  if (!is_open(def, world, access.x, access.y)) return BuildDeny::NeedSite;
  // A balance equal to the cost is enough.
  if (balance < building.cost || balance_uncertain(world)) return BuildDeny::NeedLight;
  return std::nullopt;
}

bool gate_open(const RegionDef &def, const World &world) {
  const RegionState &state = world.region(def.id);
  return state.revealed.contains(def.gate) && state.names.contains("gate");
}

std::optional<std::string> gate_name(std::string_view title) {
  const std::string joined = join_words(title);
  std::string name;
  std::size_t kept = 0;
  // The limit counts scalars kept, not bytes, and a dropped control character uses none of it.
  for (auto at = utf8::Scalars(joined).begin(), end = utf8::Scalars(joined).end(); at != end && kept < 60; ++at) {
    if (is_control(*at)) continue;
    const utf8::Decoded d = utf8::decode(joined, at.position());
    // A malformed sequence becomes U+FFFD, as the scalar it decodes to.
    name += d.scalar == utf8::replacement ? std::string_view("\xEF\xBF\xBD") : joined.substr(at.position(), d.length);
    ++kept;
  }
  // Only trailing white space goes (a dropped control character can leave a leading space).
  const std::string_view trimmed = utf8::trim(name);
  if (trimmed.empty()) return std::nullopt;
  // trimmed is a view into name, so the pointer difference is the length of the leading white
  // space. For " a" that is 1 + 1 = 2, which keeps the leading space.
  name.resize(static_cast<std::size_t>(trimmed.data() - name.data()) + trimmed.size());
  return name;
}

std::optional<GateDeny> check_gate(const RegionDef &def, const World &world, const Task &task) {
  if (!world.region(def.id).revealed.contains(def.gate)) return GateDeny::NotRevealed;
  // The tile is known to be revealed by now, so this comes down to whether the gate has its name.
  if (gate_open(def, world)) return GateDeny::Opened;
  if (task.deleted || !task.milestone) return GateDeny::NotMilestone;
  if (!task.completed_at) return GateDeny::NotDone;
  return std::nullopt;
}

std::vector<const Task *> gate_candidates(const RegionDef &def, const World &world, std::span<const Task> tasks) {
  std::vector<const Task *> candidates;
  if (!world.region(def.id).revealed.contains(def.gate) || gate_open(def, world)) return candidates;
  for (const Task &t : tasks) {
    if (is_gate_candidate(t)) candidates.push_back(&t);
  }
  // Stable, so equal completion times keep the order of `tasks`.
  std::ranges::stable_sort(candidates, std::greater<>{}, [](const Task *t) { return *t->completed_at; });
  return candidates;
}

bool region_open_in(std::span<const RegionDef> list, std::string_view id, const World &world) {
  const auto at = std::ranges::find(list, id, &RegionDef::id);
  if (at == list.end()) return false;
  const auto k = static_cast<std::size_t>(at - list.begin());
  if (k == 0) return true;
  // "four_b" shares its opening gate with the region before it. The k >= 2 test keeps the unsigned
  // k - 2 from wrapping.
  if (id == "four_b") return k >= 2 && gate_open(list[k - 2], world);
  if (gate_open(list[k - 1], world)) return true;
  // Either branch leads on: the region after "four_b" also opens by the gate of the one before
  // "four_b".
  return list[k - 1].id == "four_b" && k >= 2 && gate_open(list[k - 2], world);
}

bool region_open(const RegionDef &def, const World &world) { return region_open_in(region::REGIONS, def.id, world); }

std::vector<std::string> unknown_regions(const World &world) {
  std::vector<std::string> ids;
  for (const auto &[id, state] : world.regions) {
    if (!region::by_id(id) && !state.is_empty()) ids.push_back(id);
  }
  return ids;
}

std::uint32_t earned(const World &world, std::span<const Completion> completions) {
  // Each branch gives the whole total, so the lantern figure replaces the plain one; the
  // building's date plays no part, unlike the rest bonus below.
  std::uint64_t sum = built_anywhere(world, BuildingKind::LanternBonus) ? earned_with_lighthouse(completions)
                                                                        : gornbrim::earned(completions);
  if (auto since = built_anywhere(world, BuildingKind::RestWelcome)) sum += rest_bonus(completions, *since);
  return clamp_to_u32(sum);
}

std::uint32_t earned_all(const World &world, std::span<const Completion> completions,
                         std::span<const effort::Effort> efforts) {
  // Widened before adding, so the sum cannot wrap in 32 bits ahead of the clamp.
  return clamp_to_u32(std::uint64_t{earned(world, completions)} + effort::extra(completions, efforts));
}

std::uint32_t spent(const World &world) {
  std::uint64_t sum = 0;
  for (const auto &[id, state] : world.regions) {
    const RegionDef *def = region::by_id(id);
    if (!def) {
      // Without a definition there is no telling free tiles from paid ones, so each counts as 1.
      sum += state.revealed.size();
      continue;
    }
    sum += static_cast<std::uint64_t>(
        std::ranges::count_if(state.revealed, [&](Tile t) { return !def->is_free(t.x, t.y); }));
    for (const auto &[building_id, day] : state.built) {
      // A building id the region does not define adds nothing.
      if (const BuildingDef *b = def->building(building_id)) sum += b->cost;
    }
  }
  return clamp_to_u32(sum);
}

std::uint32_t balance(std::uint32_t earned, const World &world) {
  const std::uint32_t out = spent(world);
  // The comparison guards an unsigned subtraction: 20 earned against 25 spent gives 0, not a huge
  // number.
  return earned > out ? earned - out : 0;
}

bool balance_uncertain(const World &world) {
  return std::ranges::any_of(world.regions, [](const auto &entry) {
    const auto &[id, state] = entry;
    // Finds and names cost no light, so a region holding only those leaves the balance certain.
    return !region::by_id(id) && (!state.revealed.empty() || !state.built.empty());
  });
}

}  // namespace gornbrim::rules
