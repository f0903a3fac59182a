#include "app/src/core/install_marker.h"

#include <QSettings>
#include <QVariant>

namespace brimgorn {

bool PrefsInstallMarker::isInstalled() {
  const QVariant stored = QSettings().value(QString::fromLatin1(kKey));
  // The native format keeps booleans as the texts "true" and "false".
  if (stored.typeId() == QMetaType::Bool) return stored.toBool();
  return stored.typeId() == QMetaType::QString && stored.toString() == QLatin1String("true");
}

void PrefsInstallMarker::markInstalled() { QSettings().setValue(QString::fromLatin1(kKey), true); }

}  // namespace brimgorn
