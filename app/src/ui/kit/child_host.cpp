/*
 * Puts the child in a layout without margins or spacing, so it follows the host's size exactly.
 */
#include "app/src/ui/kit/child_host.h"

#include <QVBoxLayout>

namespace brimgorn::kit {

ChildHost::ChildHost(QWidget *child, QWidget *parent) : QWidget(parent), _child(child) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(child);
}

}  // namespace brimgorn::kit
