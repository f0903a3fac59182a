/*
 * Connects the host's push calls to the sync session and remembers in one optional pair which
 * token the server has accepted. A host call enters through the handler set by attach(), goes to
 * handle(), and from there to send() or wake(); the settled future becomes the channel's reply.
 * send() fills the pair after a 200, and forget(), which attach() hooks into sign-out, does
 * nothing while the pair is empty. The account is looked up anew for every upload, wake and
 * deletion, so signing in or out needs no call here.
 */
#include "app/src/services/push.h"

#include <QJsonDocument>
#include <QVariantMap>

#include "app/src/services/sync_service.h"
#include "app/src/state/coroutine.h"

namespace brimgorn {
namespace {

const QString kPushTokenPath = QStringLiteral("/v1/devices/push-token");
constexpr std::chrono::seconds kPushForgetLimit{5};

// Checks the stored type itself, because toString() would turn a number such as 5 into "5" and let
// it pass as a token.
bool isText(const QVariant &value) { return value.typeId() == QMetaType::QString; }

}  // namespace

// The default lambdas copy _service, so that member has to be declared, and thus initialized,
// before the function members.
PushService::PushService(Setup setup)
    : _channel(setup.host, std::move(setup.channel)),
      _service(setup.service),
      _server(setup.server ? std::move(setup.server)
                           : [service = _service] { return service->session().signedInServer(); }),
      _syncOnce(setup.syncOnce ? std::move(setup.syncOnce) : [service = _service] { return service->run().syncNow(); }),
      _lastReport(setup.lastReport ? std::move(setup.lastReport)
                                   : [service = _service] { return service->run().lastReport(); }),
      _clock(setup.clock != nullptr ? setup.clock : &_service->session().clock()),
      _wakeLimit(setup.wakeLimit) {}

void PushService::attach() {
  if (ChannelMessenger *messenger = _channel.messenger()) {
    messenger->setMethodHandler(_channel.name(), [this](const MethodCall &call, ChannelResult result) {
      handle(call.method, call.arguments).onSettled([result](const state::Future<QVariant> &answer) {
        if (answer.hasValue()) return result.success(answer.get());
        // The failure is held as an exception pointer; rethrowing it lets its type choose the
        // reply.
        try {
          std::rethrow_exception(answer.error());
        } catch (const HostChannelMissing &) {
          result.notImplemented();
        } catch (const std::exception &error) {
          result.error(QStringLiteral("error"), QString::fromUtf8(error.what()));
        }
      });
    });
  }
  // Set outside the hub check, so sign-out runs forget() even without a host.
  _service->session().pushForget = [this] { return forget(); };
}

state::Future<QVariant> PushService::handle(QString method, QVariant arguments) {
  if (method == QLatin1String("token")) {
    const QVariantMap map = arguments.toMap();
    const QVariant provider = map.value(QStringLiteral("provider"));
    const QVariant token = map.value(QStringLiteral("token"));
    if (arguments.typeId() == QMetaType::QVariantMap && isText(provider) && isText(token)) {
      co_await send(provider.toString(), token.toString());
    }
    co_return QVariant();
  }
  if (method == QLatin1String("wake")) co_return QVariant(co_await wake());
  throw HostChannelMissing(_channel.name(), method);
}

state::Future<void> PushService::send(QString provider, QString token) {
  try {
    const std::optional<QString> server = co_await _server();
    // Without an account the token waits: register() after the next sign-in has the host send it again.
    if (!server) co_return;
    // QJsonObject writes its keys sorted, which is the order the server reads: provider, token.
    const QString body = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("provider"), provider}, {QStringLiteral("token"), token}})
            .toJson(QJsonDocument::Compact));
    const HttpResponse response = co_await _service->session().sendAuthed(*server, "PUT", kPushTokenPath, body);
    // Anything but 200, even 201, leaves the earlier pair in place, since that is still the last
    // one accepted.
    if (response.status == 200) _registered = std::pair(provider, token);
  } catch (...) {
    // An upload that did not go through leaves the pair unremembered.
  }
}

state::Future<QString> PushService::wake() {
  std::optional<QString> server;
  try {
    server = co_await _server();
  } catch (...) {
    co_return QStringLiteral("failed");
  }
  if (!server) co_return QStringLiteral("noData");
  // Comes after the account check and before the sync, so it runs even when the sync then fails.
  if (onWake) onWake();
  bool failed = false;
  try {
    // A throw before _syncOnce returns its future becomes a failed future, so both kinds of
    // failure end in the same answer.
    state::Future<void> sync = [this] {
      try {
        return _syncOnce();
      } catch (...) {
        return state::Future<void>::failed(std::current_exception());
      }
    }();
    // The limit ends only the wait; the sync goes on.
    co_await withLimit(*_clock, std::move(sync), _wakeLimit);
  } catch (...) {
    failed = true;
  }
  if (failed) co_return QStringLiteral("failed");
  // Read after the sync has settled: 3 pulled gives "newData", while 0 or no report gives
  // "noData".
  const std::optional<SyncReport> report = _lastReport();
  co_return (report && report->pulled > 0) ? QStringLiteral("newData") : QStringLiteral("noData");
}

state::Future<void> PushService::register_() { co_await _channel.tell(QStringLiteral("register")); }

state::Future<void> PushService::forget() {
  if (!_registered) co_return;
  // Cleared before the first wait, so a second call meanwhile returns at once.
  _registered.reset();
  co_await _channel.tell(QStringLiteral("unregister"));
  try {
    const std::optional<QString> server = co_await _server();
    if (server) {
      // The limit aborts the request itself: sign-out waits no longer, nor does the request linger.
      state::Future<HttpResponse> deleted = _service->session().sendAuthed(
          *server, "DELETE", kPushTokenPath, std::nullopt, kPushForgetLimit, HttpRequest::Limit::whole);
      co_await deleted;
    }
  } catch (...) {
    // Every status and error of the deletion is ignored.
  }
}

state::Future<bool> PushService::takeGroupTap() {
  QVariant answer;
  try {
    answer = co_await _channel.invoke(QStringLiteral("takeGroupTap"));
  } catch (const HostChannelMissing &) {
    co_return false;
  } catch (const HostChannelError &) {
    co_return false;
  }
  // The type is checked too, since toBool() would also turn a number or a text into true.
  co_return (answer.typeId() == QMetaType::Bool && answer.toBool());
}

}  // namespace brimgorn
