// The channel "brimgorn/secure" and the cover over the main window's content.
//
// No X11 or Wayland interface keeps a window out of screenshots, recordings or screen sharing, so
// "setSecure" only records what the interface layer asked for. The cover works as on any desktop:
// with cover snapshots on ("setCoverSnapshot" true), minimising the window puts an opaque widget
// in the window's background colour over all its content; restoring keeps it, and the first
// "safeFrame" after the restore (the interface layer shows something safe again) takes it away.
// "setCoverSnapshot" false takes it away at once. The cover goes up once the window is minimised,
// so a taskbar thumbnail made at that moment may still show the content.
//
// Each method answers nothing; other names get the not-implemented reply; once the window is gone
// every call answers nothing. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "host/channel_hub.h"

namespace brimgorn::host {

class SecureScreen final : public QObject {
 public:
  static constexpr char kChannel[] = "brimgorn/secure";
  static constexpr char kCoverKey[] = "secure-cover";

  // Lives as long as `window` (its parent).
  SecureScreen(ChannelMessenger &host, QWidget &window);

  // What the last "setSecure" asked for (false at start).
  bool secure() const { return _secure; }
  // The cover while it is up (its key is kCoverKey), else null.
  QWidget *cover() const { return _cover; }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void handle(const MethodCall &call, const ChannelResult &result);
  void putCoverUp();
  void removeCover();

  QPointer<QWidget> _window;
  QPointer<QWidget> _cover;
  bool _secure = false;
  bool _coverSnapshot = false;
  bool _restoredSinceCover = false;
};

}  // namespace brimgorn::host
