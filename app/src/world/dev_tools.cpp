/*
 * Passes the developer requests on to the core's debug calls and holds the pretend day, which
 * changes only after the core has accepted it. The world's clock is built from the container's
 * clock and that day, so a change of either gives its watchers a new time function. The current
 * day follows the container's clock alone: a one-shot timer is set for just past local midnight,
 * and each refresh publishes the date and sets the timer again.
 */
#include "app/src/world/dev_tools.h"

#include <algorithm>

#include "bridge_client/api.h"

namespace brimgorn {

const state::Provider<bool> devToolsProvider([](state::Ref) { return false; });

state::Future<void> CoreDevToolsBackend::jumpToMistForest() { return bridge::debug::debugJumpToMistForest(); }

state::Future<QString> CoreDevToolsBackend::openNextGate() { return bridge::debug::debugOpenNextGate(); }

state::Future<QList<bridge::PretendPresetDto>> CoreDevToolsBackend::presets() {
  return bridge::debug::debugPretendPresets();
}

state::Future<void> CoreDevToolsBackend::pretend(const std::optional<QString> &day, bool carryToday) {
  return bridge::debug::debugSetPretendDay(day, carryToday);
}

const state::Provider<std::shared_ptr<DevToolsBackend>> devToolsBackendProvider(
    [](state::Ref) -> std::shared_ptr<DevToolsBackend> { return std::make_shared<CoreDevToolsBackend>(); });

state::Future<void> PretendDayNotifier::set(const std::optional<QString> &day, bool carryToday) {
  // Expires with the notifier, so an answer that comes after its destruction doesn't touch the
  // dead object.
  std::weak_ptr<int> alive = _life;
  return ref().read(devToolsBackendProvider)->pretend(day, carryToday).then([this, alive, day] {
    if (!alive.expired()) setState(day);
  });
}

const state::NotifierProvider<PretendDayNotifier> pretendDayProvider([] {
  return std::make_shared<PretendDayNotifier>();
});

QDateTime pretendNow(const QString &day, const dates::Now &now) {
  const QDateTime local = dates::localNow(now);
  const QTime time = local.time();
  return QDateTime(dates::parseIsoDate(day), QTime(time.hour(), time.minute(), time.second()), local.timeZone());
}

QString CurrentDayNotifier::build(state::Ref ref) {
  // Watched, not read: a replaced clock runs build again, which also sets the timer by the new
  // clock.
  _now = ref.watch(dates::clockProvider);
  arm();
  return dates::isoDate(dates::today(_now));
}

void CurrentDayNotifier::refresh() {
  setState(dates::isoDate(dates::today(_now)));
  arm();
}

void CurrentDayNotifier::arm() {
  if (!_midnight) {
    _midnight = std::make_unique<QTimer>();
    _midnight->setSingleShot(true);
    QObject::connect(_midnight.get(), &QTimer::timeout, [this] { refresh(); });
  }
  const QDateTime now = dates::localNow(_now);
  const QDateTime next(now.date().addDays(1), QTime(0, 0), now.timeZone());
  // A second past midnight, so the new day is read; at least a second, at most a day.
  const qint64 ms = std::clamp<qint64>(now.msecsTo(next) + 1000, 1000, 24 * 3600 * 1000);
  // Starting a running timer replaces its deadline, so one is pending at a time. At 23:59:58.500
  // the wait is 1500 + 1000 = 2500 ms. On a 25-hour day the upper bound can fire before midnight;
  // refresh then finds the same date and arms again.
  _midnight->start(static_cast<int>(ms));
}

const state::NotifierProvider<CurrentDayNotifier> currentDayProvider([] {
  return std::make_shared<CurrentDayNotifier>();
});

const state::Provider<std::function<QDateTime()>> morningClockProvider(
    [](state::Ref ref) -> std::function<QDateTime()> {
      dates::Now now = ref.watch(dates::clockProvider);
      const std::optional<QString> pretend = ref.watch(pretendDayProvider);
      // The clock is asked at every call, so the time of day keeps running while the date stays
      // fixed.
      if (pretend) return [now, day = *pretend] { return pretendNow(day, now); };
      return [now] { return dates::localNow(now); };
    });

}  // namespace brimgorn
