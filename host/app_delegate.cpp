/*
 * Puts the main window together in a fixed order: its look first, then the host's side of the
 * channels, then the interface layer, and showing it comes last.
 */
#include "host/app_delegate.h"

#include <QGuiApplication>
#include <QSettings>

#include "host/app_loader.h"
#include "host/focus_panel_host.h"
#include "host/platform_channels.h"
#include "host/quick_add_anywhere_host.h"
#include "host/window_chrome.h"
#include "host/window_visibility.h"

namespace brimgorn::host {

AppDelegate::AppDelegate(ChannelHub &hub, QSettings &settings) : _hub(hub), _settings(settings) {
  QGuiApplication::setQuitOnLastWindowClosed(false);
}

AppDelegate::~AppDelegate() = default;

std::expected<void, QString> AppDelegate::start(const QString &appFolder) {
  WindowChrome::apply(_window, _settings, QString::fromLatin1(WindowChrome::kFrameName));
  openPlatformChannels(_hub.host(), _window, appFolder);
  new WindowVisibility(_hub.host(), _window);
  new QuickAddAnywhere(_hub.host(), _window);
  new FocusPanel(_hub.host(), _window);
  auto started = startApp(appFolder, _hub, _window);
  // Returning ahead of show() is what keeps the window hidden after a failure.
  if (!started) return started;
  _window.show();
  return {};
}

void AppDelegate::reopen() {
  // Qt counts a minimised window as visible, so that state needs its own test.
  if (_window.isVisible() && !_window.isMinimized()) return;
  WindowChrome::bringBack(_window);
}

}  // namespace brimgorn::host
