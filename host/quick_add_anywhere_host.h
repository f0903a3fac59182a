// Quick add from anywhere: the host's side of the channel "brimgorn/quick_add". It owns the
// quick-add panel, the global hot key, the tray icon with its menu, and the recording of a new
// shortcut from the user's next key press. The interface layer configures it (shortcut and texts
// in the user's language), locks it while the app lock is on, and answers "add" with whether the
// task was made. Locked at start: nothing opens the panel until the interface layer unlocks it.
// Main thread only.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

#include "host/channel_hub.h"
#include "host/global_hot_key.h"
#include "host/quick_add_panel.h"

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace brimgorn::host {

inline constexpr char kQuickAddChannel[] = "brimgorn/quick_add";

class QuickAddAnywhere final : public QObject {
 public:
  // Opens the channel on `messenger`. `window` is the main window, reopened by the menu's Open;
  // it owns this object. `beep` replaces the desktop's beep when given (tests count beeps).
  QuickAddAnywhere(ChannelMessenger &messenger, QWidget &window,
                   GlobalHotKey::GrabberFactory makeGrabber = platformKeyGrabber, QuickAddPanel::Beep beep = {});
  ~QuickAddAnywhere() override;

  // The hot key, "show" and the menu's quick-add item: the panel, unless locked.
  void showPanel();
  // Locking hides the panel (its text dropped) and disables the menu's quick-add item.
  void setLocked(bool locked);
  bool locked() const { return _locked; }

  // Shortcut recording: the reply waits for the next accepted key press (the shortcut's map),
  // or is answered with nothing when recording stops.
  void record(ChannelResult reply);
  void stopRecording();
  bool recording() const { return _recorder != nullptr; }

  QuickAddPanel &panel() { return _panel; }
  // None until the first "configure".
  QSystemTrayIcon *statusItem() const { return _statusItem; }
  QAction *quickAddItem() const { return _quickAddItem; }
  // Made on first use.
  GlobalHotKey &hotKey();

 private:
  class Recorder;

  void handle(const MethodCall &call, ChannelResult result);
  void configure(const QVariant &arguments, ChannelResult result);
  void setHotKey(const QVariant &arguments, ChannelResult result);
  void showStatusItem();
  void finishRecording(const QVariantMap &shortcut);
  // A key press while recording; swallowed whatever it is.
  void recorded(const QKeyEvent &event);
  void submit(const QString &text, const QuickAddPanel::Reply &reply);
  void openWindow();
  QString label(const char *key) const;

  ChannelMessenger &_messenger;
  QPointer<QWidget> _window;
  GlobalHotKey::GrabberFactory _makeGrabber;
  QuickAddPanel _panel;
  QHash<QString, QString> _labels;
  QSystemTrayIcon *_statusItem = nullptr;
  QPointer<QMenu> _menu;
  QAction *_quickAddItem = nullptr;
  Recorder *_recorder = nullptr;
  std::optional<ChannelResult> _pendingRecord;
  std::unique_ptr<GlobalHotKey> _hotKey;
  bool _locked = true;
};

}  // namespace brimgorn::host
