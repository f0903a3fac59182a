// The desktop's light or dark appearance, which picks the application's theme. Read from the
// freedesktop settings portal (org.freedesktop.appearance color-scheme: 1 prefers dark, 2
// prefers light, 0 has no preference) on the session bus, and followed while it changes.
// Without a portal, or with no preference, the appearance is light. Event-loop thread only.
#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <chrono>

#include "app/src/ui/theme/lantern.h"

namespace brimgorn::theme {

class Appearance : public QObject {
  Q_OBJECT

 public:
  // How long the first read may wait for the portal, which may be starting.
  static constexpr std::chrono::milliseconds kReadTimeout{1000};

  explicit Appearance(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr,
                      std::chrono::milliseconds readTimeout = kReadTimeout);

  Brightness brightness() const { return _brightness; }

 signals:
  void changed(Brightness brightness);

 private slots:
  void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

 private:
  QDBusConnection _bus;
  Brightness _brightness = Brightness::light;
};

}  // namespace brimgorn::theme
