// The texts the world record stores, read back: the weekly expeditions' week keys and chosen
// challenges' texts, against a small fixed task and habit list; and festival gifts among the
// found ids, the input's lines taken as finds of two regions.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/domain/world.h"
#include "core/world/expedition.h"
#include "core/world/festival.h"

using namespace gornbrim;

namespace {

// Ids that differ only by n and are the same on every run, so a text that names a task or habit by
// id keeps its meaning between inputs.
RecordId fixed_id(std::uint8_t n) {
  RecordId::Bytes bytes{};
  bytes[0] = n;
  bytes[6] = 0x40;
  bytes[15] = n;
  return RecordId(bytes);
}

const std::vector<Task> &fixed_tasks() {
  static const std::vector<Task> tasks = [] {
    // Ids 1, 2 and 3, one for each state: task 1 is a live milestone, task 2 is live but no
    // milestone, task 3 is a milestone that is deleted.
    std::vector<Task> out(3);
    for (std::uint8_t i = 0; i < out.size(); ++i) {
      out[i].id = fixed_id(i + 1);
      out[i].title = "Milestone";
      out[i].milestone = i != 1;
    }
    out[2].deleted = true;
    return out;
  }();
  return tasks;
}

const std::vector<Habit> &fixed_habits() {
  // Habit 2 shares its id with task 2, while 4 belongs to no task, so an id alone does not tell a
  // task from a habit.
  static const std::vector<Habit> habits{Habit{.id = fixed_id(2), .name = "Walk"},
                                         Habit{.id = fixed_id(4), .name = "Read"}};
  return habits;
}

void check_gifts(std::string_view text) {
  const auto gift = festival::Gift::parse(text);
  // The quick test and the full parse must accept exactly the same texts.
  if (festival::is_gift(text) != gift.has_value()) std::abort();
  // A year written with leading zeros ("0999") comes back shorter and no longer parses.
  if (gift && gift->year >= 1000 && festival::Gift::parse(gift->id()) != *gift) std::abort();

  World world;
  // The expected answer, built independently: each distinct gift with the smallest region name
  // that holds it. The map's key order (year, kind, name) is also the order the listing must come
  // in.
  std::map<std::tuple<std::int32_t, festival::Kind, std::string_view>, std::string> first_region;
  // With <=, an empty text still gives one empty line, and so does the end of a text that closes
  // with a newline: "a\n" has size 2, so start goes 0, 2, 3 and the lines are "a" and "".
  for (std::size_t start = 0, line = 0; start <= text.size(); ++line) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string region = line % 2 ? "two" : "one";
    const std::string_view found = text.substr(start, end - start);
    world.region_mut(region).found.emplace(found);
    if (auto g = festival::Gift::parse(found)) {
      auto [at, added] = first_region.try_emplace({g->year, g->kind, g->name}, region);
      if (!added && region < at->second) at->second = region;
    }
    start = end + 1;
  }
  const auto listed = festival::received(world);
  // Compared before the walk below, which advances want once per listed gift and would otherwise
  // run past the map's end.
  if (listed.size() != first_region.size()) std::abort();
  auto want = first_region.begin();
  for (const auto &[region, g] : listed) {
    if (want->first != std::tuple{g.year, g.kind, g.name} || want->second != region) std::abort();
    ++want;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);

  if (auto monday = expedition::parse_week(text)) {
    if (std::chrono::weekday{*monday} != std::chrono::Monday) std::abort();
    // The key written from the parsed Monday need not equal the input text, but it must lead back
    // to the same Monday.
    if (expedition::parse_week(expedition::week_key(iso_week(*monday))) != *monday) std::abort();
  }

  if (auto challenge = expedition::challenge_of(text, fixed_tasks(), fixed_habits())) {
    auto again = expedition::challenge_of(expedition::choice_of(*challenge), fixed_tasks(), fixed_habits());
    if (!again || *again != *challenge) std::abort();
  }

  check_gifts(text);
  return 0;
}
