// The dated views of module app as other API families use them: the calendar occurrences of a
// range of days and the overdue tasks of a day. Both read the store only, in its device zone.
#pragma once

#include <expected>
#include <utility>
#include <vector>

#include "bridge_core/dto.h"
#include "core/bridge/error.h"
#include "core/domain/civil_time.h"
#include "core/domain/task.h"
#include "core/storage/store.h"

namespace gornbrim::api {

// Every occurrence, done ones included, of every live task on the calendar days first to last
// (at most 400 days apart, else invalid "date range must be 0 to 400 days"), by calendar date,
// all-day ones first, then by instant; ties in the store's task order. One task whose rule or
// zone cannot be expanded fails the call ("task recurrence is invalid").
std::expected<std::vector<bridge::OccurrenceDto>, bridge::FfiError> occurrences_between(const Store &store, Date first,
                                                                                        Date last);

// The open one-off tasks whose due falls before `today` in the device zone, each with that due
// day, in the store's order (due date, due time, sort key, id). A timed due whose zone or wall
// time cannot be read is left out.
std::expected<std::vector<std::pair<Task, Date>>, bridge::FfiError> overdue_tasks(const Store &store, Date today);

}  // namespace gornbrim::api
