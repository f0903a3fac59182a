#include "app/src/core/local_flag.h"

namespace brimgorn {

std::optional<bool> LocalFlag::decode(const QVariant &stored) const {
  if (stored.typeId() == QMetaType::Bool) return stored.toBool();
  if (stored.typeId() == QMetaType::QString) {
    const QString text = stored.toString();
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
  }
  return std::nullopt;
}

}  // namespace brimgorn
