// Desktop pieces for end-to-end tests of windows: a private X display (Xvfb) of a chosen size,
// opened only with a cookie this test made, with the openbox window manager so windows can be
// minimised, activated and closed as on a desktop; and a private session bus. Each ends its
// processes when it goes, and they end with the test process if it dies first.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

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

class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus &) = delete;
  SessionBus &operator=(const SessionBus &) = delete;

  // Empty when the bus did not start.
  const QString &address() const { return _address; }

 private:
  gornbrim::testing::TempDir _dir;
  QProcess _daemon;
  QString _address;
};

// Makes a child end when the test process ends, however it ends.
void endWithParent(QProcess &process);

// Asks a process to end (SIGTERM), then kills it when it has not within `timeoutMs`.
void stop(QProcess &process, int timeoutMs = 5000);

}  // namespace brimgorn::testing
