/*
 * Turns lists of tasks, occurrences and events into plan items, due changes and time blocks, and
 * axis offsets into times of day. planItems() gathers the candidates, whose group and repeat flag
 * planChanges() then weighs against the chosen ids. blocksOf() sorts the day's blocks by start,
 * and lanesOf() relies on that order. minutesAt() and dueAt() together turn the place of a drop
 * into a due.
 */
#include "app/src/ui/plan/day_plan.h"

#include <algorithm>
#include <cmath>

#include "app/src/core/dates.h"

namespace brimgorn::day_plan {

namespace {

// A missing estimate stays missing rather than becoming 0, so a row can hide its minutes.
std::optional<int> estimateOf(const std::optional<std::uint16_t> &estimate) {
  return estimate ? std::optional<int>(*estimate) : std::nullopt;
}

PlanItem itemOf(const OccurrenceDto &occurrence, PlanGroup group, const QString &zone) {
  return PlanItem{occurrence.taskId,
                  occurrence.title,
                  group,
                  dueOfOccurrence(occurrence, zone),
                  group == PlanGroup::today && occurrence.repeating,
                  estimateOf(occurrence.estimateMin)};
}

}  // namespace

QString toString(PlanGroup group) {
  switch (group) {
    case PlanGroup::overdue:
      return QStringLiteral("PlanGroup.overdue");
    case PlanGroup::today:
      return QStringLiteral("PlanGroup.today");
    case PlanGroup::upcoming:
      // Leaves the switch for the last return, so the function returns a string on each path.
      break;
  }
  return QStringLiteral("PlanGroup.upcoming");
}

QList<PlanItem> planItems(const QList<TaskDto> &overdue, const QString &zone, const QList<OccurrenceDto> &occurrences,
                          const QList<UpcomingSectionDto> &upcoming) {
  QList<PlanItem> items;
  for (const TaskDto &task : overdue) {
    items.append(PlanItem{task.id, task.title, PlanGroup::overdue, task.due, false, estimateOf(task.estimateMin)});
  }
  for (const OccurrenceDto &occurrence : occurrences) {
    if (!occurrence.done) items.append(itemOf(occurrence, PlanGroup::today, zone));
  }
  for (const UpcomingSectionDto &section : upcoming) {
    if (section.month) continue;
    for (const OccurrenceDto &occurrence : section.occurrences) {
      if (!occurrence.done && !occurrence.repeating) items.append(itemOf(occurrence, PlanGroup::upcoming, zone));
    }
  }
  return items;
}

DueDto dueOfOccurrence(const OccurrenceDto &occurrence, const QString &zone) {
  if (!occurrence.dueAt) return DueDto{occurrence.occurrenceDate, std::nullopt, std::nullopt};
  // The instant is read in the process's local zone. `zone` converts nothing and is just attached
  // to the result, so it has to name that same zone for the pair to be right.
  const QTime local = QDateTime::fromMSecsSinceEpoch(*occurrence.dueAt).time();
  return DueDto{occurrence.occurrenceDate, dates::hhmm(local.hour(), local.minute()), zone};
}

QList<PlanChange> planChanges(const QList<PlanItem> &items, const QSet<QString> &chosen, const QString &today,
                              const QString &tomorrow) {
  QList<PlanChange> changes;
  for (const PlanItem &item : items) {
    if (item.repeats) continue;
    const bool picked = chosen.contains(item.taskId);
    const bool ofToday = item.group == PlanGroup::today;
    // An item already on the day its choice calls for needs no write. A chosen overdue item has
    // picked true and ofToday false and goes to today; an unchosen item of today goes to tomorrow.
    if (picked == ofToday) continue;
    const QString &date = picked ? today : tomorrow;
    changes.append(PlanChange{
        DueDto{date, item.due ? item.due->time : std::nullopt, item.due ? item.due->timezone : std::nullopt}, item});
  }
  return changes;
}

int plannedMinutes(const QList<PlanItem> &items) {
  int sum = 0;
  for (const PlanItem &item : items) sum += item.estimateMin.value_or(0);
  return sum;
}

QList<TimeBlock> blocksOf(const QDate &day, const QList<OccurrenceDto> &occurrences, const QList<DeviceEvent> &events) {
  QList<TimeBlock> blocks;
  for (const DeviceEvent &event : events) {
    if (event.allDay || !event.on(day)) continue;
    blocks.append(TimeBlock{event.title, Span{event.start, event.end}, std::nullopt, event});
  }
  for (const OccurrenceDto &occurrence : occurrences) {
    if (!occurrence.dueAt || occurrence.done) continue;
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(*occurrence.dueAt);
    // An estimate of 0 is present and gives a block of no length; the 30 applies to a missing one.
    const int length = occurrence.estimateMin ? int(*occurrence.estimateMin) : 30;
    blocks.append(
        TimeBlock{occurrence.title, Span{start, start.addSecs(qint64(length) * 60)}, occurrence, std::nullopt});
  }
  // The sort is stable, so at an equal start events stay before tasks, as they were appended.
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const TimeBlock &a, const TimeBlock &b) { return a.span.start < b.span.start; });
  return blocks;
}

QList<int> lanesOf(const QList<TimeBlock> &blocks) {
  QList<QDateTime> ends;
  QList<int> lanes;
  lanes.reserve(blocks.size());
  for (const TimeBlock &block : blocks) {
    // Needs the blocks sorted by start. 11:00-12:00 takes lane 0, 11:15-11:45 lane 1, and
    // 11:45-12:15 lane 1 again, since an end equal to the start counts as free.
    const auto free =
        std::find_if(ends.begin(), ends.end(), [&](const QDateTime &end) { return end <= block.span.start; });
    if (free != ends.end()) {
      *free = block.span.end;
      lanes.append(int(free - ends.begin()));
    } else {
      ends.append(block.span.end);
      lanes.append(int(ends.size() - 1));
    }
  }
  return lanes;
}

int minutesAt(double y) {
  // y 200 gives 187.5 + 360 = 547.5 minutes, which is 36.5 quarters and snaps to 37: 555, or
  // 09:15.
  const double minutes = y / kPixelsPerHour * 60 + kAxisStartMinutes;
  // std::round takes halves away from zero; clamped before the cast so no offset overflows.
  const double snapped = std::round(minutes / 15) * 15;
  return int(std::clamp(snapped, double(kAxisStartMinutes), double(kLastSlotMinutes)));
}

DueDto dueAt(const QString &day, int minutes, const QString &zone) {
  // Minutes after midnight split into hour and minute: 555 gives 9 and 15.
  return DueDto{day, dates::hhmm(minutes / 60, minutes % 60), zone};
}

}  // namespace brimgorn::day_plan
