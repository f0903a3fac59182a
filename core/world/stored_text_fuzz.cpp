// The texts the world record stores for the weekly expeditions, read back: week keys and the
// chosen challenges' texts, against a small fixed task and habit list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/world/expedition.h"

using namespace gornbrim;

namespace {

RecordId fixed_id(std::uint8_t n) {
  RecordId::Bytes bytes{};
  bytes[0] = n;
  bytes[6] = 0x40;
  bytes[15] = n;
  return RecordId(bytes);
}

const std::vector<Task> &fixed_tasks() {
  static const std::vector<Task> tasks = [] {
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
  static const std::vector<Habit> habits{Habit{.id = fixed_id(2), .name = "Walk"},
                                         Habit{.id = fixed_id(4), .name = "Read"}};
  return habits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);

  if (auto monday = expedition::parse_week(text)) {
    if (std::chrono::weekday{*monday} != std::chrono::Monday) std::abort();
    if (expedition::parse_week(expedition::week_key(iso_week(*monday))) != *monday) std::abort();
  }

  if (auto challenge = expedition::challenge_of(text, fixed_tasks(), fixed_habits())) {
    auto again = expedition::challenge_of(expedition::choice_of(*challenge), fixed_tasks(), fixed_habits());
    if (!again || *again != *challenge) std::abort();
  }
  return 0;
}
