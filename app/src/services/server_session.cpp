/*
 * Builds the requests to the sync server, adds the access token where needed and retries an
 * authorised request once after a 401. Requests end in exchange, which hands them to the client;
 * the authorised ones pass through authed, which may run its request builder twice with refresh()
 * in between. authed and refreshOnce note _generation at their start and compare it after waiting,
 * so an answer meant for an earlier account leaves the state alone. close() drops _alive and then
 * the client, after which new requests fail at once.
 */
#include "app/src/services/server_session.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSettings>

#include <utility>

#include "app/src/bridge/core_bridge.h"
#include "app/src/services/sync_failure.h"
#include "app/src/state/coroutine.h"

namespace brimgorn {

namespace {

using namespace std::chrono_literals;

constexpr auto session_exchange_limit = 30s;
const char server_url_key[] = "gornbrim.server_url";

// The failure has the type of an ordinary connection error, so callers that handle NetworkError
// need no separate case for a closed session.
state::Future<HttpResponse> closedSession() {
  return state::Future<HttpResponse>::failed(
      std::make_exception_ptr(NetworkError(NetworkError::Kind::connection, "the sync service is closed")));
}

// Every request of the session: bearer-authorised with a token, the content type only with a body.
HttpRequest sessionRequest(QByteArray method, const QString &url, const std::optional<QString> &token,
                           const std::optional<QString> &body, std::chrono::milliseconds limit,
                           HttpRequest::Limit limitOn = HttpRequest::Limit::whole) {
  HttpRequest request;
  request.method = std::move(method);
  request.url = QUrl(url);
  if (token) request.setHeader("authorization", "Bearer " + token->toUtf8());
  // An empty text still counts as a body and gets the content type; only nullopt leaves both out.
  if (body) {
    request.setHeader("content-type", "application/json");
    request.body = body->toUtf8();
  }
  request.limit = limit;
  request.limitOn = limitOn;
  return request;
}

}  // namespace

// The clock must not be null: it is dereferenced here when no client is given, and later for every
// refresh body.
ServerSession::ServerSession(Setup setup)
    : _clock(setup.clock),
      _client(std::make_unique<Tagged>(setup.http ? std::move(setup.http) : makeNetworkClient(*setup.clock))),
      _defaultServer(std::move(setup.defaultServer)) {}

ServerSession::~ServerSession() { close(); }

void ServerSession::close() {
  // Callbacks still pending (a settling refresh, a tracked flow) find the token gone and leave
  // the members alone; the client goes next, so no answer resumes a flow mid-destruction (its
  // requests are dropped and never settle).
  _alive.reset();
  _client.reset();
}

// ---- server address ----

QString ServerSession::serverUrl() const {
  const QVariant stored = QSettings().value(QLatin1String(server_url_key));
  // An address stored as empty text is still a stored value and hides the default.
  if (stored.isValid() && stored.canConvert<QString>()) return stored.toString();
  return _defaultServer;
}

void ServerSession::setServerUrl(const QString &url) {
  QSettings().setValue(QLatin1String(server_url_key), url.trimmed());
}

state::Future<std::optional<QString>> ServerSession::signedInServer() {
  const bridge::AccountStatusDto status = co_await bridge::account::accountStatus();
  // A signed-in account without a stored address also gives none, so requireServer reports it as
  // signed out.
  if (!status.signedIn) co_return std::optional<QString>();
  co_return status.serverUrl;
}

state::Future<QString> ServerSession::requireServer() {
  const std::optional<QString> server = co_await signedInServer();
  if (!server) throw SyncFailure(SyncProblem::signedOut);
  co_return *server;
}

// ---- requests ----

state::Future<HttpResponse> ServerSession::post(QString server, QString path, QString body,
                                                std::optional<QString> token) {
  // The address and path are joined as they stand, so the path brings its own leading slash, as
  // "/v1/auth/refresh" does.
  return exchange(sessionRequest("POST", server + path, token, body, session_exchange_limit));
}

state::Future<HttpResponse> ServerSession::get(QString server, QString pathAndQuery) {
  return exchange(sessionRequest("GET", server + pathAndQuery, std::nullopt, std::nullopt, session_exchange_limit));
}

state::Future<HttpResponse> ServerSession::authedGet(QString server, QString pathAndQuery) {
  return sendAuthed(std::move(server), "GET", std::move(pathAndQuery), std::nullopt, session_exchange_limit,
                    HttpRequest::Limit::whole);
}

state::Future<HttpResponse> ServerSession::authedPost(QString server, QString path,
                                                      std::function<state::Future<QString>()> body) {
  std::weak_ptr<bool> alive = _alive;
  // authed may run this twice. Each run makes the body first and reads the token last, so the
  // second attempt carries the token that the refresh stored.
  return authed([this, alive, server, path, body] {
    return body().then([this, alive, server, path](const QString &text) {
      return token().then([this, alive, server, path, text](const QString &token) {
        // The session may be destroyed while the body or token is awaited. The weak pointer can be
        // checked even then, whereas _client could not be read.
        return alive.expired() ? closedSession() : post(server, path, text, token);
      });
    });
  });
}

state::Future<HttpResponse> ServerSession::authedPost(QString server, QString path, QString body) {
  return authedPost(std::move(server), std::move(path),
                    [body = std::move(body)] { return state::Future<QString>::ready(body); });
}

state::Future<HttpResponse> ServerSession::sendAuthed(QString server, QByteArray method, QString path,
                                                      std::optional<QString> body) {
  // Only the wait for the answer's head is limited here; authedGet uses the same 30 s for the
  // whole exchange.
  return sendAuthed(std::move(server), std::move(method), std::move(path), std::move(body), session_exchange_limit,
                    HttpRequest::Limit::head);
}

state::Future<HttpResponse> ServerSession::sendAuthed(QString server, QByteArray method, QString path,
                                                      std::optional<QString> body, std::chrono::milliseconds limit,
                                                      HttpRequest::Limit limitOn) {
  std::weak_ptr<bool> alive = _alive;
  return authed([this, alive, server, method, path, body, limit, limitOn] {
    return token().then([this, alive, server, method, path, body, limit, limitOn](const QString &token) {
      if (alive.expired()) return closedSession();
      return exchange(sessionRequest(method, server + path, token, body, limit, limitOn));
    });
  });
}

state::Future<HttpResponse> ServerSession::exchange(HttpRequest request) {
  // Flows that resume after the session closed send nothing more.
  if (!_client) return closedSession();
  return _client->send(std::move(request));
}

// ---- authorisation ----

std::optional<QString> ServerSession::codeIn(const HttpResponse &response) {
  if (response.status != 401) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(response.body);
  // Text that is not valid JSON gives a null document, which is no object either, so a malformed
  // body simply has no code.
  if (!document.isObject()) return std::nullopt;
  const QJsonValue code = document.object().value(QLatin1String("code"));
  if (!code.isString()) return std::nullopt;
  return code.toString();
}

state::Future<HttpResponse> ServerSession::authed(std::function<state::Future<HttpResponse>()> call) {
  const int g = _generation;
  HttpResponse response = co_await call();
  // The account changed during the request: refreshing now would spend the new account's token on
  // the old one's answer.
  if (_generation != g) co_return response;
  const std::optional<QString> code = codeIn(response);
  // A 401 without a readable code compares unequal to both texts and is refreshed too. The two
  // named codes skip the refresh and are noted below.
  if (response.status == 401 && code != QStringLiteral("passphrase_changed") && code != QStringLiteral("vault_reset")) {
    const bool refreshed = co_await refresh();
    // There is one retry at most: a second 401 goes back to the caller as it is. When the refresh
    // gives false, the first 401 is returned.
    if (refreshed && _generation == g) response = co_await call();
  }
  if (_generation == g && codeIn(response) == QStringLiteral("passphrase_changed"))
    notices.passphraseChangedNotice.set(true);
  // The mark holds the generation, not a flag: a mark of 3 stops counting as soon as the
  // generation is 4.
  if (_generation == g && codeIn(response) == QStringLiteral("vault_reset")) _vaultResetMark = g;
  co_return response;
}

state::Future<bool> ServerSession::refresh() {
  // A refresh token is spent by its first use: requests that meet a 401 while one refresh runs
  // wait for it instead of sending the spent token again, which would end the session.
  if (_refreshing && _refreshingGeneration == _generation) return *_refreshing;
  const int g = _generation;
  state::Future<bool> refresh = refreshOnce();
  // A refresh that has already settled is not kept, so the next 401 starts a new one instead of
  // getting an old outcome.
  if (refresh.isSettled()) return refresh;
  _refreshing = refresh;
  _refreshingGeneration = g;
  refresh.onSettled([this, g, alive = std::weak_ptr<bool>(_alive)](const state::Future<bool> &) {
    // An older refresh must not remove a newer one. If one from generation 3 settles after
    // generation 4 has stored its own, 4 differs from 3 and _refreshing stays.
    if (!alive.expired() && _refreshingGeneration == g) _refreshing.reset();
  });
  return refresh;
}

state::Future<bool> ServerSession::refreshOnce() {
  const int g = _generation;
  HttpResponse response;
  bool lost = false;
  try {
    state::Future<HttpResponse> first = refreshCall();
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
    // This call stands outside the try, so a second network failure or time limit leaves through
    // the future as an exception, not as false.
    state::Future<HttpResponse> again = refreshCall();
    response = co_await again;
  }
  // Tokens that arrive after an account change belong to the earlier account and must not be saved
  // over the current ones.
  if (_generation != g) co_return false;
  const std::optional<QString> code = codeIn(response);
  if (code == QStringLiteral("vault_reset")) _vaultResetMark = g;
  // Refused: nothing this device holds can sign it in again, so the run that met it signs out.
  if (response.status == 401 && code != QStringLiteral("vault_reset") && code != QStringLiteral("passphrase_changed")) {
    _sessionEndedMark = g;
  }
  if (response.status != 200) co_return false;
  state::Future<void> saved = bridge::account::saveTokens(QString::fromUtf8(response.body));
  // True is reported only after the save has finished, because the retry in authed reads its token
  // from the core again.
  co_await saved;
  co_return true;
}

state::Future<HttpResponse> ServerSession::refreshCall() {
  const bridge::AccountStatusDto status = co_await bridge::account::accountStatus();
  // With no server address nothing is sent. The empty body has no code, so refreshOnce treats this
  // answer as a refusal and marks the session as ended.
  if (!status.serverUrl) co_return HttpResponse{401, {}};
  const QString body = co_await bridge::account::refreshRequestJson(_clock->nowMs());
  state::Future<HttpResponse> refreshed = post(*status.serverUrl, QStringLiteral("/v1/auth/refresh"), body);
  co_return co_await refreshed;
}

state::Future<QString> ServerSession::token() { return bridge::account::accessToken(); }

// ---- the account's state ----

state::Future<void> ServerSession::signOut(bool erase) {
  // The steps run strictly in turn, and one that fails stops those after it, so the generation
  // moves only once the core has signed out.
  if (erase) co_await homeWidget.clearActions();
  if (pushForget) co_await pushForget();
  co_await bridge::account::signOut(erase);
  forgetAccountState();
}

state::Future<void> ServerSession::signOutAfterVaultReset() {
  // Dropped before the first wait, so vaultResetNoted() is already false while the sign-out runs.
  _vaultResetMark.reset();
  co_await signOut(false);
  // Raised last, so a failed sign-out shows no notice. forgetAccountState leaves this one alone,
  // so it also outlasts later account changes.
  notices.vaultWasReset.set(true);
}

void ServerSession::forgetAccountState() {
  // Raised before the generation moves: a listener that runs during this call still reads the old
  // generation().
  accountChanged();
  ++_generation;
  notices.passphraseChangedNotice.set(false);
  notices.keysRotated.set(false);
  notices.deletionAt.set(std::nullopt);
  _vaultResetMark.reset();
  _sessionEndedMark.reset();
}

// The number itself means nothing; it grows so that every raise is a change of value.
void ServerSession::accountChanged() { _accountChanges.set(_accountChanges.value() + 1); }

// ---- flows nobody awaits ----

void ServerSession::track(state::Future<void> flow) {
  if (flow.isSettled()) return;
  ++_flows;
  flow.onSettled([this, alive = std::weak_ptr<bool>(_alive)](const state::Future<void> &) {
    // Failed flows count as ended too. With two flows the first brings the count to 1 and returns,
    // the second brings it to 0 and wakes the waiters.
    if (alive.expired() || --_flows > 0) return;
    // The list is emptied before the waiters are resolved, so one that calls flowsEnded() again
    // joins a new list and not the one being walked.
    for (const state::Promise<void> &waiter : std::exchange(_flowWaiters, {})) waiter.resolve();
  });
}

// A flow tracked during the wait prolongs it, since waiters wake only at a count of zero. After
// close() the count no longer falls, so a pending wait never settles.
state::Future<void> ServerSession::flowsEnded() {
  if (_flows == 0) return state::Future<void>::ready();
  state::Promise<void> waiter;
  _flowWaiters.push_back(waiter);
  return waiter.future();
}

}  // namespace brimgorn
