#include "app/src/services/testing/sync_test_support.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QUrl>

#include <stdexcept>
#include <utility>

#include "app/src/bridge/operations.h"
#include "app/src/core/bootstrap.h"
#include "app/src/core/store_state.h"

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
  if (previous) previous(type, context, message);
}

QString secretTextOf(const bridge::SecretBytes &secret) {
  return QString::fromUtf8(reinterpret_cast<const char *>(secret.bytes().data()),
                           static_cast<qsizetype>(secret.size()));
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

QStringList QtMessageCapture::leaked(const QStringList &secrets) const {
  const QString all = lines().join(QLatin1Char('\n'));
  QStringList found;
  for (const QString &secret : secrets) {
    if (secret.isEmpty()) continue;
    const QByteArray utf8 = secret.toUtf8();
    const QStringList forms{
        secret, QString::fromLatin1(QUrl::toPercentEncoding(secret)), QString::fromLatin1(utf8.toBase64()),
        QString::fromLatin1(utf8.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))};
    for (const QString &form : forms) {
      if (all.contains(form)) {
        found.append(secret);
        break;
      }
    }
  }
  return found;
}

void SyncServiceTest::SetUpTestSuite() {
  if (!bridge::CoreBridge::shared().isInitialised()) await(bridge::CoreBridge::shared().init());
}

SyncServiceTest::SyncServiceTest()
    : clock(QDateTime::currentMSecsSinceEpoch()), _plain(std::make_unique<Tagged>(makeNetworkClient(clock))) {
  for (auto &key : _keys) key = await(bridge::app::generateDbKey());
  useDevice(0);
}

SyncServiceTest::~SyncServiceTest() {
  try {
    await(bootstrap::closeStore());
  } catch (...) {
  }
}

void SyncServiceTest::useDevice(int device) {
  if (device == _device) return;
  if (device < 0 || device > 1) throw std::out_of_range("a test has devices 0 and 1");
  if (_device >= 0) await(bootstrap::closeStore());
  const QString path = QString::fromStdString((_dir / ("device" + std::to_string(device) + ".db")).string());
  await(bridge::app::openStore(path, _keys[device], QStringLiteral("UTC")));
  StoreState::shared().markOpened();
  _device = device;
}

SyncService &SyncServiceTest::service(int device) {
  std::unique_ptr<SyncService> &made = _services.at(device);
  if (!made) {
    SyncService::Setup setup;
    setup.clock = &clock;
    setup.http = makeClient(clock);
    setup.defaultServer = server.url().toString();
    made = std::make_unique<SyncService>(std::move(setup));
  }
  return *made;
}

HttpResponse SyncServiceTest::post(const QString &path, const QByteArray &body) {
  HttpRequest request;
  request.method = "POST";
  request.url = QUrl(server.url().toString() + path);
  request.setHeader("content-type", "application/json");
  request.body = body;
  return wait(_plain->send(std::move(request)));
}

QString SyncServiceTest::registerAccount(const QString &address, const QString &secret) {
  const QByteArray emailBody = QJsonDocument(QJsonObject{{"email", address}}).toJson(QJsonDocument::Compact);
  const HttpResponse code = post(QStringLiteral("/v1/auth/otp"), emailBody);
  if (code.status != 200) throw std::runtime_error("the code request was answered " + std::to_string(code.status));
  const bridge::PreparedRegisterDto prepared =
      wait(bridge::account::prepareRegister(address, bridge::SecretText(secret), server.code(address)));
  const HttpResponse session = post(QStringLiteral("/v1/auth/register"), prepared.request.toUtf8());
  if (session.status != 200) {
    wait(bridge::account::cancelSignIn());
    throw std::runtime_error("the registration was answered " + std::to_string(session.status));
  }
  wait(bridge::account::finishSignIn(server.url().toString(), QString::fromUtf8(session.body)));
  return secretTextOf(prepared.recoveryKey);
}

void SyncServiceTest::signIn(const QString &address, const QString &secret) {
  const QByteArray emailBody = QJsonDocument(QJsonObject{{"email", address}}).toJson(QJsonDocument::Compact);
  const HttpResponse prelogin = post(QStringLiteral("/v1/auth/prelogin"), emailBody);
  if (prelogin.status != 200) throw std::runtime_error("the prelogin was answered " + std::to_string(prelogin.status));
  const QString request =
      wait(bridge::account::prepareLogin(address, bridge::SecretText(secret), QString::fromUtf8(prelogin.body)));
  const HttpResponse session = post(QStringLiteral("/v1/auth/login"), request.toUtf8());
  if (session.status != 200) {
    wait(bridge::account::cancelSignIn());
    throw std::runtime_error("the login was answered " + std::to_string(session.status));
  }
  wait(bridge::account::finishSignIn(server.url().toString(), QString::fromUtf8(session.body)));
}

bridge::AccountStatusDto SyncServiceTest::status() { return wait(bridge::account::accountStatus()); }

QList<TestServer::Request> SyncServiceTest::requestsTo(const QString &path) const {
  QList<TestServer::Request> found;
  for (const TestServer::Request &request : server.requests()) {
    if (request.path == path) found.append(request);
  }
  return found;
}

}  // namespace brimgorn::testing
