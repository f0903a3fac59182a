/*
 * Turns Qt's application-state signal and the window's events into life-cycle messages. Both lead
 * to update, which queues one send per call; send reads the state afresh, so a message tells the
 * state at sending time, not at the event. The object is a child of the window and is deleted with
 * it, while the messenger is held by reference and must live longer.
 */
#include "host/window_visibility.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWindowStateChangeEvent>

namespace brimgorn::host {

WindowVisibility::WindowVisibility(ChannelMessenger &host, QWidget &window)
    : QObject(&window), _host(host), _window(&window) {
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { update(); });
  window.installEventFilter(this);
}

QString WindowVisibility::state(Qt::ApplicationState application, bool minimized, bool visible, bool active) {
  const bool applicationHidden = application == Qt::ApplicationHidden || application == Qt::ApplicationSuspended;
  // Hidden is decided first and outweighs activation: a minimised window that still counts as
  // active is "hidden".
  if (applicationHidden || minimized || !visible) return QStringLiteral("hidden");
  if (active && application == Qt::ApplicationActive) return QStringLiteral("resumed");
  return QStringLiteral("inactive");
}

bool WindowVisibility::eventFilter(QObject *watched, QEvent *event) {
  if (watched != _window) return false;
  switch (event->type()) {
    case QEvent::WindowStateChange: {
      auto *change = static_cast<QWindowStateChangeEvent *>(event);
      const bool was = change->oldState().testFlag(Qt::WindowMinimized);
      // Maximising raises this event too; only a flip of the minimised bit counts.
      if (was != _window->windowState().testFlag(Qt::WindowMinimized)) update();
      break;
    }
    // Shown again after a close: the close destroys the native window before the focus moves
    // away, so the toolkit may still count the window active when it comes back, and no
    // activation change comes.
    case QEvent::Show:
      // The flag must be read before it is cleared. A first show is not reported here.
      if (_closed) update();
      _closed = false;
      break;
    case QEvent::Close:
      _closed = true;
      update();
      break;
    case QEvent::ActivationChange:
      update();
      break;
    default:
      break;
  }
  return false;
}

void WindowVisibility::update() {
  // The call is bound to this object, so Qt drops it if the object is destroyed before it runs.
  QMetaObject::invokeMethod(
      this, [this] { send(); }, Qt::QueuedConnection);
}

void WindowVisibility::send() {
  if (!_window) return;
  const QString word = state(QGuiApplication::applicationState(), _window->isMinimized(), _window->isVisible(),
                             _window->isActiveWindow());
  _host.sendMessage(QString::fromLatin1(kLifecycleChannel), (QLatin1String(kLifecyclePrefix) + word).toUtf8());
}

}  // namespace brimgorn::host
