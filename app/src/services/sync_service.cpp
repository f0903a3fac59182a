// Requests, the sync run and the notices. The account flows are in sync_service_account.cpp,
// the live socket in live_sync.cpp.
#include "app/src/services/sync_service.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QSettings>

#include <chrono>
#include <utility>

#include "app/l10n/texts/services.h"
#include "app/src/bridge/errors.h"
#include "app/src/services/app_services.h"
#include "app/src/services/home_widget.h"
#include "app/src/services/json_integer.h"
#include "app/src/state/coroutine.h"

namespace brimgorn {

namespace {

using namespace std::chrono_literals;

constexpr auto sync_exchange_limit = 30s;
constexpr auto sync_run_limit = 300s;
const char server_url_key[] = "gornbrim.server_url";

QString syncProblemText(const l10n::AppLocalizations &texts, SyncProblem problem) {
  const l10n::ServicesTexts &t = l10n::ServicesTexts::of(texts);
  switch (problem) {
    case SyncProblem::wrongCredentials:
      return t.wrongCredentials;
    case SyncProblem::wrongCode:
      return t.wrongCode;
    case SyncProblem::wrongResetCode:
      return t.wrongResetCode;
    case SyncProblem::network:
      return t.networkProblem;
    case SyncProblem::server:
      return t.serverProblem;
    case SyncProblem::signedOut:
      return t.signedOut;
    case SyncProblem::rateLimited:
      return t.rateLimited;
    case SyncProblem::keyRotated:
      return t.keyRotated;
    case SyncProblem::passphraseChanged:
      return t.passphraseChanged;
    case SyncProblem::wrongPassphrase:
      return t.wrongPassphrase;
    case SyncProblem::wrongRecoveryKey:
      return t.wrongRecoveryKey;
    case SyncProblem::vaultFull:
      return t.vaultFull;
  }
  return {};
}

bool reportSays(const QJsonObject &report, const char *key) {
  return report.value(QLatin1String(key)) == QJsonValue(true);
}

}  // namespace

// ---- problems and failures ----

QString problemName(SyncProblem problem) {
  switch (problem) {
    case SyncProblem::wrongCredentials:
      return QStringLiteral("wrongCredentials");
    case SyncProblem::wrongCode:
      return QStringLiteral("wrongCode");
    case SyncProblem::wrongResetCode:
      return QStringLiteral("wrongResetCode");
    case SyncProblem::network:
      return QStringLiteral("network");
    case SyncProblem::server:
      return QStringLiteral("server");
    case SyncProblem::signedOut:
      return QStringLiteral("signedOut");
    case SyncProblem::rateLimited:
      return QStringLiteral("rateLimited");
    case SyncProblem::keyRotated:
      return QStringLiteral("keyRotated");
    case SyncProblem::passphraseChanged:
      return QStringLiteral("passphraseChanged");
    case SyncProblem::wrongPassphrase:
      return QStringLiteral("wrongPassphrase");
    case SyncProblem::wrongRecoveryKey:
      return QStringLiteral("wrongRecoveryKey");
    case SyncProblem::vaultFull:
      return QStringLiteral("vaultFull");
  }
  return {};
}

QString keptChoiceName(KeptChoice choice) {
  return choice == KeptChoice::add ? QStringLiteral("KeptChoice.add") : QStringLiteral("KeptChoice.erase");
}

SyncFailure::SyncFailure(SyncProblem problem)
    : _problem(problem), _text("SyncFailure(" + problemName(problem).toStdString() + ")") {}

SyncFailure SyncFailure::fromStatus(int status) {
  switch (status) {
    case 0:
      return SyncFailure(SyncProblem::network);
    case 401:
      return SyncFailure(SyncProblem::wrongCredentials);
    case 429:
      return SyncFailure(SyncProblem::rateLimited);
    default:
      return SyncFailure(SyncProblem::server);
  }
}

QString SyncFailure::message(const l10n::AppLocalizations &texts) const { return syncProblemText(texts, _problem); }

QString failureMessage(const l10n::AppLocalizations &texts, std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const SyncFailure &failure) {
    return failure.message(texts);
  } catch (const NotAPairingCode &) {
    return l10n::ServicesTexts::of(texts).notAPairingCode;
  } catch (const PairingFailure &) {
    return l10n::ServicesTexts::of(texts).pairingFailed;
  } catch (const NetworkError &network) {
    if (network.kind() != NetworkError::Kind::tls) return syncProblemText(texts, SyncProblem::network);
  } catch (...) {
  }
  return l10n::ServicesTexts::of(texts).didNotWork;
}

