// notifications::nextDaily on the system's zone data (QTimeZone). Qt 6.4 has no way to choose
// how a wall time in a gap or an overlap resolves, so the offsets are tried here, as the core's
// zones::to_utc does: the earlier instant of an ambiguous time, and a time in a gap read with
// the offset before it, which moves it forward by the gap.
#include <QDateTime>

#include <array>

#include "app/src/services/notification_scheduler.h"

namespace brimgorn::notifications {
namespace {

int dailyZoneOffsetAt(const QTimeZone &zone, std::int64_t secs) {
  return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(secs, Qt::UTC));
}

// The earliest instant (seconds) the zone's wall clock reads `wall` (seconds of the local time
// read as UTC), or nothing when that wall time is skipped. Offsets lie within a day, and no zone
// changes twice within two days, so the offsets a day either side and at the wall time cover it.
std::optional<std::int64_t> earliestInstantOfDailyWall(const QTimeZone &zone, std::int64_t wall) {
  constexpr std::int64_t day = 86'400;
  std::optional<std::int64_t> best;
  for (int offset : std::array{dailyZoneOffsetAt(zone, wall - day), dailyZoneOffsetAt(zone, wall),
                               dailyZoneOffsetAt(zone, wall + day)}) {
    const std::int64_t at = wall - offset;
    if (dailyZoneOffsetAt(zone, at) == offset && (!best || at < *best)) best = at;
  }
  return best;
}

std::int64_t instantOfDailyWall(const QTimeZone &zone, std::int64_t wall) {
  if (auto at = earliestInstantOfDailyWall(zone, wall)) return *at;
  // In a gap: the offset of the last wall time before it, found a quarter hour at a time.
  for (int step = 1; step <= 16; ++step) {
    const std::int64_t earlierWall = wall - std::int64_t{15} * 60 * step;
    if (auto earlier = earliestInstantOfDailyWall(zone, earlierWall)) return wall - (earlierWall - *earlier);
  }
  return wall - dailyZoneOffsetAt(zone, wall);
}

}  // namespace

std::int64_t nextDaily(std::int64_t nowMs, const QTimeZone &zone, int minuteOfDay) {
  const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, zone).date();
  std::int64_t atMs = 0;
  // Tomorrow's is always ahead; the bound only keeps the loop finite.
  for (int ahead = 0; ahead < 3; ++ahead) {
    const std::int64_t wall =
        QDateTime(today.addDays(ahead), QTime(0, 0), Qt::UTC).toSecsSinceEpoch() + std::int64_t{minuteOfDay} * 60;
    atMs = instantOfDailyWall(zone, wall) * 1000;
    if (atMs > nowMs) break;
  }
  return atMs;
}

}  // namespace brimgorn::notifications
