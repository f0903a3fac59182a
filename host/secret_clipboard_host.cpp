#include "host/secret_clipboard_host.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>

namespace brimgorn::host {
namespace {

// Far beyond any wait the interface layer asks for, and within what a QTimer can hold.
constexpr double kLongestWaitSeconds = 24 * 60 * 60;

int waitMs(const QVariant &seconds) {
  bool number = false;
  switch (seconds.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
      number = true;
      break;
    default:
      break;
  }
  const double value = number ? seconds.toDouble() : 0;
  const double wait = value > 0 ? std::min(value, kLongestWaitSeconds) : SecretClipboard::kDefaultSeconds;
  return std::max(1, int(wait * 1000));
}

}  // namespace

SecretClipboard::SecretClipboard(ChannelMessenger &host, QObject *parent) : QObject(parent) {
  _expiry.setSingleShot(true);
  // A coarse timer may fire 5 % late: three seconds more of a secret after a minute.
  _expiry.setTimerType(Qt::PreciseTimer);
  connect(&_expiry, &QTimer::timeout, this, [this] { clearSecret(); });
  // A secret must not outlive the program: on X11 a clipboard manager would otherwise be handed
  // the clipboard's content as the program ends. Only a secret whose wait still runs can be on
  // the clipboard; asking another program for the clipboard's types would only slow the end down.
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
    if (_expiry.isActive()) clearSecret();
  });

  const auto self = QPointer<SecretClipboard>(this);
  host.setMethodHandler(QString::fromLatin1(kChannel), methodTable({
                                                           {QStringLiteral("copySecret"),
                                                            [self](const QVariant &arguments, ChannelResult result) {
                                                              if (self) {
                                                                self->copySecret(arguments, result);
                                                              } else {
                                                                result.success();
                                                              }
                                                            }},
                                                           {QStringLiteral("clearSecret"),
                                                            [self](const QVariant &, ChannelResult result) {
                                                              if (self) self->clearSecret();
                                                              result.success();
                                                            }},
                                                       }));
}

void SecretClipboard::copySecret(const QVariant &arguments, const ChannelResult &result) {
  const QVariantMap map = arguments.toMap();
  const QVariant text = map.value(QStringLiteral("text"));
  if (arguments.typeId() != QMetaType::QVariantMap || text.typeId() != QMetaType::QString) {
    result.error(QStringLiteral("args"));
    return;
  }
  auto *data = new QMimeData;
  data->setText(text.toString());
  data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
  for (const char *type : {"org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType", kMarker}) {
    data->setData(QString::fromLatin1(type), QByteArray());
  }
  QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
  _expiry.start(waitMs(map.value(QStringLiteral("seconds"))));
  result.success();
}

void SecretClipboard::clearSecret() {
  _expiry.stop();
  QClipboard *clipboard = QGuiApplication::clipboard();
  const QMimeData *data = clipboard->mimeData(QClipboard::Clipboard);
  if (data && data->hasFormat(QString::fromLatin1(kMarker))) clipboard->clear(QClipboard::Clipboard);
}

}  // namespace brimgorn::host