// ---- the service ----

SyncService::SyncService(Setup setup)
    : _runSync(setup.runSync ? std::move(setup.runSync) : [] { return bridge::account::runSync(); }),
      _clock(setup.clock),
      _client(std::make_unique<Tagged>(setup.http ? std::move(setup.http) : makeNetworkClient(*setup.clock))),
      _defaultServer(std::move(setup.defaultServer)) {}

SyncService::~SyncService() {
  // Callbacks still pending (a run's stream, a settling run or refresh) find the token gone and
  // leave the members alone; the client goes first, so no answer resumes a flow mid-destruction
  // (its requests are dropped and never settle).
  _alive.reset();
  _client.reset();
}

state::Observable<int> &SyncService::accountChanges() {
  static state::Observable<int> changes(0);
  return changes;
}

QString SyncService::serverUrl() const {
  const QVariant stored = QSettings().value(QLatin1String(server_url_key));
  if (stored.isValid() && stored.canConvert<QString>()) return stored.toString();
  return _defaultServer;
}

void SyncService::setServerUrl(const QString &url) {
  QSettings().setValue(QLatin1String(server_url_key), url.trimmed());
}

// ---- request forms ----

namespace {

state::Future<HttpResponse> goneService() {
  return state::Future<HttpResponse>::failed(
      std::make_exception_ptr(NetworkError(NetworkError::Kind::connection, "the sync service is closed")));
}

// Every request of the service: bearer-authorised with a token, the content type only with a body.
HttpRequest syncRequest(QByteArray method, const QString &url, const std::optional<QString> &token,
                        const std::optional<QString> &body, std::chrono::milliseconds limit,
                        HttpRequest::Limit limitOn = HttpRequest::Limit::whole) {
  HttpRequest request;
  request.method = std::move(method);
  request.url = QUrl(url);
  if (token) request.setHeader("authorization", "Bearer " + token->toUtf8());
  if (body) {
    request.setHeader("content-type", "application/json");
    request.body = body->toUtf8();
  }
  request.limit = limit;
  request.limitOn = limitOn;
  return request;
}

}  // namespace

state::Future<HttpResponse> SyncService::_post(QString server, QString path, QString body,
                                               std::optional<QString> token) {
  return _exchange(syncRequest("POST", server + path, token, body, sync_exchange_limit));
}

state::Future<HttpResponse> SyncService::_get(QString server, QString pathAndQuery) {
  return _exchange(syncRequest("GET", server + pathAndQuery, std::nullopt, std::nullopt, sync_exchange_limit));
}

state::Future<HttpResponse> SyncService::_authedGet(QString server, QString pathAndQuery) {
  return sendAuthed(std::move(server), "GET", std::move(pathAndQuery), std::nullopt, sync_exchange_limit,
                    HttpRequest::Limit::whole);
}

state::Future<HttpResponse> SyncService::_authedPost(QString server, QString path,
                                                     std::function<state::Future<QString>()> body) {
  std::weak_ptr<bool> alive = _alive;
  return _authed([this, alive, server, path, body] {
    return body().then([this, alive, server, path](const QString &text) {
      return _token().then([this, alive, server, path, text](const QString &token) {
        return alive.expired() ? goneService() : _post(server, path, text, token);
      });
    });
  });
}

state::Future<HttpResponse> SyncService::_authedPost(QString server, QString path, QString body) {
  return _authedPost(std::move(server), std::move(path),
                     [body = std::move(body)] { return state::Future<QString>::ready(body); });
}

