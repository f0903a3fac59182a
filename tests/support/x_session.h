// Desktop pieces for end-to-end tests of windows: a private X display (Xvfb) of a chosen size,
// opened only with a cookie this test made, with the openbox window manager so windows can be
// minimised, activated and closed as on a desktop. It ends its processes when it goes, and they
// end with the test process if it dies first. The private session bus is in
// tests/support/session_bus.h.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"

namespace brimgorn::testing {

class XSession {
 public:
  explicit XSession(QSize screen);
  ~XSession();
  XSession(const XSession &) = delete;
  XSession &operator=(const XSession &) = delete;

  // Empty when the display and its window manager run.
  const QString &error() const { return _error; }

  // DISPLAY and XAUTHORITY for this display.
  void addTo(QProcessEnvironment &environment) const;

  // Runs xdotool on this display; its standard output, or nothing when it failed.
  QString xdotool(const QStringList &arguments, int timeoutMs = 30000) const;

 private:
  bool start(QSize screen);

  gornbrim::testing::TempDir _dir;
  QString _display;
  QString _authority;
  QProcess _server;
  QProcess _manager;
  QString _error;
};

}  // namespace brimgorn::testing
