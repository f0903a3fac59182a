/*
 * Tells the host whether the page is dark or light, asks it to close the window, and supplies the
 * divider colour. A change of look or a show event leads to tell(), which compares the palette
 * with the brightness last told and sends only a difference.
 */
#include "app/src/ui/desktop/window_frame.h"

#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include "app/src/core/host_channel.h"
#include "app/src/state/follow.h"

namespace brimgorn {

namespace window_frame {

state::Future<void> callHost(ChannelMessenger *host, const QString &method, QVariant argument) {
  return HostChannel(host, QString::fromLatin1(kChannel)).tell(method, std::move(argument));
}

void closeWindow(ChannelMessenger *host) { callHost(host, QStringLiteral("close")); }

QColor dividerColor(const QWidget *context) {
  QColor ink = context->palette().color(QPalette::WindowText);
  ink.setAlphaF(0.12f);
  return ink;
}

void Divider::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), dividerColor(this)); }

}  // namespace window_frame

WindowFrame::WindowFrame(QWidget *child, QWidget *parent) : ChildHost(child, parent) {
  setObjectName(QStringLiteral("window-frame"));
  state::followLook(this, [this] {
    // Changes while hidden are not sent; showEvent catches up with the brightness of that moment.
    if (isVisible()) tell();
  });
}

void WindowFrame::showEvent(QShowEvent *event) {
  ChildHost::showEvent(event);
  tell();
}

// The themes are palettes: a dark page is a dark window colour.
void WindowFrame::tell() {
  // Lightness runs from 0 to 255, so 127 counts as dark and 128 as light.
  const theme::Brightness now =
      palette().color(QPalette::Window).lightness() < 128 ? theme::Brightness::dark : theme::Brightness::light;
  if (_told == now) return;
  _told = now;
  window_frame::callHost(hostMessengerOf(this), QStringLiteral("appearance"),
                         now == theme::Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light"));
}

}  // namespace brimgorn
