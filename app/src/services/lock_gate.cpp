/*
 * Holds the locked state twice over: one process-wide flag, and one on a widget that its
 * descendants find by walking up their parents.
 */
#include "app/src/services/lock_gate.h"

namespace brimgorn {

state::Observable<bool> &LockGate::lockedNow() {
  static state::Observable<bool> locked(false);
  return locked;
}

AppLocked::AppLocked(QWidget *child, bool locked, QWidget *parent) : ChildHost(child, parent), _locked(locked) {
  setObjectName(QStringLiteral("app-locked"));
}

void AppLocked::setLocked(bool locked) {
  // Setting the same value again stays silent, so `changed` means a real change.
  if (locked == _locked) return;
  _locked = locked;
  emit changed(locked);
}

AppLocked *AppLocked::nearest(const QWidget *context) {
  // The walk starts at `context` itself; null gives null.
  for (const QWidget *w = context; w != nullptr; w = w->parentWidget()) {
    if (auto *found = qobject_cast<const AppLocked *>(w)) return const_cast<AppLocked *>(found);
  }
  return nullptr;
}

bool AppLocked::of(const QWidget *context) {
  const AppLocked *lock = nearest(context);
  return lock != nullptr && lock->locked();
}

}  // namespace brimgorn
