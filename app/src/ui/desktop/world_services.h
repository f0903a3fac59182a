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

#include "app/l10n/app_localizations.h"
#include "app/src/core/dates.h"
#include "app/src/core/local_flag.h"
#include "app/src/state/provider.h"
#include "app/src/ui/backgrounds.h"  // Scene
#include "app/src/ui/theme/lantern.h"

namespace brimgorn {

namespace scene {

// "camp", "lake", "forest"; empty for none.
QString name(Scene scene);
// The band picture: "band_" + name + "_night" in the dark theme or "_dawn" in the light one;
// empty for none.
QString band(Scene scene, theme::Brightness brightness);
// The wide sky picture: "wide_" + name + "_night" or "_dawn"; empty for none.
QString wide(Scene scene, theme::Brightness brightness);
// The header picture of a scene tile: "hz_" + name + "_night" or "_dawn"; empty for none.
QString header(Scene scene, theme::Brightness brightness);
// The scene's name in the language of `l`.
QString label(const l10n::AppLocalizations &l, Scene scene);

}  // namespace scene

// Whether the world feature is on.
extern const state::Provider<bool> vevaraOnProvider;
// The world sound flag, "brimgorn.vevara.sound" (on when missing). No world music plays in this
// build, so turning it off has nothing to stop.
extern const state::NotifierProvider<LocalFlag> soundOnProvider;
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
