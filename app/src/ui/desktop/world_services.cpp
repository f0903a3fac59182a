/*
 * Names a scene's pictures from a prefix, its stored name and a suffix for the brightness, and
 * picks its label in the given language. Every picture name goes through picture(), so the
 * suffixes stand in one place.
 */
#include "app/src/ui/desktop/world_services.h"

#include "app/l10n/texts/settings.h"

namespace brimgorn {

namespace scene {

QString name(Scene scene) { return scene == Scene::none ? QString() : storedName(scene); }

// Scene::none gives an empty string. If storedName() gives "lake", the prefix "band_" and the dark
// theme make "band_lake_night".
static QString picture(const char *prefix, Scene scene, theme::Brightness brightness) {
  if (scene == Scene::none) return {};
  return QString::fromLatin1(prefix) + name(scene) +
         (brightness == theme::Brightness::dark ? QStringLiteral("_night") : QStringLiteral("_dawn"));
}

QString band(Scene scene, theme::Brightness brightness) { return picture("band_", scene, brightness); }
QString wide(Scene scene, theme::Brightness brightness) { return picture("wide_", scene, brightness); }
QString header(Scene scene, theme::Brightness brightness) { return picture("hz_", scene, brightness); }

QString label(const l10n::AppLocalizations &l, Scene scene) {
  const l10n::SettingsTexts &t = l10n::SettingsTexts::of(l);
  switch (scene) {
    case Scene::camp:
      return t.sceneCamp;
    case Scene::lake:
      return t.sceneLake;
    case Scene::forest:
      return t.sceneForest;
    case Scene::none:
      // Leaves the switch for the return below it, which also serves a value outside the enum.
      break;
  }
  return t.sceneNone;
}

}  // namespace scene

const state::NotifierProvider<SoundOnNotifier> soundOnProvider([] { return std::make_shared<SoundOnNotifier>(); });

}  // namespace brimgorn
