/*
 * Two inputs drive one cover: the window's events, seen through an event filter, and the channel's
 * calls, sorted out by handle. They meet in _restoredSinceCover, which a minimise resets and a
 * restore sets; safeFrame removes the cover only while it is set.
 */
#include "host/secure_screen_host.h"

#include <QEvent>
#include <QWindowStateChangeEvent>

namespace brimgorn::host {

SecureScreen::SecureScreen(ChannelMessenger &host, QWidget &window) : QObject(&window), _window(&window) {
  // The handler can be called after the window has deleted this object, so it holds a QPointer and
  // answers before looking at the method name.
  host.setMethodHandler(QString::fromLatin1(kChannel),
                        [self = QPointer<SecureScreen>(this)](const MethodCall &call, ChannelResult result) {
                          if (!self || !self->_window) {
                            result.success();
                            return;
                          }
                          self->handle(call, result);
                        });
  window.installEventFilter(this);
}

void SecureScreen::handle(const MethodCall &call, const ChannelResult &result) {
  // Only a real boolean can switch something on: 1 or "true" would convert to true, but counts as
  // false here.
  const bool flag = call.arguments.typeId() == QMetaType::Bool && call.arguments.toBool();
  if (call.method == QLatin1String("setSecure")) {
    _secure = flag;
  } else if (call.method == QLatin1String("setCoverSnapshot")) {
    _coverSnapshot = flag;
    if (!_coverSnapshot) removeCover();
  } else if (call.method == QLatin1String("safeFrame")) {
    if (_restoredSinceCover) removeCover();
  } else {
    result.notImplemented();
    return;
  }
  result.success();
}

bool SecureScreen::eventFilter(QObject *watched, QEvent *event) {
  if (watched != _window) return false;
  if (event->type() == QEvent::WindowStateChange) {
    const bool was = static_cast<QWindowStateChangeEvent *>(event)->oldState().testFlag(Qt::WindowMinimized);
    const bool is = _window->windowState().testFlag(Qt::WindowMinimized);
    // Other state changes, such as maximising, match neither branch. A cover kept through a
    // restore is reused at the next minimise, not stacked.
    if (!was && is) {
      _restoredSinceCover = false;
      if (_coverSnapshot && !_cover) putCoverUp();
    } else if (was && !is) {
      _restoredSinceCover = true;
    }
  } else if (event->type() == QEvent::Resize && _cover) {
    // No layout manages the cover, so it has to follow the window's size by hand.
    _cover->setGeometry(_window->rect());
  }
  return false;
}

void SecureScreen::putCoverUp() {
  auto *cover = new QWidget(_window);
  cover->setObjectName(QString::fromLatin1(kCoverKey));
  cover->setAutoFillBackground(true);
  cover->setBackgroundRole(QPalette::Window);
  cover->setGeometry(_window->rect());
  cover->raise();
  // A child added to a window that has already been shown stays hidden until it is shown itself.
  cover->show();
  _cover = cover;
}

void SecureScreen::removeCover() {
  // Gone at once, not later: the next frame the window draws must be its content.
  delete _cover.data();
}

}  // namespace brimgorn::host
