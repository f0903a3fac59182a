#include "app/src/ui/desktop/world_services.h"

#include <QTimeZone>

#include "app/src/core/dates.h"

namespace brimgorn {

const state::Provider<bool> vevaraOnProvider([](state::Ref) { return false; });
const state::Provider<std::optional<int>> lightProvider([](state::Ref) { return std::optional<int>(); });

QString CurrentDayNotifier::build(state::Ref ref) {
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
  _midnight->start(static_cast<int>(ms));
}

const state::NotifierProvider<CurrentDayNotifier> currentDayProvider([] {
  return std::make_shared<CurrentDayNotifier>();
});
const state::Provider<std::function<QDateTime()>> morningClockProvider(
    [](state::Ref ref) -> std::function<QDateTime()> {
      return [now = ref.watch(dates::clockProvider)] { return dates::localNow(now); };
    });

}  // namespace brimgorn
