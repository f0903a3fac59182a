#include "app/src/ui/desktop/world_services.h"

#include <QTimeZone>

#include "app/l10n/texts/settings.h"
#include "app/src/core/dates.h"

namespace brimgorn {

namespace scene {

QString name(Scene scene) { return scene == Scene::none ? QString() : storedName(scene); }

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
      break;
  }
  return t.sceneNone;
}

}  // namespace scene

const state::Provider<bool> vevaraOnProvider([](state::Ref) { return false; });
const state::NotifierProvider<LocalFlag> soundOnProvider([] {
  return std::make_shared<LocalFlag>(QStringLiteral("brimgorn.vevara.sound"), true);
});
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
