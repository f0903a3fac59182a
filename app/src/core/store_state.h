// What the interface knows of the store's life: open since an opening succeeded, or closed on
// purpose (before an erase, or because the application is quitting). The change stream tells a
// fault from a normal end by it, and listens again when the store is opened anew.
//
// One per container (storeStateProvider): what opens or closes the store marks the state of the
// container it opens for (bootstrap::OpenParts), and that container's change stream reads it.
// Event-loop thread only.
#pragma once

#include <QObject>

#include <memory>

#include "app/src/state/provider.h"

namespace brimgorn {

class StoreState : public QObject {
  Q_OBJECT

 public:
  StoreState();

  // True from markClosed (or the application's aboutToQuit) until the next markOpened.
  bool isClosedOnPurpose() const { return _closedOnPurpose; }
  void markOpened();
  void markClosed() { _closedOnPurpose = true; }

 signals:
  // The store was opened (again): whatever listened to an earlier store must listen anew.
  void opened();

 private:
  bool _closedOnPurpose = false;
};

// The store state of the container: its own build makes one, open.
extern const state::Provider<std::shared_ptr<StoreState>> storeStateProvider;

}  // namespace brimgorn
