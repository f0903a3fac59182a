// What the desktop pieces read of the world: the scenes' pictures and names, the world sound
// flag, and (from the world's base library) the on flag, the light balance, the current day and
// the world's clock.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

#include "app/l10n/app_localizations.h"
#include "app/src/core/local_flag.h"
#include "app/src/core/stored_preference.h"
#include "app/src/state/provider.h"
#include "app/src/ui/backgrounds.h"  // Scene
#include "app/src/ui/theme/lantern.h"
#include "app/src/world/dev_tools.h"
#include "app/src/world/state.h"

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

// The world sound flag: unknown until the preference "brimgorn.vevara.sound" is read, then its
// value (on when missing or unreadable). No world music plays in this build, so turning it off
// has nothing to stop.
class SoundOnNotifier : public StoredPreference<std::optional<bool>> {
 public:
  SoundOnNotifier() : StoredPreference(QStringLiteral("brimgorn.vevara.sound"), std::nullopt) {}
  void set(bool on) { StoredPreference::set(on); }

 protected:
  std::optional<std::optional<bool>> decode(const QVariant &stored) const override {
    return std::optional<bool>(LocalFlag::read(stored).value_or(true));
  }
  QVariant encode(const std::optional<bool> &value) const override { return value.value_or(true); }
};
extern const state::NotifierProvider<SoundOnNotifier> soundOnProvider;

}  // namespace brimgorn
