#include "app/src/core/store_state.h"

#include <QCoreApplication>

namespace brimgorn {

StoreState::StoreState() {
  // At the end of the process the core's stream may end before the loop stops: a normal end.
  if (auto *app = QCoreApplication::instance()) {
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { markClosed(); });
  }
}

StoreState &StoreState::shared() {
  static auto *state = new StoreState;  // never destroyed: streams may end while the process exits
  return *state;
}

void StoreState::markOpened() {
  _closedOnPurpose = false;
  emit opened();
}

}  // namespace brimgorn
