// Reports the main window's life-cycle state to the interface layer: one raw message
// "AppLifecycleState." + "hidden", "inactive" or "resumed" on the life-cycle channel after every
// change of the application's state, of the window's minimised state or activation, and when the
// window closes or is shown again after a close; also when the state word did not change.
// Nothing is sent at creation.
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "host/channel_hub.h"

namespace brimgorn::host {

class WindowVisibility final : public QObject {
 public:
  WindowVisibility(ChannelMessenger &host, QWidget &window);

  // The state word for these facts about the application and its window.
  static QString state(Qt::ApplicationState application, bool minimized, bool visible, bool active);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  // Reads the state on a later turn of the event loop, once the change that raised the event has
  // settled (a minimise, say, is reported before the window is unmapped).
  void update();
  void send();

  ChannelMessenger &_host;
  QPointer<QWidget> _window;
  bool _closed = false;  // since the last show
};

}  // namespace brimgorn::host
