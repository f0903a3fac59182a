#include "host/window_host.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <functional>

namespace brimgorn::host::WindowChannel {
namespace {

// A desktop without a settings portal answers at once; one whose portal is still starting may
// take a moment, but a double-click must not wait for long.
constexpr int kPortalTimeoutMs = 2000;

// Answers the portal's text for the title-bar double-click, or a null text.
void readDoubleClickSetting(std::function<void(QString)> done) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    done({});
    return;
  }
  QDBusMessage message = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
  message << QStringLiteral("org.gnome.desktop.wm.preferences") << QStringLiteral("action-double-click-titlebar");
  // Owned by the application: the answer must come even when the window went meanwhile.
  auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kPortalTimeoutMs), QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, done = std::move(done)] {
    watcher->deleteLater();
    const QDBusMessage reply = watcher->reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
      done({});
      return;
    }
    // "Read" wraps the value in one variant more than its successor "ReadOne" does.
    QVariant value = reply.arguments().first();
    while (value.userType() == qMetaTypeId<QDBusVariant>()) value = qvariant_cast<QDBusVariant>(value).variant();
    done(value.typeId() == QMetaType::QString ? value.toString() : QString());
  });
}

void doubleClick(QWidget &window, DoubleClick action) {
  switch (action) {
    case DoubleClick::Minimize:
      window.setWindowState(window.windowState() | Qt::WindowMinimized);
      break;
    case DoubleClick::Nothing:
      break;
    case DoubleClick::ToggleMaximized:
      window.setWindowState(window.windowState() ^ Qt::WindowMaximized);
      break;
  }
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name) {
  xcb_intern_atom_reply_t *reply =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(reply);
  return atom;
}

// The window's variant for GTK-minded window managers; an empty text removes it. Nothing
// outside X11.
void setThemeVariant(QWidget &window, const QByteArray &variant) {
  // The offscreen platform answers as an X11 application too, without a connection.
  auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
  if (!connection) return;
  const auto id = xcb_window_t(window.winId());
  const xcb_atom_t property = atom(connection, "_GTK_THEME_VARIANT");
  if (property == XCB_ATOM_NONE) return;
  if (variant.isEmpty()) {
    xcb_delete_property(connection, id, property);
  } else {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, property, atom(connection, "UTF8_STRING"), 8,
                        uint32_t(variant.size()), variant.constData());
  }
  xcb_flush(connection);
}

}  // namespace

DoubleClick doubleClickAction(const QString &setting) {
  if (setting == QLatin1String("minimize")) return DoubleClick::Minimize;
  if (setting == QLatin1String("none")) return DoubleClick::Nothing;
  return DoubleClick::ToggleMaximized;
}

void install(ChannelMessenger &host, QWidget &window) {
  host.setMethodHandler(QString::fromLatin1(kChannel), [window = QPointer<QWidget>(&window)](const MethodCall &call,
                                                                                             ChannelResult result) {
    if (!window) {
      result.success();
    } else if (call.method == QLatin1String("drag")) {
      // The window manager moves the window only while a button is held; without one it would
      // follow the pointer until the next click.
      if (QGuiApplication::mouseButtons() != Qt::NoButton && window->windowHandle()) {
        window->windowHandle()->startSystemMove();
      }
      result.success();
    } else if (call.method == QLatin1String("close")) {
      window->close();
      result.success();
    } else if (call.method == QLatin1String("doubleClick")) {
      readDoubleClickSetting([window, result](const QString &setting) {
        if (window) doubleClick(*window, doubleClickAction(setting));
        result.success();
      });
    } else if (call.method == QLatin1String("appearance")) {
      const QString variant = call.arguments.typeId() == QMetaType::QString ? call.arguments.toString() : QString();
      setThemeVariant(*window, variant == QLatin1String("dark") || variant == QLatin1String("light")
                                   ? variant.toLatin1()
                                   : QByteArray());
      result.success();
    } else {
      result.notImplemented();
    }
  });
}

}  // namespace brimgorn::host::WindowChannel
