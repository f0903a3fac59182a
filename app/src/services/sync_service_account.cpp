// The account flows of SyncService: the core prepares each body and reads each reply; these
// carry them to the server and decide, from the status, whether to finish, cancel or fail.
// Every prepare step of a sign-in leaves a pending flow in the core, so each failed server step
// after one cancels it; a prepared key rotation is committed or abandoned before revokeDevice
// ends.
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <exception>
#include <stdexcept>
#include <type_traits>

#include "app/src/bridge/errors.h"
#include "app/src/bridge/operations.h"
#include "app/src/services/home_widget.h"
#include "app/src/services/sync_service.h"
#include "app/src/state/coroutine.h"
#include "bridge_client/api.h"

namespace brimgorn {

namespace {

// Compact output keeps the body on one line, so {"email": x} is sent as {"email":"x"}.
// QJsonDocument escapes quotes and control characters in the values, so typed text can't break out
// of its string.
QString accountJson(const QJsonObject &object) {
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString accountEmailBody(const QString &email) { return accountJson({{QStringLiteral("email"), email}}); }

// 200 passes; a 401 fails with `on401` when given; any other status with its SyncFailure.
void accountReplyOk(const HttpResponse &response, std::optional<SyncProblem> on401 = std::nullopt) {
  // Success is exactly 200 here: a 204 or a redirect status would throw as well. Callers rely on
  // this to treat a normal return as proof that the body is the expected answer.
  if (response.status == 200) return;
  if (response.status == 401 && on401) throw SyncFailure(*on401);
  throw SyncFailure::fromStatus(response.status);
}

using CoreStep = state::Future<void> (*)();

// Runs a cancelling step whose own failure is ignored: the caller's error is the one to report.
state::Future<void> accountCancelQuietly(CoreStep cancel) {
  // The call itself sits inside the try together with the await, so a step that throws before
  // returning its future is swallowed just like one that fails later.
  try {
    state::Future<void> cancelled = cancel();
    co_await cancelled;
  } catch (...) {
  }
}

// The answer to a request sent after a prepare step. Any status but 200 abandons what was
// prepared before the caller fails on it; a request without any HTTP answer (time limit,
// connection) abandons it too, then passes its own error on.
state::Future<HttpResponse> okOrCancel(state::Future<HttpResponse> request, CoreStep cancel) {
  // C++ forbids co_await inside a catch handler, so the outcome is stored here first and the
  // cancelling step runs after the try block. Exactly one of the two variables is set by then.
  std::optional<HttpResponse> response;
  std::exception_ptr unanswered;
  try {
    response = co_await request;
  } catch (...) {
    unanswered = std::current_exception();
  }
  // Only this path leaves the prepared flow pending, because the caller still needs it for its
  // finishing step.
  if (response && response->status == 200) co_return *response;
  co_await accountCancelQuietly(cancel);
  if (unanswered) std::rethrow_exception(unanswered);
  // Reached only with a status other than 200, since a missing answer was rethrown just above. The
  // reply is returned rather than thrown, so each caller can map the status itself:
  // completeRegister reads a 401 as a wrong code, login does not.
  co_return *response;
}

// An id as one path segment, percent-encoded so that no id ("a/b", "x?y", "%1") can reach
// another path or add a query; none for "", "." and "..", which no encoding keeps a plain segment.
std::optional<QString> pathSegment(const QString &id) {
  // Dots are unreserved characters that percent-encoding leaves alone, so "." and ".." would stay
  // path navigation, and an empty id would collapse the segment. Callers must handle the empty
  // result before they build a path.
  if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..")) return std::nullopt;
  // The id is encoded as UTF-8 and slashes are not exempt: "a/b" becomes "a%2Fb" and "%1" becomes
  // "%251". The result is pure ASCII, which makes fromLatin1 lossless.
  return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

}  // namespace

// Awaits a core step and turns its two wrong-secret errors into the SyncFailure that the server
// flows also use, so a caller handles one kind of error whether the core or the server refused.
// Other core errors pass through unchanged.
template <class T>
state::Future<T> SyncService::_ffi(state::Future<T> step) {
  std::optional<SyncProblem> problem;
  try {
    // A void step has no value to hand on, so it needs its own branch. Both branches leave the
    // coroutine on success, so the throw at the end runs only after one of the two mapped errors
    // has set the problem.
    if constexpr (std::is_void_v<T>) {
      co_await step;
      co_return;
    } else {
      co_return co_await step;
    }
  } catch (const bridge::FfiError &error) {
    if (error.code() == bridge::ErrorCode::wrongPassphrase) {
      problem = SyncProblem::wrongPassphrase;
    } else if (error.code() == bridge::ErrorCode::wrongRecoveryKey) {
      problem = SyncProblem::wrongRecoveryKey;
    } else {
      throw;
    }
  }
  throw SyncFailure(*problem);
}

// Reads the account from the core on each call and keeps no copy. A status that says signed in but
// lacks the server or the e-mail counts as no account, so callers can use both fields without
// checking them.
state::Future<std::optional<SyncService::SignedInAccount>> SyncService::_signedInAccount() {
  const bridge::AccountStatusDto status = co_await bridge::account::accountStatus();
  if (!status.signedIn || !status.serverUrl || !status.email) co_return std::nullopt;
  co_return SignedInAccount{*status.serverUrl, *status.email};
}

// For flows where a missing account is an ordinary failure to show. deleteAccount and
// changePassphrase call _signedInAccount directly instead, because they answer a missing account
// differently.
state::Future<SyncService::SignedInAccount> SyncService::_requireAccount() {
  const std::optional<SignedInAccount> account = co_await _signedInAccount();
  if (!account) throw SyncFailure(SyncProblem::signedOut);
  co_return *account;
}

// ---- registration and sign-in ----

state::Future<bool> SyncService::requestCode(QString email) {
  // The address is trimmed before it is sent, so blanks around typed text don't make it a
  // different address to the server.
  const HttpResponse response =
      co_await _post(serverUrl(), QStringLiteral("/v1/auth/otp"), accountEmailBody(email.trimmed()));
  accountReplyOk(response);
  // Only an explicit false spares the code; anything else, unreadable included, asks for one.
  const QJsonDocument reply = QJsonDocument::fromJson(response.body);
  const QJsonValue required = reply.isObject() ? reply.object().value(QStringLiteral("required")) : QJsonValue();
  // The answer is false only for a JSON boolean false. {"required":"false"} holds a string, so
  // isBool() fails and the result is true; an empty object or unreadable text ends the same way.
  co_return !(required.isBool() && !required.toBool());
}

// Core work only, with no request. The caller passes the prepared request to completeRegister, and
// until then the core holds a pending sign-in that cancelSignIn drops.
state::Future<bridge::PreparedRegisterDto> SyncService::prepareRegister(QString email, bridge::SecretText passphrase,
                                                                        QString code) {
  return bridge::account::prepareRegister(email, passphrase, code.trimmed());
}

state::Future<void> SyncService::completeRegister(QString request, std::optional<KeptChoice> kept) {
  // Read once, so the request and the account saved by _finish name the same server even if the
  // setting changes while the answer is awaited. The other sign-in flows do the same.
  const QString server = serverUrl();
  const HttpResponse response =
      co_await okOrCancel(_post(server, QStringLiteral("/v1/auth/register"), request), bridge::account::cancelSignIn);
  accountReplyOk(response, SyncProblem::wrongCode);
  // The last argument marks a new account: from here on the server already has it, so a local
  // failure is reported as AccountCreatedNotSaved instead of as a failed registration.
  co_await _finish(server, QString::fromUtf8(response.body), kept, true);
}

state::Future<void> SyncService::login(QString email, bridge::SecretText passphrase) {
  const QString server = serverUrl();
  // Must come before prepareLogin, which takes its answer as input. Nothing is prepared yet at
  // this point, so a failure here has nothing to cancel and leaves any flow that was already
  // pending alone.
  const QString prelogin = co_await _prelogin(server, email.trimmed());
  const QString request = co_await bridge::account::prepareLogin(email, passphrase, prelogin);
  const HttpResponse response =
      co_await okOrCancel(_post(server, QStringLiteral("/v1/auth/login"), request), bridge::account::cancelSignIn);
  accountReplyOk(response);
  co_await _finish(server, QString::fromUtf8(response.body));
}

state::Future<void> SyncService::recover(QString email, bridge::SecretText recoveryKey,
                                         bridge::SecretText newPassphrase) {
  const QString server = serverUrl();
  // Recovery takes two round trips. The first request's answer goes into prepareRecover along with
  // the recovery key and the new passphrase, which yields the second request. Each request is
  // guarded by okOrCancel on its own.
  const QString start = co_await bridge::account::prepareRecoverStart(email, recoveryKey);
  const HttpResponse started = co_await okOrCancel(_post(server, QStringLiteral("/v1/auth/recover/start"), start),
                                                   bridge::account::cancelSignIn);
  accountReplyOk(started);
  const QString request =
      co_await bridge::account::prepareRecover(recoveryKey, QString::fromUtf8(started.body), newPassphrase);
  const HttpResponse response =
      co_await okOrCancel(_post(server, QStringLiteral("/v1/auth/recover"), request), bridge::account::cancelSignIn);
  accountReplyOk(response);
  co_await _finish(server, QString::fromUtf8(response.body));
}

// ---- completing a sign-in ----

state::Future<void> SyncService::_guarded(std::function<state::Future<void>()> step, bool newAccount) {
  std::exception_ptr failure;
  try {
    // The step is a parameter, so it lives in this coroutine's frame and its captures stay valid
    // until the awaited work ends.
    co_await step();
    co_return;
  } catch (const OtherAccountData &) {
    // This is a question to the user, not a failure. It must get past the handler below, which for
    // a new account would cancel the sign-in that the user's answer is about to complete.
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  // For an existing account the original error goes on unchanged, and nothing is cancelled here.
  if (!newAccount) std::rethrow_exception(failure);
  // The server holds the account; this device only drops its half of the sign-in.
  co_await accountCancelQuietly(bridge::account::cancelSignIn);
  throw AccountCreatedNotSaved();
}

state::Future<void> SyncService::_erasingSignIn(QString server, QString body) {
  // The order matters: the widget's actions are cleared and the kept data erased before
  // finishSignIn, which would otherwise meet the other account's data again and refuse with
  // otherAccountData.
  co_await HomeWidget::clearActions();
  co_await bridge::account::signOut(true);
  co_await bridge::account::finishSignIn(server, body);
  _accountChanged();
}

state::Future<void> SyncService::_addingSignIn(QString server, QString body) {
  co_await HomeWidget::clearActions();
  // Joins the kept data to the new account, so unlike _erasingSignIn there is no signOut(true)
  // before it. The widget's actions are cleared here too, since they were made before the account
  // changed.
  co_await bridge::account::finishSignInAddingKept(server, body);
  _accountChanged();
}

state::Future<void> SyncService::_eraseAndFinish(QString server, QString body, bool newAccount) {
  return _guarded([this, server, body] { return _erasingSignIn(server, body); }, newAccount);
}

state::Future<void> SyncService::_addAndFinish(QString server, QString body, bool newAccount) {
  return _guarded([this, server, body] { return _addingSignIn(server, body); }, newAccount);
}

state::Future<void> SyncService::_plainFinish(QString server, QString body, bool newAccount) {
  // The refusal is only noted in the handler, because the follow-up needs co_await, which a
  // handler may not contain. Core errors other than otherAccountData are rethrown at once.
  bool otherAccount = false;
  try {
    co_await bridge::account::finishSignIn(server, body);
  } catch (const bridge::FfiError &error) {
    if (error.code() != bridge::ErrorCode::otherAccountData) throw;
    otherAccount = true;
  }
  if (!otherAccount) {
    // The plain way ends with _forgetAccountState, while the adding and erasing ways end with
    // _accountChanged. The tests tell them apart: this one also advances the session generation.
    _forgetAccountState();
    co_return;
  }
  // Empty kept data of another account is not worth a question: it goes.
  if (co_await bridge::account::keptDataHasContent()) {
    // The question carries its own answers: add, erase and cancel as callables. They run after
    // this coroutine has ended, so they capture the server, the reply and the flag by value. They
    // also hold `this`, so the service must outlive the question. The sign-in stays pending in the
    // core until one of them runs.
    throw OtherAccountData([this, server, body, newAccount] { return _eraseAndFinish(server, body, newAccount); },
                           [this, server, body, newAccount] { return _addAndFinish(server, body, newAccount); },
                           bridge::account::cancelSignIn);
  }
  co_await _eraseAndFinish(server, body, newAccount);
}

state::Future<void> SyncService::_finish(QString server, QString body, std::optional<KeptChoice> kept,
                                         bool newAccount) {
  // With a choice made in advance the question is never asked. An empty optional equals neither
  // value, so it falls through to _plainFinish, the only way that can throw OtherAccountData.
  if (kept == KeptChoice::add) return _addAndFinish(server, body, newAccount);
  if (kept == KeptChoice::erase) return _eraseAndFinish(server, body, newAccount);
  return _guarded([this, server, body, newAccount] { return _plainFinish(server, body, newAccount); }, newAccount);
}

// ---- pairing this device ----

state::Future<QString> SyncService::pairStart() {
  // Kept for the whole pairing, so later polls go to the server where it began. The cursor
  // restarts at 0 because it counts within one session.
  _pairServer = serverUrl();
  _pairAfter = 0;
  const bridge::PairQrDto qr = co_await bridge::pairing::pairNewDeviceStart();
  _pairingId = qr.session;
  co_return qr.qr;
}

state::Future<PairStatus> SyncService::pairPoll() {
  // Fails when no pairing was started, and also after one was completed or cancelled, since both
  // reset the id.
  if (!_pairServer || !_pairingId) throw PairingFailure();
  const QString server = *_pairServer;
  const std::optional<QString> session = pathSegment(*_pairingId);
  if (!session) throw PairingFailure();
  const QString path = QStringLiteral("/v1/pair/") + *session + QStringLiteral("?after=") + QString::number(_pairAfter);
  const HttpResponse page = co_await _get(server, path);
  accountReplyOk(page);
  const bridge::PairProgressDto progress =
      co_await bridge::pairing::pairNewDeviceReceive(QString::fromUtf8(page.body), _clock->nowMs());
  // The cursor only moves on a positive value: 0 means stay, so the next poll asks from the same
  // place. The check also keeps a negative number from wrapping into a huge one in the unsigned
  // cast.
  if (progress.nextAfter > 0) _pairAfter = static_cast<std::uint64_t>(progress.nextAfter);
  // Until the core has a login request to send, the poll reports the code it has so far and the
  // caller polls again.
  if (!progress.loginRequest) co_return PairStatus{progress.code, false};
  const HttpResponse login = co_await okOrCancel(
      _post(server, QStringLiteral("/v1/auth/device"), *progress.loginRequest), bridge::account::cancelSignIn);
  if (login.status != 200) throw PairingFailure();
  co_await _finish(server, QString::fromUtf8(login.body));
  // Cleared only once the sign-in is saved, so a further poll fails instead of signing in a second
  // time.
  _pairingId.reset();
  co_return PairStatus{progress.code, true};
}

state::Future<void> SyncService::pairCancel() {
  // Dropped before the core is told, so a poll that starts from now on fails before it sends a
  // request.
  _pairingId.reset();
  return bridge::pairing::pairCancel();
}

// ---- devices ----

state::Future<QList<bridge::DeviceDto>> SyncService::devices() {
  const QString server = co_await _requireServer();
  const HttpResponse response = co_await _authedGet(server, QStringLiteral("/v1/devices"));
  accountReplyOk(response);
  co_return co_await bridge::account::devicesFromJson(QString::fromUtf8(response.body));
}

state::Future<void> SyncService::revokeDevice(QString deviceId, bridge::SecretText passphrase,
                                              bridge::SecretText recoveryKey) {
  const SignedInAccount account = co_await _requireAccount();
  // The account is checked first, so a signed-out device reports signedOut whatever the id looks
  // like.
  const std::optional<QString> device = pathSegment(deviceId);
  // No device has such an id: the answer the server would give an unknown one.
  if (!device) throw SyncFailure(SyncProblem::server);
  const QString path = QStringLiteral("/v1/devices/") + *device + QStringLiteral("/revoke");
  // A 409 means the vault moved under the rotation: sync, then prepare it once more.
  for (int attempt = 1;; ++attempt) {
    co_await syncNow();
    const QString prelogin = co_await _prelogin(account.server, account.email);
    const QString wrapped = co_await _wrappedKeys(account.server);
    // Through _ffi, because the core checks the passphrase and the recovery key itself: a wrong
    // one surfaces here, before the server is asked to remove anything.
    const QString request = co_await _ffi(bridge::account::prepareRevoke(passphrase, recoveryKey, prelogin, wrapped));
    // Also without a status, the pending master key must not outlive the attempt.
    const HttpResponse response =
        co_await okOrCancel(_authedPost(account.server, path, request), bridge::account::cancelRevoke);
    if (response.status == 200) break;
    if (response.status != 409 || attempt == 2) throw SyncFailure::fromStatus(response.status);
  }
  // Commits the new key only after the server accepted the removal. Committing earlier would leave
  // this device on a key that the server may still refuse.
  co_await bridge::account::finishRevoke();
  // By now the device is removed and the rotation committed, so a failing sync must not make the
  // removal look failed.
  try {
    co_await syncNow();
  } catch (...) {
  }
}

// ---- passphrase ----

state::Future<void> SyncService::changePassphrase(bridge::SecretText current, bridge::SecretText next) {
  const std::optional<SignedInAccount> account = co_await _signedInAccount();
  // A programming error rather than a SyncFailure: the caller is expected to offer this only while
  // signed in. It is thrown before any request goes out.
  if (!account) throw std::logic_error("a passphrase change needs a signed-in account");
  const QString prelogin = co_await _prelogin(account->server, account->email);
  const QString body = co_await bridge::account::prepareChangePassphrase(current, prelogin, next);
  const HttpResponse response = co_await _authedPost(account->server, QStringLiteral("/v1/auth/passphrase"), body);
  accountReplyOk(response, SyncProblem::wrongPassphrase);
}

state::Future<void> SyncService::confirmPassphrase(bridge::SecretText passphrase) {
  const SignedInAccount account = co_await _requireAccount();
  const QString prelogin = co_await _prelogin(account.server, account.email);
  const QString body = co_await bridge::account::prepareConfirmPassphrase(passphrase, prelogin);
  const HttpResponse response =
      co_await _authedPost(account.server, QStringLiteral("/v1/auth/passphrase/confirm"), body);
  // "passphrase_changed" again: the passphrase changed once more meanwhile, not a typo.
  if (response.status == 401 && _codeIn(response) != QStringLiteral("passphrase_changed")) {
    throw SyncFailure(SyncProblem::wrongPassphrase);
  }
  accountReplyOk(response);
  // Cleared before the sync, so a sync that finds yet another change can set the notice again
  // without it being wiped afterwards.
  passphraseChangedNotice.set(false);
  co_await syncNow();
}

state::Future<void> SyncService::startPassphraseReset() {
  const QString server = co_await _requireServer();
  // Signed with the time of sending, so each attempt signs anew.
  Clock *clock = _clock;
  // A callable instead of a finished body, as the signature covers the current time. It captures
  // the clock pointer alone, so it doesn't depend on this coroutine's locals.
  const std::function<state::Future<QString>()> signedNow = [clock] {
    return bridge::account::prepareResetStart(clock->nowMs());
  };
  const HttpResponse response =
      co_await _authedPost(server, QStringLiteral("/v1/auth/passphrase/reset/start"), signedNow);
  accountReplyOk(response);
}

state::Future<void> SyncService::resetPassphrase(QString code, bridge::SecretText newPassphrase) {
  const QString server = co_await _requireServer();
  const QString body = co_await bridge::account::prepareResetPassphrase(code, newPassphrase, _clock->nowMs());
  const HttpResponse response = co_await _authedPost(server, QStringLiteral("/v1/auth/passphrase/reset"), body);
  accountReplyOk(response, SyncProblem::wrongResetCode);
}

state::Future<void> SyncService::rekey(bridge::SecretText passphrase) {
  const SignedInAccount account = co_await _requireAccount();
  const QString prelogin = co_await _prelogin(account.server, account.email);
  const QString wrapped = co_await _wrappedKeys(account.server);
  // The core unwraps the rotated keys with the passphrase. A wrong one throws here, so the notice
  // is cleared only after a successful rekey.
  co_await _ffi(bridge::account::rekeyWithPassphrase(passphrase, prelogin, wrapped));
  keysRotated.set(false);
  co_await syncNow();
}

// ---- start over, deletion ----

state::Future<void> SyncService::requestStartOverCode(QString email) {
  const HttpResponse response =
      co_await _post(serverUrl(), QStringLiteral("/v1/auth/vault-reset/otp"), accountEmailBody(email.trimmed()));
  accountReplyOk(response);
}

state::Future<void> SyncService::startOver(QString email, QString code) {
  // Needs no signed-in account: the address and the e-mailed code identify the request. Both are
  // trimmed, since codes are often pasted with blanks around them.
  const QString body =
      accountJson({{QStringLiteral("email"), email.trimmed()}, {QStringLiteral("otp"), code.trimmed()}});
  const HttpResponse response = co_await _post(serverUrl(), QStringLiteral("/v1/auth/vault-reset"), body);
  accountReplyOk(response, SyncProblem::wrongResetCode);
}

state::Future<void> SyncService::cancelDeletion() {
  // Taken before the first await, so an account change at any point of this flow is seen by the
  // comparison after the reply.
  const int generation = _generation;
  const QString server = co_await _requireServer();
  Clock *clock = _clock;
  const std::function<state::Future<QString>()> signedNow = [clock] {
    return bridge::account::prepareCancelVaultReset(clock->nowMs());
  };
  const HttpResponse response = co_await _authedPost(server, QStringLiteral("/v1/account/reset/cancel"), signedNow);
  // Meant for an account that is gone: neither result nor error.
  if (_generation != generation) co_return;
  accountReplyOk(response);
  deletionAt.set(std::nullopt);
}

state::Future<void> SyncService::deleteAccount(bridge::SecretText passphrase) {
  const std::optional<SignedInAccount> account = co_await _signedInAccount();
  // Signed out means there is nothing to delete, so this ends quietly, without an error or a
  // request.
  if (!account) co_return;
  const QString prelogin = co_await _prelogin(account->server, account->email);
  const QString body = co_await bridge::account::prepareDeleteAccount(passphrase, prelogin);
  const HttpResponse response = co_await _authedPost(account->server, QStringLiteral("/v1/account/delete"), body);
  accountReplyOk(response, SyncProblem::wrongPassphrase);
  // Only after the server confirmed the deletion. The false keeps the local data on this device;
  // the true in _erasingSignIn erases it.
  co_await bridge::account::signOut(false);
  _forgetAccountState();
}

// ---- shared steps ----

state::Future<QString> SyncService::_prelogin(QString server, QString email) {
  const HttpResponse response = co_await _post(server, QStringLiteral("/v1/auth/prelogin"), accountEmailBody(email));
  accountReplyOk(response);
  // The reply is passed to the core as text and not interpreted here. Flows fetch it anew for each
  // prepare step instead of keeping it, so it matches the account's present passphrase.
  co_return QString::fromUtf8(response.body);
}

state::Future<QString> SyncService::_wrappedKeys(QString server) {
  const HttpResponse response = co_await _authedGet(server, QStringLiteral("/v1/keys/wrapped"));
  accountReplyOk(response);
  co_return QString::fromUtf8(response.body);
}

}  // namespace brimgorn