state::Future<HttpResponse> SyncService::sendAuthed(QString server, QByteArray method, QString path,
                                                    std::optional<QString> body) {
  return sendAuthed(std::move(server), std::move(method), std::move(path), std::move(body), sync_exchange_limit,
                    HttpRequest::Limit::head);
}

state::Future<HttpResponse> SyncService::sendAuthed(QString server, QByteArray method, QString path,
                                                    std::optional<QString> body, std::chrono::milliseconds limit,
                                                    HttpRequest::Limit limitOn) {
  std::weak_ptr<bool> alive = _alive;
  return _authed([this, alive, server, method, path, body, limit, limitOn] {
    return _token().then([this, alive, server, method, path, body, limit, limitOn](const QString &token) {
      if (alive.expired()) return goneService();
      return _exchange(syncRequest(method, server + path, token, body, limit, limitOn));
    });
  });
}

state::Future<HttpResponse> SyncService::_exchange(HttpRequest request) {
  // Flows that resume while the service is being destroyed send nothing more.
  if (!_client) return goneService();
  return _client->send(std::move(request));
}

// ---- authorisation ----

std::optional<QString> SyncService::_codeIn(const HttpResponse &response) {
  if (response.status != 401) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(response.body);
  if (!document.isObject()) return std::nullopt;
  const QJsonValue code = document.object().value(QLatin1String("code"));
  if (!code.isString()) return std::nullopt;
  return code.toString();
}

bool SyncService::_passphraseChangedIn(const HttpResponse &response) {
  return _codeIn(response) == QStringLiteral("passphrase_changed");
}

state::Future<HttpResponse> SyncService::_authed(std::function<state::Future<HttpResponse>()> call) {
  const int g = _generation;
  HttpResponse response = co_await call();
  if (_generation != g) co_return response;
  const std::optional<QString> code = _codeIn(response);
  if (response.status == 401 && code != QStringLiteral("passphrase_changed") && code != QStringLiteral("vault_reset")) {
    const bool refreshed = co_await _refresh();
    if (refreshed && _generation == g) response = co_await call();
  }
  if (_generation == g && _passphraseChangedIn(response)) passphraseChangedNotice.set(true);
  if (_generation == g && _codeIn(response) == QStringLiteral("vault_reset")) _vaultResetMark = g;
  co_return response;
}

state::Future<bool> SyncService::_refresh() {
  // A refresh token is spent by its first use: requests that meet a 401 while one refresh runs
  // wait for it instead of sending the spent token again, which would end the session.
  if (_refreshing && _refreshingGeneration == _generation) return *_refreshing;
  const int g = _generation;
  state::Future<bool> refresh = _refreshOnce();
  if (refresh.isSettled()) return refresh;
  _refreshing = refresh;
  _refreshingGeneration = g;
  refresh.onSettled([this, g, alive = std::weak_ptr<bool>(_alive)](const state::Future<bool> &) {
    if (!alive.expired() && _refreshingGeneration == g) _refreshing.reset();
  });
  return refresh;
}

state::Future<bool> SyncService::_refreshOnce() {
  const int g = _generation;
  HttpResponse response;
  bool lost = false;
  try {
    state::Future<HttpResponse> first = _refreshCall();
    response = co_await first;
  } catch (const NetworkError &) {
    lost = true;
  } catch (const TimeLimitExceeded &) {
    lost = true;
  }
  if (lost) {
    // The server may have applied the refresh and spent the token with it: the same token once
    // more, before anything else is sent, fetches the tokens it made (a second loss fails as any).
    if (_generation != g) co_return false;
    state::Future<HttpResponse> again = _refreshCall();
    response = co_await again;
  }
  if (_generation != g) co_return false;
  const std::optional<QString> code = _codeIn(response);
  if (code == QStringLiteral("vault_reset")) _vaultResetMark = g;
  // Refused: nothing this device holds can sign it in again, so the run that met it signs out.
  if (response.status == 401 && code != QStringLiteral("vault_reset") && code != QStringLiteral("passphrase_changed")) {
    _sessionEndedMark = g;
  }
  if (response.status != 200) co_return false;
  state::Future<void> saved = bridge::account::saveTokens(QString::fromUtf8(response.body));
  co_await saved;
  co_return true;
}

