// The menu bar and the in-window keyboard shortcuts of the main window, both driven by the
// AppCommands of the home page. A guarded command that repeats within 300 ms is ignored (the
// guard reads a monotonic clock, so a wall clock set back blocks nothing); while the app is
// locked every app item is disabled and no shortcut fires, and on unlocking the keyboard focus
// comes back without a click.
//
// Linux: Command is Ctrl. The menu bar sits at the top of the layer in the main window. Of the
// system items the desktop offers Quit, Minimize, Zoom and Toggle Full Screen; these stay as they
// are while locked. A menu item's shortcut is its in-window binding, so both run one guarded
// action under one guard key. Menu items carry keys ("menu-new-task", …), as do the menus
// ("menu-file", …). Event-loop thread only.
#pragma once

#include <QAction>
#include <QKeySequence>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/src/ui/kit/child_host.h"
#include "app/src/ui/lock/app_locked.h"

class QMenu;
class QMenuBar;

namespace brimgorn::desktop {

using Action = std::function<void()>;

struct AppCommands {
  struct View {
    QString label;
    Action action;
  };
  Action newTask;
  Action newList;
  Action find;
  Action settings;
  // At most four, reached by Ctrl+1 to Ctrl+4 in order.
  std::vector<View> views;
  // Empty when absent: the item is disabled and its shortcut does nothing.
  Action toggleDone;
  Action deleteTask;
  Action focusTask;
  Action goBack;
  Action goForward;
};

namespace keyboard {

// The key with Ctrl, and Shift when asked; never Alt or Meta.
QKeySequence command(Qt::Key key, bool shift = false);

}  // namespace keyboard

// The lock state lives with the lock gate.
using brimgorn::AppLocked;

class AppKeyboard : public QWidget {
  Q_OBJECT

 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kRepeat{300};

  // Owns `child`. The menus and their items are made here, once; texts follow the language and
  // the items' states follow the commands and the lock.
  AppKeyboard(AppCommands commands, QWidget *child, QWidget *parent = nullptr);
  ~AppKeyboard() override;

  // The home page calls this whenever its commands change: the items follow at once.
  void setCommands(AppCommands commands);
  QMenuBar *menuBar() const { return _menuBar; }
  void setClockForTesting(Clock clock) { _clock = std::move(clock); }

  // Texts of the in-window keys on Linux.
  static QString shortcutText(const QKeySequence &keys);

 protected:
  // Follows the nearest lock as the layer moves in the tree (Show, ParentChange).
  bool event(QEvent *event) override;

 private:
  struct Parts;

  // The repeat guard: runs `action` unless the same key ran less than 300 ms ago.
  void once(const QString &key, const Action &action);
  // Opens the shortcuts sheet (key "shortcuts-sheet").
  void showShortcuts();
  // The sheet's lines, "keys — what they do", built from the menus' table and the views bound.
  QStringList shortcutLines() const;
  void retranslate();
  void refresh();
  void followLock();

  AppCommands _commands;
  QWidget *_child;
  QMenuBar *_menuBar;
  Clock _clock;
  std::map<QString, std::chrono::steady_clock::time_point> _lastRun;
  AppLockedWatch _lockWatch;
  bool _locked = false;
  std::unique_ptr<Parts> _parts;
};

}  // namespace brimgorn::desktop
