/*
 * Carries the lock flag in the widget tree and finds the nearest carrier by walking up the
 * parents; a view reads it with of() or subscribes through follow(), which has to be called again
 * after the view has moved.
 */
#include "app/src/ui/lock/app_locked.h"

namespace brimgorn {

AppLocked::AppLocked(QWidget *child, bool locked, QWidget *parent) : ChildHost(child, parent), _locked(locked) {
  setObjectName(QStringLiteral("app-locked"));
}

void AppLocked::setLocked(bool locked) {
  if (locked == _locked) return;
  _locked = locked;
  emit changed(locked);
}

AppLocked *AppLocked::nearest(const QWidget *context) {
  for (const QWidget *w = context; w != nullptr; w = w->parentWidget()) {
    if (auto *found = qobject_cast<const AppLocked *>(w)) return const_cast<AppLocked *>(found);
  }
  return nullptr;
}

void AppLockedWatch::follow(QWidget *view, std::function<void(bool)> changed) {
  AppLocked *lock = AppLocked::nearest(view);
  // With the same lock the first connection stays, and the `changed` passed now is dropped.
  if (lock == _lock) return;
  QObject::disconnect(_connection);
  _lock = lock;
  if (lock != nullptr) _connection = QObject::connect(lock, &AppLocked::changed, view, std::move(changed));
}

bool AppLocked::of(const QWidget *context) {
  const AppLocked *lock = nearest(context);
  return lock != nullptr && lock->locked();
}

}  // namespace brimgorn
