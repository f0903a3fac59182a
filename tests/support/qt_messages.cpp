/*
 * Collects Qt's log messages through one process-wide handler, whose state all captures share
 * under one mutex. The first live capture empties the list and installs the handler, and the last
 * one puts the old handler back. Captures that overlap therefore see, and clear, the same lines.
 */
#include "tests/support/qt_messages.h"

#include <QByteArray>
#include <QMutex>
#include <QUrl>

namespace brimgorn::testing {

namespace {

struct CapturedMessages {
  QMutex mutex;
  QStringList lines;
  QtMessageHandler previous = nullptr;
  int captures = 0;
};

CapturedMessages &capturedMessages() {
  static CapturedMessages captured;
  return captured;
}

void captureQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  CapturedMessages &captured = capturedMessages();
  QtMessageHandler previous = nullptr;
  {
    QMutexLocker lock(&captured.mutex);
    captured.lines.append(message);
    previous = captured.previous;
  }
  // Called with the lock released, so a handler that comes back for this mutex, through lines()
  // say, does not deadlock.
  if (previous) previous(type, context, message);
}

}  // namespace

QtMessageCapture::QtMessageCapture() {
  CapturedMessages &captured = capturedMessages();
  QMutexLocker lock(&captured.mutex);
  if (captured.captures++ == 0) {
    captured.lines.clear();
    captured.previous = qInstallMessageHandler(captureQtMessage);
  }
}

QtMessageCapture::~QtMessageCapture() {
  CapturedMessages &captured = capturedMessages();
  QMutexLocker lock(&captured.mutex);
  if (--captured.captures == 0) qInstallMessageHandler(captured.previous);
}

QStringList QtMessageCapture::lines() const {
  CapturedMessages &captured = capturedMessages();
  QMutexLocker lock(&captured.mutex);
  return captured.lines;
}

void QtMessageCapture::clear() {
  CapturedMessages &captured = capturedMessages();
  QMutexLocker lock(&captured.mutex);
  captured.lines.clear();
}

QStringList QtMessageCapture::leaked(const QStringList &secrets) const {
  const QString all = lines().join(QLatin1Char('\n'));
  QStringList found;
  for (const QString &secret : secrets) {
    if (secret.isEmpty()) continue;
    const QByteArray utf8 = secret.toUtf8();
    // The secret "a?" is looked for as "a?", "a%3F", "YT8=" and, in the URL alphabet without
    // padding, "YT8".
    const QStringList forms{
        secret, QString::fromLatin1(QUrl::toPercentEncoding(secret)), QString::fromLatin1(utf8.toBase64()),
        QString::fromLatin1(utf8.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))};
    for (const QString &form : forms) {
      if (all.contains(form)) {
        // One form is enough, so a secret is listed once however many of its forms appear.
        found.append(secret);
        break;
      }
    }
  }
  return found;
}

}  // namespace brimgorn::testing
