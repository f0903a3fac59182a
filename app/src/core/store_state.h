// What the interface knows of the store's life: open since an opening succeeded, or closed on
// purpose (before an erase, or because the application is quitting). The change stream tells a
// fault from a normal end by it, and listens again when the store is opened anew.
//
// Event-loop thread only; one per process, like the core's one store.
#pragma once

#include <QObject>

namespace brimgorn {

class StoreState : public QObject {
  Q_OBJECT

 public:
  static StoreState &shared();

  // True from markClosed (or the application's aboutToQuit) until the next markOpened.
  bool isClosedOnPurpose() const { return _closedOnPurpose; }
  void markOpened();
  void markClosed() { _closedOnPurpose = true; }

 signals:
  // The store was opened (again): whatever listened to an earlier store must listen anew.
  void opened();

 private:
  StoreState();
  bool _closedOnPurpose = false;
};

}  // namespace brimgorn
