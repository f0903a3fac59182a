/*
 * Sets up a window's minimum size, title and starting geometry, then keeps the geometry saved
 * under one settings key. After apply, the window's own events drive the saving: changes start a
 * timer that writes when it runs out, and closing, hiding or quitting writes at once if a change
 * still waits.
 */
#include "host/window_chrome.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace brimgorn::host::WindowChrome {
namespace {

// Saves the window's geometry once moves and resizes have settled, so a drag does not write the
// preferences file on every step.
class FrameAutosave final : public QObject {
 public:
  // The window owns this object, but the settings are held by plain pointer and must outlive it.
  FrameAutosave(QWidget &window, QSettings &settings, QString frameName, std::chrono::milliseconds delay)
      : QObject(&window), _window(&window), _settings(&settings), _frameName(std::move(frameName)) {
    _timer.setSingleShot(true);
    _timer.setInterval(delay);
    QObject::connect(&_timer, &QTimer::timeout, this, [this] { save(); });
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
      if (_timer.isActive()) save();
    });
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == _window) {
      switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
          // Starting a running timer begins its wait again: with a delay of 500 ms, moves at 0,
          // 200 and 400 ms give one save at 900 ms.
          _timer.start();
          break;
        case QEvent::Close:
        case QEvent::Hide:
          if (_timer.isActive()) save();
          break;
        default:
          break;
      }
    }
    return false;
  }

 private:
  void save() {
    // Stopped first, so a close followed by a hide writes once and no timeout repeats it.
    _timer.stop();
    if (!_window) return;
    _settings->setValue(_frameName, _window->saveGeometry());
    _settings->sync();
  }

  QPointer<QWidget> _window;
  QSettings *_settings;
  QString _frameName;
  QTimer _timer;
};

}  // namespace

// Centres the default size, cut down to what is available. The area's own origin is added because
// it need not be 0: a width of 1000 in 1920 starting at 100 gives 100 + 460 = 560.
QRect defaultContentRect(const QRect &available) {
  const int width = std::min(available.width(), kDefaultSize.width());
  const int height = std::min(available.height(), kDefaultSize.height());
  return QRect(available.left() + (available.width() - width) / 2, available.top() + (available.height() - height) / 2,
               width, height);
}

void apply(QWidget &window, QSettings &settings, const QString &frameName, std::chrono::milliseconds saveDelay) {
  window.setMinimumSize(kMinimumSize);
  window.setWindowTitle(QString::fromLatin1(kTitle));

  const QByteArray saved = settings.value(frameName).toByteArray();
  // Nothing saved yet, or bytes Qt cannot restore, both lead to the default placement.
  if (saved.isEmpty() || !window.restoreGeometry(saved)) {
    QScreen *screen = window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) window.setGeometry(defaultContentRect(screen->availableGeometry()));
  }
  new FrameAutosave(window, settings, frameName, saveDelay);
}

}  // namespace brimgorn::host::WindowChrome
