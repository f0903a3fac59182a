/*
 * Decodes a stored preference into a bool or an int, and into nothing when the value does not fit,
 * so that the default stays.
 */
#include "app/src/core/local_flag.h"

namespace brimgorn {

std::optional<bool> LocalFlag::read(const QVariant &stored) {
  if (stored.typeId() == QMetaType::Bool) return stored.toBool();
  // An INI file keeps no types, so a stored bool comes back as text.
  if (stored.typeId() == QMetaType::QString) {
    const QString text = stored.toString();
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
  }
  return std::nullopt;
}

std::optional<int> LocalMinutes::read(const QVariant &stored) {
  bool ok = false;
  const int v = stored.toInt(&ok);
  if (!ok) return std::nullopt;
  return v;
}

}  // namespace brimgorn
