#include "app/src/ui/theme/block_label.h"

#include "app/src/ui/theme/lantern.h"

namespace brimgorn::theme {

BlockLabel::BlockLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
  // Size and weight only: the family follows the application's.
  setFont(lantern::lanternText(Lantern::light()).bodySmall.font());
  setForegroundRole(QPalette::PlaceholderText);
  setContentsMargins(16, 12, 16, 6);
  setWordWrap(true);
}

}  // namespace brimgorn::theme
