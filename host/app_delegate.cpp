#include "host/app_delegate.h"

#include <QGuiApplication>
#include <QSettings>

#include "host/app_loader.h"
#include "host/quick_add_anywhere.h"
#include "host/window_chrome.h"
#include "host/window_visibility.h"

namespace brimgorn {

AppDelegate::AppDelegate(ChannelHub &hub, QSettings &settings) : _hub(hub), _settings(settings) {
  QGuiApplication::setQuitOnLastWindowClosed(false);
}

AppDelegate::~AppDelegate() = default;

std::expected<void, QString> AppDelegate::start(const QString &appFolder) {
  WindowChrome::apply(_window, _settings, QString::fromLatin1(WindowChrome::kFrameName));
  new WindowVisibility(_hub.host(), _window);
  new QuickAddAnywhere(_hub.host(), _window);
  auto started = startApp(appFolder, _hub, _window);
  if (!started) return started;
  _window.show();
  return {};
}

void AppDelegate::reopen() {
  if (_window.isVisible() && !_window.isMinimized()) return;
  _window.setWindowState(_window.windowState() & ~Qt::WindowMinimized);
  _window.show();
  _window.raise();
  _window.activateWindow();
}

}  // namespace brimgorn
