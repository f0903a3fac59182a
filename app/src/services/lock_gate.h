// The app lock's place in the view tree. `LockGate` sits around the running application and
// keeps it behind the lock screen while locked; `AppLocked` carries the locked value down to the
// views below it, and `LockGate::lockedNow` to code outside the view tree. In this build the gate
// is a stand-in: it shows its child unchanged and never locks.
#pragma once

#include "app/src/state/observable.h"
#include "app/src/ui/kit/child_host.h"

namespace brimgorn {

class LockGate : public kit::ChildHost {
  Q_OBJECT

 public:
  explicit LockGate(QWidget *child, QWidget *parent = nullptr) : ChildHost(child, parent) {}

  // The gate's locked value, set right after the gate changes it; false at process start.
  static state::Observable<bool> &lockedNow();
};

// Whether the app is locked, for the views below the gate.
class AppLocked : public kit::ChildHost {
  Q_OBJECT

 public:
  // Owns `child`.
  explicit AppLocked(QWidget *child, bool locked = false, QWidget *parent = nullptr);

  bool locked() const { return _locked; }
  void setLocked(bool locked);

  // The nearest one's flag; false without one.
  static bool of(const QWidget *context);
  static AppLocked *nearest(const QWidget *context);

 signals:
  void changed(bool locked);

 private:
  bool _locked;
};

}  // namespace brimgorn
