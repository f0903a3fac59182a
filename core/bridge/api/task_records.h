// Tasks and dates as the interface sees them: a task view becomes a TaskDto (with the next open
// occurrence, its instant and deadline, and the subtask counts), a due goes both ways, and the
// date and time texts of the bridge are read here. Shared by every function that hands out
// tasks or takes dates. Nothing here writes; only tasks_to_dto reads the store.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_core/dto.h"
#include "core/bridge/error.h"
#include "core/domain/civil_time.h"
#include "core/domain/record.h"
#include "core/domain/task.h"
#include "core/domain/zones.h"
#include "core/storage/store.h"
#include "core/storage/tasks.h"

namespace gornbrim::api {

// The task as shown. Without counts, subtaskCount and subtasksDone are 0. `nextDate`, `dueAt`
// and (for a repeating task) `deadline` come from the next open occurrence in `device_zone`.
bridge::TaskDto task_to_dto(Task task, const std::optional<store::SubtaskCount> &counts,
                            const zones::Zone &device_zone);

// In the given order, with the subtask counts read once per list among them; a failed count
// read fails the whole conversion.
std::expected<std::vector<bridge::TaskDto>, bridge::FfiError> tasks_to_dto(const Store &store,
                                                                           std::span<const Task> tasks);

bridge::DueDto due_to_dto(const Due &due);
// Checked in order: "malformed date", "a timed due needs a timezone", "malformed time",
// "unknown timezone" (all invalid). A zone without a time is an all-day due; the zone is not
// looked at.
std::expected<Due, bridge::FfiError> due_from_dto(const bridge::DueDto &dto);

// "YYYY-MM-DD", or invalid "malformed date". No text gives no date.
std::expected<Date, bridge::FfiError> parse_date_text(std::string_view text);
std::expected<std::optional<Date>, bridge::FfiError> optional_date(const std::optional<std::string> &text);

// Exactly "HH:MM" (00:00 to 23:59), as seconds since midnight; none otherwise.
std::optional<std::chrono::seconds> parse_hour_minute(std::string_view text);
// "HH:MM" of a time of day; seconds and below are dropped.
std::string format_hour_minute(std::chrono::nanoseconds time_of_day);

// The instant of the date's local midnight in the zone (a midnight in a gap takes the offset
// before it), or invalid "date out of range".
std::expected<Instant, bridge::FfiError> day_start(Date date, const zones::Zone &zone);

}  // namespace gornbrim::api
