#include "app/src/ui/backgrounds.h"

#include <QVariant>
#include <QWidget>

namespace brimgorn::ui {

int SceneGround::bottomOf(const QWidget *view) {
  for (const QWidget *w = view; w; w = w->parentWidget()) {
    const QVariant inset = w->property(kInset);
    if (inset.isValid()) return inset.toInt();
  }
  return 0;
}

}  // namespace brimgorn::ui
