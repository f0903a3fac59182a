#include "app/src/core/store_state.h"

#include <QCoreApplication>

namespace brimgorn {

StoreState::StoreState() {
  // At the end of the process the core's stream may end before the loop stops: a normal end.
  if (auto *app = QCoreApplication::instance()) {
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { markClosed(); });
  }
}

void StoreState::markOpened() {
  _closedOnPurpose = false;
  emit opened();
}

const state::Provider<std::shared_ptr<StoreState>> storeStateProvider([](state::Ref) {
  return std::make_shared<StoreState>();
});

}  // namespace brimgorn
