// Whether the app is locked, as the views below the lock gate (lock_gate.h) see it: AppLocked
// carries the flag in the view tree around the application, and AppLockedWatch follows the
// nearest one. Code outside the tree reads the gate's value from the lock service
// (AppLock::lockedNow). Draws nothing.
// Event-loop thread only.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "app/src/ui/kit/child_host.h"

namespace brimgorn {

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

// The nearest AppLocked above a view, followed as the view moves in the tree.
class AppLockedWatch {
 public:
  // Takes the nearest lock above `view`; when it is another than before, `changed` runs on each
  // change of the new one's value (in `view`'s context) instead of the old one's.
  void follow(QWidget *view, std::function<void(bool)> changed);

 private:
  QPointer<AppLocked> _lock;
  QMetaObject::Connection _connection;
};

}  // namespace brimgorn
