// The app lock's place in the view tree. `LockGate` sits around the running application: it
// locks at start when the switch is on, and when the window has been away for 30 seconds or
// more, and then keeps the application hidden (still alive, not painted, out of input and
// focus) behind a lock screen until AppLock::unlock proves the owner. Until the switch is known
// it shows nothing of the application, so a locked app is never seen unlocked first.
//
// On every return it lets the host take its window cover away ("safeFrame") only after a frame
// drawn after the return, so the cover gives way to a fresh picture, never to the old one; a new
// hide, return or the gate's end abandons a sequence that has not got there yet.
//
// The locked value is published twice: `AppLocked` around the application for the views below,
// and the lock service's `AppLock::lockedNow` for code outside the tree. Event-loop thread only.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/src/core/app_lifecycle.h"
#include "app/src/core/clock.h"
#include "app/src/ui/lock/app_locked.h"

namespace brimgorn {

class AppLock;
class LockScreen;

namespace state {
class Container;
}
namespace theme {
class Appearance;
}

class LockGate : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kAwayLimit{30};
  // Updates asked of the window, after the first, before a fresh frame is drawn.
  static constexpr int kMaxRepaintRequests = 180;

  struct Options {
    // The language choice and theme mode the lock screen follows; without one, the system's
    // language and the desktop's appearance.
    state::Container *container = nullptr;
    // The desktop's appearance for the theme mode "system"; without one, light.
    theme::Appearance *appearance = nullptr;
    // The device's preferred locales, most wanted first; by default the system's.
    std::function<QStringList()> preferredLocales;
    // By default the container's services' lock (appServicesProvider), the system clock and the
    // process's life cycle.
    AppLock *lock = nullptr;
    Clock *clock = nullptr;
    AppLifecycle *lifecycle = nullptr;
  };

  // Owns `child`, which stays alive as long as the gate.
  explicit LockGate(QWidget *child, QWidget *parent = nullptr);
  LockGate(QWidget *child, Options options, QWidget *parent = nullptr);
  ~LockGate() override;

  QWidget *child() const { return _child; }
  bool locked() const { return _locked; }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void follow(LifecycleState state);
  // Calls `use` with the switch: the last known value, else the stored one once read.
  void withSwitch(std::function<void(bool)> use);
  void lockForReturn(bool on);
  // What follows a return once the switch is known: the lock when due, the return sequence
  // unless a new hide came meanwhile, then the prompt when resumed.
  void afterReturn(bool lock, int generation);
  void promptIfResumed();
  void setLocked(bool locked);
  void unlock();
  void safeFrameThenUncover();
  void watchWindow();
  void frameHandled(int generation);
  void display(bool app, bool lockScreen);

  QWidget *_child;
  AppLocked *_app;
  LockScreen *_screen;
  Options _options;
  QMetaObject::Connection _lifecycleConnection;

  bool _locked = false;
  std::optional<std::int64_t> _awaySince;
  Timer _awayTimer;
  bool _promptOnReturn = false;
  bool _unlocking = false;
  int _generation = 0;

  // The return sequence under way: its generation and the repaints asked for since.
  struct FrameWait {
    int generation = 0;
    int requests = 0;
  };
  std::optional<FrameWait> _frameWait;
  QPointer<QWidget> _watchedWindow;
  QPointer<QWindow> _watchedHandle;
};

}  // namespace brimgorn
