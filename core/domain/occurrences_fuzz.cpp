// A synced task's due, progress, snooze and reminder offsets are whatever another device
// wrote; the occurrence and reminder arithmetic must hold for any of them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/domain/occurrences.h"

using namespace gornbrim;
using namespace std::chrono;

namespace {

// Reads a T off the front of the input and moves data and size past it. When fewer bytes are left,
// value keeps zeros in the rest, so short inputs still give a complete set of fields.
template <typename T>
T take(const std::uint8_t *&data, std::size_t &size) {
  T value{};
  std::size_t n = std::min(size, sizeof(T));
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // flags, from (seconds after 2026-03-01), completed_until and snooze (days and ms after the
  // same day), all-day minutes, up to four offsets; then the rule text (empty: none).
  auto flags = take<std::uint8_t>(data, size);
  auto from_seconds = take<std::int32_t>(data, size);
  auto until_days = take<std::int16_t>(data, size);
  auto snooze_ms = take<std::int64_t>(data, size);
  auto all_day_minutes = take<std::uint16_t>(data, size);
  Task task;
  task.title = "t";
  // Three bits give 0 to 7 and the remainder by 5 brings that to 0 to 4 offsets; 7, for example,
  // gives two.
  for (int i = 0; i < ((flags >> 4) & 7) % 5; ++i) task.reminders.push_back(take<std::int32_t>(data, size));
  std::string rule(reinterpret_cast<const char *>(data), size);
  if (!rule.empty()) task.rrule = rule;
  const Date start = year{2026} / March / 1;
  static const char *const zone_names[] = {"America/New_York", "Australia/Lord_Howe", "Pacific/Kiritimati",
                                           "Etc/UTC"};
  // The zone is dereferenced unchecked, so the names in the table must be ones that find knows.
  const zones::Zone &device = *zones::find(zone_names[(flags >> 2) % 4]);
  if (flags & 1) {
    task.due = Due{start};
  } else {
    // 02:30 lies in the hour New York's clocks skip on 8 March 2026, so a daily rule from 1 March
    // reaches a local time that does not exist.
    task.due = Due{DueDateTime{{start, hours{2} + minutes{30}}, zone_names[flags % 4]}};
  }
  if (flags & 2) task.completed_until = add_days(start, until_days);
  if (flags & 0x80) task.snoozed_until = snooze_ms;

  // A 32-bit count of seconds reaches about 68 years either way, roughly 1958 to 2094, so this
  // plain addition stays inside Instant's range.
  Instant from = Instant{sys_days{start}.time_since_epoch()} + seconds{from_seconds};
  // The range is 1 to 8 days long, so it is never empty.
  Instant to = from + days{1 + ((flags >> 4) & 7)};
  if (auto found = recurrence::occurrences(task, from, to, device)) {
    // An error is an accepted outcome, since the rule text is arbitrary. On success the cap must
    // hold, nothing dated before completed_until may appear, and timed results must lie in [from,
    // to).
    if (found->size() > recurrence::max_occurrences) std::abort();
    for (const Occurrence &o : *found) {
      if (task.completed_until && occurrence_date(o) < *task.completed_until) std::abort();
      if (const auto *t = std::get_if<TimedOccurrence>(&o); t && (t->at < from || t->at >= to)) std::abort();
    }
  }
  auto reminders = recurrence::reminders(task, from, all_day_minutes, device);
  if (reminders) {
    Instant horizon = from + recurrence::reminder_horizon;
    for (std::size_t i = 0; i < reminders->size(); ++i) {
      const Reminder &r = (*reminders)[i];
      if (r.at < from || r.at >= horizon) std::abort();
      // Instants must rise strictly, which checks the order and the removal of repeats in one
      // comparison.
      if (i > 0 && (*reminders)[i - 1].at >= r.at) std::abort();
      // A reminder without an occurrence is a snooze's end, and it may stand only at the front.
      if (!r.occurrence && i > 0) std::abort();
    }
    // The query reuses the last reminder, or from when there is none. Its answer is ignored; the
    // call only has to return.
    Instant latest = reminders->empty() ? from : reminders->back().at;
    auto occurrence = reminders->empty() ? std::nullopt : reminders->back().occurrence;
    (void)recurrence::is_current_reminder(task, latest, occurrence, all_day_minutes, device);
  }
  return 0;
}