state::Future<HttpResponse> SyncService::_refreshCall() {
  const bridge::AccountStatusDto status = co_await bridge::account::accountStatus();
  if (!status.serverUrl) co_return HttpResponse{401, {}};
  const QString body = co_await bridge::account::refreshRequestJson(_clock->nowMs());
  state::Future<HttpResponse> refreshed = _post(*status.serverUrl, QStringLiteral("/v1/auth/refresh"), body);
  co_return co_await refreshed;
}

state::Future<QString> SyncService::_token() { return bridge::account::accessToken(); }

state::Future<std::optional<QString>> SyncService::_signedInServer() {
  const bridge::AccountStatusDto status = co_await bridge::account::accountStatus();
  if (!status.signedIn) co_return std::optional<QString>();
  co_return status.serverUrl;
}

state::Future<QString> SyncService::_requireServer() {
  const std::optional<QString> server = co_await _signedInServer();
  if (!server) throw SyncFailure(SyncProblem::signedOut);
  co_return *server;
}

// ---- the sync run ----

state::Future<void> SyncService::syncNow() {
  if (_running) return *_running;
  state::Future<void> run = _sync();
  if (run.isSettled()) return run;
  _running = run;
  run.onSettled([this, alive = std::weak_ptr<bool>(_alive)](const state::Future<void> &) {
    if (!alive.expired()) _running.reset();
  });
  return run;
}

state::Future<void> SyncService::_sync() {
  const int a = _generation;
  const bridge::AccountStatusDto status = co_await bridge::account::accountStatus();
  if (!status.signedIn) co_return;
  const QString server = status.serverUrl.value_or(QString());
  _runUnanswered = false;

  state::Promise<QJsonObject> report;
  auto stream = std::make_shared<bridge::Stream<bridge::SyncCallDto>>(_runSync());
  stream->listen(
      [this, server, report, alive = std::weak_ptr<bool>(_alive)](const bridge::SyncCallDto &item) {
        if (alive.expired()) return;  // the service is gone: nothing to carry the item
        if (item.kind == bridge::SyncCallKind::done) {
          const QJsonDocument document = QJsonDocument::fromJson(item.body.toUtf8());
          if (document.isObject()) {
            report.resolve(document.object());
          } else {
            report.fail(SyncFailure(SyncProblem::server));
          }
          return;
        }
        _carry(server, item);
      },
      // A stream that ends without its done item never will send one: waiting out the run's
      // limit would only block every sync for that long.
      [report](std::exception_ptr error) { report.reject(error); },
      [report] { report.fail(SyncFailure(SyncProblem::server)); });

  QJsonObject done;
  try {
    state::Future<QJsonObject> waited = withLimit<QJsonObject>(*_clock, report.future(), sync_run_limit);
    done = co_await waited;
  } catch (...) {
    stream->cancel();
    throw;
  }
  stream->cancel();
  _lastReport = done;
  co_await _afterReport(done, a);
}

state::Future<HttpResponse> SyncService::_send(const QString &server, const bridge::SyncCallDto &item) {
  if (item.kind == bridge::SyncCallKind::push) {
    return _authedPost(server, QStringLiteral("/v1/sync/push"), item.body);
  }
  return _authedGet(server, QStringLiteral("/v1/sync/pull?cursor=") + QString::number(item.cursor));
}

state::Future<void> SyncService::_carry(QString server, bridge::SyncCallDto item) {
  int status = 0;
  QString body;
  try {
    state::Future<HttpResponse> sent = _send(server, item);
    const HttpResponse response = co_await sent;
    status = response.status;
    body = QString::fromUtf8(response.body);
  } catch (...) {
    status = 0;  // no HTTP answer, whatever the reason: the core decides
  }
  _runUnanswered = status == 0;
  try {
    state::Future<void> replied = bridge::account::syncReply(item.id, static_cast<std::uint16_t>(status), body);
    co_await replied;
  } catch (...) {
    // The core's stream reports what went wrong with the run.
  }
}

