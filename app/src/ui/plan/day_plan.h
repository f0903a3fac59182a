// The rules behind the day plan and the day's time axis: the candidate tasks of a day as plan
// items, the due changes a morning plan makes, the planned minutes, the blocks of a day with
// their lanes, and the conversion between a position on the axis and a time of day. Pure
// functions of their arguments (local times are the process's local zone); nothing here reads
// or writes storage.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

#include "app/src/services/device_calendar.h"
#include "bridge_client/dto.h"

namespace brimgorn::day_plan {

using bridge::DueDto;
using bridge::OccurrenceDto;
using bridge::TaskDto;
using bridge::UpcomingSectionDto;

// Where an item comes from, in this order.
enum class PlanGroup { overdue, today, upcoming };
// "PlanGroup." + the value's name.
QString toString(PlanGroup group);

struct PlanItem {
  QString taskId;
  QString title;
  PlanGroup group = PlanGroup::today;
  std::optional<DueDto> due;  // the due the item has now
  bool repeats = false;       // only ever true for today's items
  std::optional<int> estimateMin;
  bool operator==(const PlanItem &) const = default;
};

// The due to write for an item.
struct PlanChange {
  DueDto due;
  PlanItem item;
  bool operator==(const PlanChange &) const = default;
};

// A task's or a device event's place on the day axis; exactly one of the two is set.
struct TimeBlock {
  QString title;
  Span span;
  std::optional<OccurrenceDto> occurrence;
  std::optional<DeviceEvent> event;
  bool operator==(const TimeBlock &) const = default;
};

// The axis: 64 pixels an hour from 06:00, 18 hour rows.
inline constexpr int kPixelsPerHour = 64;
inline constexpr int kAxisStartMinutes = 6 * 60;
inline constexpr int kAxisHours = 18;
inline constexpr int kLastSlotMinutes = 23 * 60 + 45;

// The overdue tasks, then today's open occurrences, then the open one-off occurrences of the
// seven day sections of `upcoming` (its month sections are skipped), each list in its order.
QList<PlanItem> planItems(const QList<TaskDto> &overdue, const QString &zone, const QList<OccurrenceDto> &occurrences,
                          const QList<UpcomingSectionDto> &upcoming);
// The occurrence's date; with a due instant also its local HH:MM and `zone`.
DueDto dueOfOccurrence(const OccurrenceDto &occurrence, const QString &zone);
// Chosen overdue and upcoming items move to `today`, unchosen items of today to `tomorrow`,
// each keeping its due's time and zone; repeating items never change. In item order.
QList<PlanChange> planChanges(const QList<PlanItem> &items, const QSet<QString> &chosen, const QString &today,
                              const QString &tomorrow);
// The sum of the estimates, a missing one counting 0.
int plannedMinutes(const QList<PlanItem> &items);
// The timed events that touch the day (all-day ones skipped), then the open timed occurrences
// (their estimate long, 30 minutes without one), sorted by start.
QList<TimeBlock> blocksOf(const QDate &day, const QList<OccurrenceDto> &occurrences, const QList<DeviceEvent> &events);
// Each block's lane: the lowest whose last block has ended by the block's start.
QList<int> lanesOf(const QList<TimeBlock> &blocks);
// The time of day at a vertical offset on the axis, on the quarter hour, within 06:00 … 23:45.
int minutesAt(double y);
// (day, HH:MM of the minutes after midnight, zone).
DueDto dueAt(const QString &day, int minutes, const QString &zone);

}  // namespace brimgorn::day_plan
