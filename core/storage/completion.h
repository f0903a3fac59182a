// Completion, snoozing and the undo of deletes: writes of the store over tasks (and lists and
// splits for the undo). Thread-safe as the store is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/domain/ids.h"
#include "core/domain/task.h"
#include "core/domain/zones.h"
#include "core/storage/store_error.h"

namespace gornbrim {
class Store;
}  // namespace gornbrim

namespace gornbrim::store {

// Completion, snoozing and the undo of deletes, each one write. Times are ms since the epoch.
//
// A one-off task is done at the given time (now when none is given or it lies ahead of now)
// and open again when not done. A recurring task keeps its progress in completed_until:
// done moves it past the next open occurrence within 1464 days (and leaves it as it is when
// there is none), not done moves it back to the last occurrence before it, or clears it.
// Done ends a snooze; not done leaves it. Occurrences are those of the device zone.
std::expected<Task, StoreError> set_completed(Store &store, const RecordId &id, bool done);
std::expected<Task, StoreError> set_completed_at(Store &store, const RecordId &id, bool done,
                                                 std::optional<std::int64_t> at_ms);
// With a date, on a recurring task: every occurrence before the day after that date counts
// as done (completed_until never moves back), and a snooze ends. Otherwise as done above.
std::expected<Task, StoreError> complete_occurrence(Store &store, const RecordId &id, std::optional<Date> occurrence);
std::expected<Task, StoreError> complete_occurrence_at(Store &store, const RecordId &id, std::optional<Date> occurrence,
                                                       std::optional<std::int64_t> at_ms);
// Until any time; the due stays.
std::expected<Task, StoreError> snooze(Store &store, const RecordId &id, std::int64_t until_ms);
// Brings back exactly the deleted lists, tasks and splits named; ids that name nothing else
// (or a live record, which keeps its stamps) are passed over.
std::expected<void, StoreError> restore(Store &store, std::span<const RecordId> ids);

// The completed_until a recurring task gets when its next open occurrence is ticked off: the
// day after the first occurrence on or after its completed_until (or its due date), looked for
// in 1464 days; none when there is no such occurrence. Recurrence without a due or a
// completed_until, or when the rule, the zone or a date cannot be handled. Reads nothing.
std::expected<std::optional<Date>, StoreError> completed_until_after_tick(const Task &task,
                                                                          const zones::Zone &device_zone);

}  // namespace gornbrim::store