state::Future<void> SyncService::_afterReport(QJsonObject report, int startGeneration) {
  if (_vaultResetMark && *_vaultResetMark == _generation) {
    co_await _vaultWasReset();
    throw SyncFailure(SyncProblem::signedOut);
  }
  std::optional<SyncProblem> problem;
  if (reportSays(report, "vaultFull")) {
    problem = SyncProblem::vaultFull;
  } else if (reportSays(report, "keyRotated")) {
    problem = SyncProblem::keyRotated;
  } else if (passphraseChangedNotice.value()) {
    problem = SyncProblem::passphraseChanged;
  }
  if (problem == SyncProblem::keyRotated) keysRotated.set(true);
  if (problem) {
    _refreshDeletionFor(startGeneration);
    throw SyncFailure(*problem);
  }
  if (reportSays(report, "localDataChoice")) {
    localChoicePending.set(true);
    localChoiceAsks.set(localChoiceAsks.value() + 1);
    co_return;
  }
  if (reportSays(report, "ok")) {
    _refreshDeletionFor(startGeneration);
    co_return;
  }
  if (reportSays(report, "unauthorized")) {
    // Shown signed out, its data kept, rather than signed in with every sync failing.
    if (_sessionEndedMark && *_sessionEndedMark == _generation) co_await signOut(false);
    throw SyncFailure(SyncProblem::signedOut);
  }
  // Offline is not a server fault: a run whose last request got no answer failed for that.
  throw SyncFailure(_runUnanswered ? SyncProblem::network : SyncProblem::server);
}

// ---- sign-out and the account's state ----

state::Future<void> SyncService::_vaultWasReset() {
  _vaultResetMark.reset();
  co_await signOut(false);
  vaultWasReset.set(true);
}

state::Future<void> SyncService::signOut(bool erase) {
  if (erase) co_await HomeWidget::clearActions();
  if (pushForget) co_await pushForget();
  co_await bridge::account::signOut(erase);
  _forgetAccountState();
}

void SyncService::_forgetAccountState() {
  _accountChanged();
  ++_generation;
  passphraseChangedNotice.set(false);
  keysRotated.set(false);
  deletionAt.set(std::nullopt);
  _vaultResetMark.reset();
  _sessionEndedMark.reset();
}

void SyncService::_accountChanged() { accountChanges().set(accountChanges().value() + 1); }

// ---- the deletion date ----

void SyncService::_refreshDeletionFor(int generation) {
  if (generation != _generation) return;
  refreshDeletion().onSettled([](const state::Future<void> &) {});
}

state::Future<void> SyncService::refreshDeletion() {
  const int g = _generation;
  const std::optional<QString> server = co_await _signedInServer();
  if (!server || _generation != g) co_return;
  state::Future<HttpResponse> asked = _authedGet(*server, QStringLiteral("/v1/account/reset"));
  const HttpResponse response = co_await asked;
  if (response.status != 200 || _generation != g) co_return;
  const QJsonDocument document = QJsonDocument::fromJson(response.body);
  if (!document.isObject()) throw SyncFailure(SyncProblem::server);
  const std::optional<qint64> ms = jsonInteger(document.object().value(QLatin1String("delete_at_ms")));
  if (ms) {
    deletionAt.set(QDateTime::fromMSecsSinceEpoch(*ms));
  } else {
    deletionAt.set(std::nullopt);
  }
}

// ---- the screens' providers ----

const state::Provider<state::Observable<bool> *> keysRotatedProvider([](state::Ref ref) {
  return &ref.watch(appServicesProvider)->sync->keysRotated;
});
const state::Provider<state::Observable<bool> *> passphraseChangedProvider([](state::Ref ref) {
  return &ref.watch(appServicesProvider)->sync->passphraseChangedNotice;
});
const state::Provider<state::Observable<std::optional<QDateTime>> *> deletionAtProvider([](state::Ref ref) {
  return &ref.watch(appServicesProvider)->sync->deletionAt;
});
const state::Provider<state::Observable<bool> *> vaultWasResetProvider([](state::Ref ref) {
  return &ref.watch(appServicesProvider)->sync->vaultWasReset;
});

}  // namespace brimgorn
