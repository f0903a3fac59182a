// The host's start-up and its answers to the desktop: it owns the main window, gives it its size,
// place and title, reports its life-cycle state, starts the interface layer in it and brings it
// back on a reopen. Closing the window only hides it; the program keeps running (a later launch,
// the status item or the menu brings it back). Main thread only.
#pragma once

#include <QMainWindow>
#include <QString>

#include <expected>
#include <memory>

#include "host/channel_hub.h"

class QSettings;

namespace brimgorn::host {

class WindowVisibility;

class AppDelegate {
 public:
  // `hub` and `settings` outlive the delegate.
  AppDelegate(ChannelHub &hub, QSettings &settings);
  ~AppDelegate();
  AppDelegate(const AppDelegate &) = delete;
  AppDelegate &operator=(const AppDelegate &) = delete;

  // Sets the window up, starts the interface layer found in `appFolder`, then shows the window.
  // On failure the window stays hidden and the error is one line for stderr.
  std::expected<void, QString> start(const QString &appFolder);

  // The program was launched again: a hidden or minimised window comes back to the front and
  // takes the focus; a window already on screen is left as it is.
  void reopen();

  QMainWindow &window() { return _window; }

 private:
  ChannelHub &_hub;
  QSettings &_settings;
  QMainWindow _window;
};

}  // namespace brimgorn::host
