#include "app/src/ui/theme/appearance.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QMetaType>

namespace brimgorn::theme {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal wraps its answer in one variant or more, depending on its version.
Brightness brightnessOf(QVariant colorScheme) {
  while (colorScheme.userType() == qMetaTypeId<QDBusVariant>()) {
    colorScheme = qvariant_cast<QDBusVariant>(colorScheme).variant();
  }
  return colorScheme.toUInt() == 1 ? Brightness::dark : Brightness::light;
}

}  // namespace

Appearance::Appearance(const QDBusConnection &bus, QObject *parent, std::chrono::milliseconds readTimeout)
    : QObject(parent), _bus(bus) {
  if (!_bus.isConnected()) return;
  // QtDBus finds the slot's argument types by name, and only a type used before has one: until
  // then the connection is refused and no match rule reaches the bus.
  qRegisterMetaType<QDBusVariant>();
  if (!_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(settingChanged(QString, QString, QDBusVariant)))) {
    qWarning("brimgorn: the desktop's switches between light and dark are not followed: %s",
             qUtf8Printable(_bus.lastError().message()));
  }
  QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
  read << kGroup << kKey;
  const QDBusMessage answer = _bus.call(read, QDBus::Block, static_cast<int>(readTimeout.count()));
  if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()) {
    _brightness = brightnessOf(answer.arguments().constFirst());
  }
}

void Appearance::settingChanged(const QString &group, const QString &key, const QDBusVariant &value) {
  if (group != kGroup || key != kKey) return;
  const Brightness next = brightnessOf(value.variant());
  if (next == _brightness) return;
  _brightness = next;
  emit changed(next);
}

}  // namespace brimgorn::theme
