// The separate settings window: the channel whose view id asks for it (nothing in this system
// sets one, so settings open inside the main window; tests do), its four tabs, and the cover it
// shows while the app is locked. The window itself, with the app's theme and language, is the
// shell's SettingsWindowApp. Keys: "settings-tabs" with the pages "tab-general",
// "tab-appearance", "tab-world", "tab-sync"; "settings-locked"; "settings-home".
// Event-loop thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "app/src/state/provider.h"

class QTabWidget;

namespace brimgorn {
class AppLocked;
}

namespace brimgorn::desktop {

using brimgorn::AppLocked;

class SettingsWindowChannel : public QObject {
  Q_OBJECT

 public:
  std::optional<int> viewId() const { return _viewId; }
  void setViewId(std::optional<int> viewId);

 signals:
  void changed(std::optional<int> viewId);

 private:
  std::optional<int> _viewId;
};

// The container's channel: one of its own, without a view id until someone sets one.
extern const state::Provider<std::shared_ptr<SettingsWindowChannel>> settingsWindowChannelProvider;

class SettingsTabs : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsTabs(QWidget *parent = nullptr);
  QTabWidget *tabs() const { return _tabs; }

 private:
  QTabWidget *_tabs;
};

// The cover while `lock` says locked, else the tabs; follows it. Without a lock, the tabs.
class SettingsHome : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsHome(AppLocked *lock, QWidget *parent = nullptr);
  QWidget *shown() const { return _shown; }

 private:
  void follow();

  QPointer<AppLocked> _lock;
  QPointer<QWidget> _shown;
  std::optional<bool> _locked;
};

}  // namespace brimgorn::desktop
