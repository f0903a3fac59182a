// Habit and focus-session records come from other devices: any document. What their views
// read must write back and read back the same, and the day rules must agree with the days.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/domain/codec.h"
#include "core/domain/focus.h"
#include "core/domain/habit.h"

using namespace gornbrim;

namespace {

void check_habit(const Record &record) {
  auto habit = Habit::from_record(record);
  if (!habit) return;
  auto stamps = habit::day_stamps(record);
  if (stamps.size() != habit->done_days.size()) std::abort();
  for (const habit::DayStamp &d : stamps) {
    if (!habit->done_days.contains(d.day)) std::abort();
    if (habit::wants_reminder(*habit, d.day)) std::abort();
    if (habit->done_in(iso_week(d.day)) == 0) std::abort();
  }
  const Hlc stamp{.ms = 1'700'000'000'000, .counter = 7, .node = 3};
  for (const Record &written : {habit->to_record(stamp), habit->to_restored_record(stamp)}) {
    auto back = Habit::from_record(written);
    if (!back || *back != *habit) std::abort();
    for (const auto &[name, field] : written.fields) {
      if (field.hlc > stamp) std::abort();
    }
  }
}

void check_focus(const Record &record) {
  auto session = FocusSession::from_record(record);
  if (!session) return;
  if (session->effort() > 4) std::abort();
  auto back = FocusSession::from_record(session->to_record(Hlc{.ms = 1, .counter = 0, .node = 0}));
  if (!back || *back != *session) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  auto record = codec::decode_record(std::span<const std::uint8_t>(data, size));
  if (!record) return 0;
  // Read as either kind, so a wrong kind is refused, never misread.
  check_habit(*record);
  check_focus(*record);
  return 0;
}
