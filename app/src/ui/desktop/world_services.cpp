#include "app/src/ui/desktop/world_services.h"

namespace brimgorn {

namespace scene {

QString name(Scene scene) {
  switch (scene) {
    case Scene::camp:
      return QStringLiteral("camp");
    case Scene::lake:
      return QStringLiteral("lake");
    case Scene::forest:
      return QStringLiteral("forest");
    case Scene::none:
      break;
  }
  return {};
}

static QString picture(const char *prefix, Scene scene, theme::Brightness brightness) {
  if (scene == Scene::none) return {};
  return QString::fromLatin1(prefix) + name(scene) +
         (brightness == theme::Brightness::dark ? QStringLiteral("_night") : QStringLiteral("_dawn"));
}

QString band(Scene scene, theme::Brightness brightness) { return picture("band_", scene, brightness); }
QString wide(Scene scene, theme::Brightness brightness) { return picture("wide_", scene, brightness); }

}  // namespace scene

}  // namespace brimgorn
