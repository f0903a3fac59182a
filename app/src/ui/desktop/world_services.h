// What the desktop pieces read from the world screens, standing in until those are built: the
// world is off in this build (its reads answer "not available"), so the flag is false and the
// light balance none; the scenes have their names; the current day and the app clock follow the
// dates helpers' clock.
#pragma once

#include <QDateTime>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

#include "app/src/core/dates.h"
#include "app/src/state/provider.h"
#include "app/src/ui/backgrounds.h"  // Scene, scene::band
#include "app/src/ui/theme/lantern.h"

namespace brimgorn {

// Whether the world feature is on.
extern const state::Provider<bool> vevaraOnProvider;
// The world's light balance; none until loaded.
extern const state::Provider<std::optional<int>> lightProvider;

// The current day as "YYYY-MM-DD", moving at local midnight.
class CurrentDayNotifier : public state::Notifier<QString> {
 public:
  QString build(state::Ref ref) override;
  // Reads the clock again (the midnight timer calls it; so may a wake from sleep).
  void refresh();

 private:
  void arm();
  dates::Now _now;  // the container's clock
  std::unique_ptr<QTimer> _midnight;
};
extern const state::NotifierProvider<CurrentDayNotifier> currentDayProvider;
// The app clock as a function that always gives the local time (dates::clockProvider's).
extern const state::Provider<std::function<QDateTime()>> morningClockProvider;

}  // namespace brimgorn
