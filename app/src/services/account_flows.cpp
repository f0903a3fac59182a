// The account flows. Every prepare step of a sign-in leaves a pending flow in the core, so each
// failed server step after one cancels it; a prepared key rotation is committed or abandoned
// before revokeDevice ends.
#include "app/src/services/account_flows.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <exception>
#include <stdexcept>
#include <type_traits>

#include "app/src/bridge/errors.h"
#include "app/src/bridge/operations.h"
#include "app/src/services/internal/account_steps.h"
#include "app/src/state/coroutine.h"
#include "bridge_client/api.h"

namespace brimgorn {

namespace {

using account_steps::okOrCancel;
using account_steps::pathSegment;

// Compact output keeps the body on one line, and toJson yields UTF-8, so fromUtf8 restores names
// and addresses outside ASCII unchanged.
QString accountJson(const QJsonObject &object) {
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString accountEmailBody(const QString &email) { return accountJson({{QStringLiteral("email"), email}}); }

using account_steps::CoreStep;

// Runs a cancelling step whose own failure is ignored: the caller's error is the one to report.
state::Future<void> accountCancelQuietly(CoreStep cancel) {
  // The call itself stands inside the try as well, so a cancel that throws before giving a future
  // is swallowed like one that fails later.
  try {
    state::Future<void> cancelled = cancel();
    co_await cancelled;
  } catch (...) {
  }
}

// Settles once `step` has, never failing.
template <class T>
state::Future<void> settledOf(state::Future<T> step) {
  // Only this copy of the future loses its failure: whoever else holds `step` still sees the error
  // when awaiting it.
  try {
    co_await step;
  } catch (...) {
  }
}

// The order of the two awaits does not matter, but neither may fail: an error in `one` would end
// this before `other` was awaited. Both callers pass _drops and _preparing, which swallow their
// errors.
state::Future<void> bothSettled(state::Future<void> one, state::Future<void> other) {
  co_await one;
  co_await other;
}

// The core's pending sign-in dropped once the steps before have run.
state::Future<void> dropAfter(state::Future<void> drops, state::Future<void> preparing) {
  // Waiting for the registration still being prepared is what makes the drop work. Run earlier,
  // the cancel would find nothing, and the prepare step would then leave its pending flow behind.
  state::Future<void> before = bothSettled(std::move(drops), std::move(preparing));
  co_await before;
  state::Future<void> dropped = accountCancelQuietly(bridge::account::cancelSignIn);
  co_await dropped;
}

state::Future<bridge::PreparedRegisterDto> preparedAfter(state::Future<void> drops, QString email,
                                                         bridge::SecretText passphrase, QString code) {
  // An earlier drop must have run before the prepare step starts, or it would cancel the flow this
  // registration is about to create.
  co_await drops;
  state::Future<bridge::PreparedRegisterDto> made = bridge::account::prepareRegister(email, passphrase, code);
  co_return co_await made;
}

// The core's wrongPassphrase and wrongRecoveryKey as SyncFailures; other errors unchanged.
template <class T>
state::Future<T> withSecretFailures(state::Future<T> step) {
  // The handler only notes the problem, and the SyncFailure is thrown once it has ended. Errors of
  // another type than FfiError are not caught here and pass through as they are.
  std::optional<SyncProblem> problem;
  try {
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
  // The optional always holds a value here: success has returned above, and an error with another
  // code has left through the rethrow.
  throw SyncFailure(*problem);
}

struct SignedInAccount {
  QString server;
  QString email;
};

// The signed-in account's server and e-mail; none when either is missing.
state::Future<std::optional<SignedInAccount>> signedInAccount() {
  const bridge::AccountStatusDto status = co_await bridge::account::accountStatus();
  // The flows need both values together, the server to post to and the e-mail for the prelogin, so
  // half an account counts as none.
  if (!status.signedIn || !status.serverUrl || !status.email) co_return std::nullopt;
  co_return SignedInAccount{*status.serverUrl, *status.email};
}

// The same, failing with SyncProblem::signedOut when there is none.
state::Future<SignedInAccount> requireAccount() {
  const std::optional<SignedInAccount> account = co_await signedInAccount();
  if (!account) throw SyncFailure(SyncProblem::signedOut);
  co_return *account;
}

}  // namespace

namespace account_steps {

// Only status 200 passes; another 2xx fails too. What a 401 means depends on the endpoint, so the
// caller names it: registering turns it into wrongCode, while login names nothing and its 401 goes
// through fromStatus.
void replyOk(const HttpResponse &response, std::optional<SyncProblem> on401) {
  if (response.status == 200) return;
  if (response.status == 401 && on401) throw SyncFailure(*on401);
  throw SyncFailure::fromStatus(response.status);
}

// Awaits a server step that follows a prepare step and cancels the prepared work unless the answer
// is 200. A refused response is returned, not thrown, so that the caller can choose the failure,
// or try again as revokeDevice does after a 409.
state::Future<HttpResponse> okOrCancel(state::Future<HttpResponse> request, CoreStep cancel) {
  std::optional<HttpResponse> response;
  std::exception_ptr unanswered;
  try {
    response = co_await request;
  } catch (...) {
    // A coroutine may not co_await inside a catch handler, so the error is kept here and rethrown
    // once the cancel below has run.
    unanswered = std::current_exception();
  }
  if (response && response->status == 200) co_return *response;
  co_await accountCancelQuietly(cancel);
  if (unanswered) std::rethrow_exception(unanswered);
  // Without a kept exception the request did answer, so the optional is filled.
  co_return *response;
}

std::optional<QString> pathSegment(const QString &id) {
  // These three cannot stand as a path segment: an empty one vanishes, and the dots survive
  // percent encoding and would be resolved as path steps. Other ids are encoded whole, so "a/b"
  // becomes "a%2Fb" and stays one segment. The encoded bytes are plain ASCII, which fromLatin1
  // keeps exactly.
  if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..")) return std::nullopt;
  return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

}  // namespace account_steps

// ---- registration and sign-in ----

state::Future<bool> AccountFlows::requestCode(QString email) {
  const HttpResponse response =
      co_await _session.post(_session.serverUrl(), QStringLiteral("/v1/auth/otp"), accountEmailBody(email.trimmed()));
  account_steps::replyOk(response);
  // Only an explicit false spares the code; anything else, unreadable included, asks for one.
  const QJsonDocument reply = QJsonDocument::fromJson(response.body);
  // A body of {"required":false} gives false. {"required":0}, a missing key, an array or an empty
  // body all give true.
  const QJsonValue required = reply.isObject() ? reply.object().value(QStringLiteral("required")) : QJsonValue();
  co_return !(required.isBool() && !required.toBool());
}

state::Future<bridge::PreparedRegisterDto> AccountFlows::prepareRegister(QString email, bridge::SecretText passphrase,
                                                                         QString code) {
  // This is a plain function, not a coroutine, so _preparing is already set when the caller gets
  // its future. A cancelSignIn called right afterwards therefore waits for this registration.
  state::Future<bridge::PreparedRegisterDto> made =
      preparedAfter(_drops, std::move(email), std::move(passphrase), code.trimmed());
  // The settled form is stored so that a registration that failed does not keep a later drop from
  // running; the caller gets `made` itself, with its error.
  _preparing = settledOf(made);
  return made;
}

state::Future<void> AccountFlows::completeRegister(QString request, std::optional<KeptChoice> kept) {
  // Read once before the first wait, so that the registration and its completion name the same
  // server.
  const QString server = _session.serverUrl();
  const HttpResponse response = co_await okOrCancel(_session.post(server, QStringLiteral("/v1/auth/register"), request),
                                                    bridge::account::cancelSignIn);
  // okOrCancel has already dropped the pending flow for a status other than 200, so here it is
  // enough to throw.
  account_steps::replyOk(response, SyncProblem::wrongCode);
  // From here on the account exists on the server. The true makes guarded report a local failure
  // as AccountCreatedNotSaved, not as a failed registration.
  co_await finishSignIn(server, QString::fromUtf8(response.body), kept, true);
}

// Takes both futures as they stand at the call; steps asked for later are not waited for.
state::Future<void> AccountFlows::stepsRun() const { return bothSettled(_preparing, _drops); }

state::Future<void> AccountFlows::cancelSignIn() {
  // Each drop waits for the one before it, since the old _drops is handed over before the new one
  // replaces it. Drops asked for in quick succession thus run one after another.
  _drops = dropAfter(_drops, _preparing);
  return _drops;
}

state::Future<void> AccountFlows::login(QString email, bridge::SecretText passphrase) {
  // A copy, because cancelSignIn may replace _drops during the wait. The sign-in waits for the
  // drops asked for up to now, not for later ones.
  state::Future<void> drops = _drops;
  co_await drops;
  const QString server = _session.serverUrl();
  // The prelogin comes before the prepare step, so its failure leaves no pending flow of this
  // sign-in to cancel.
  const QString prelogin = co_await preloginOf(server, email.trimmed());
  const QString request = co_await bridge::account::prepareLogin(email, passphrase, prelogin);
  const HttpResponse response = co_await okOrCancel(_session.post(server, QStringLiteral("/v1/auth/login"), request),
                                                    bridge::account::cancelSignIn);
  account_steps::replyOk(response);
  co_await finishSignIn(server, QString::fromUtf8(response.body));
}

state::Future<void> AccountFlows::recover(QString email, bridge::SecretText recoveryKey,
                                          bridge::SecretText newPassphrase) {
  state::Future<void> drops = _drops;
  co_await drops;
  const QString server = _session.serverUrl();
  // Recovery takes two round trips: the reply to the start request feeds prepareRecover, which
  // builds the second body from it. Both posts follow a prepare step, so each goes through
  // okOrCancel.
  const QString start = co_await bridge::account::prepareRecoverStart(email, recoveryKey);
  const HttpResponse started = co_await okOrCancel(
      _session.post(server, QStringLiteral("/v1/auth/recover/start"), start), bridge::account::cancelSignIn);
  account_steps::replyOk(started);
  const QString request =
      co_await bridge::account::prepareRecover(recoveryKey, QString::fromUtf8(started.body), newPassphrase);
  const HttpResponse response = co_await okOrCancel(_session.post(server, QStringLiteral("/v1/auth/recover"), request),
                                                    bridge::account::cancelSignIn);
  account_steps::replyOk(response);
  co_await finishSignIn(server, QString::fromUtf8(response.body));
}

// ---- completing a sign-in ----

state::Future<void> AccountFlows::guarded(std::function<state::Future<void>()> step, bool newAccount) {
  std::exception_ptr failure;
  try {
    // `step` lives in this coroutine's frame, so the lambda and the strings it copied last until
    // its future has settled.
    co_await step();
    co_return;
  } catch (const OtherAccountData &) {
    // This one is a question to the user, not a failure. Its answers still need the pending
    // sign-in, so nothing is cancelled.
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!newAccount) std::rethrow_exception(failure);
  // The server holds the account; this device only drops its half of the sign-in.
  co_await accountCancelQuietly(bridge::account::cancelSignIn);
  // For a new account, a failure inside eraseAndFinish called by plainFinish passes two guards.
  // The outer one cancels again, with any error ignored, and throws the same type, so callers see
  // no difference.
  throw AccountCreatedNotSaved();
}

state::Future<void> AccountFlows::erasingSignIn(QString server, QString body) {
  // Clearing the widget's actions comes first, so a failure there leaves the kept data untouched.
  // The sign-out must come before finishSignIn, which refuses with otherAccountData while another
  // account's data is kept.
  co_await _session.homeWidget.clearActions();
  co_await bridge::account::signOut(true);
  co_await bridge::account::finishSignIn(server, body);
  _session.accountChanged();
}

state::Future<void> AccountFlows::addingSignIn(QString server, QString body) {
  co_await _session.homeWidget.clearActions();
  // No signOut(true) here: the kept data has to be still there for the core to add it to the
  // account.
  co_await bridge::account::finishSignInAddingKept(server, body);
  _session.accountChanged();
}

state::Future<void> AccountFlows::eraseAndFinish(QString server, QString body, bool newAccount) {
  return guarded([this, server, body] { return erasingSignIn(server, body); }, newAccount);
}

state::Future<void> AccountFlows::addAndFinish(QString server, QString body, bool newAccount) {
  return guarded([this, server, body] { return addingSignIn(server, body); }, newAccount);
}

state::Future<void> AccountFlows::plainFinish(QString server, QString body, bool newAccount) {
  bool otherAccount = false;
  try {
    co_await bridge::account::finishSignIn(server, body);
  } catch (const bridge::FfiError &error) {
    if (error.code() != bridge::ErrorCode::otherAccountData) throw;
    // Only noted here, since the steps that follow have to be awaited outside the handler.
    otherAccount = true;
  }
  if (!otherAccount) {
    _session.forgetAccountState();
    co_return;
  }
  // Empty kept data of another account is not worth a question: it goes.
  if (co_await bridge::account::keptDataHasContent()) {
    // The exception carries the ways on: erase, add or cancel. The strings are copied into the
    // lambdas, but `this` is a plain pointer, so the flows object must outlive the question.
    // newAccount goes along so that a failure after the answer is still reported as
    // AccountCreatedNotSaved.
    throw OtherAccountData([this, server, body, newAccount] { return eraseAndFinish(server, body, newAccount); },
                           [this, server, body, newAccount] { return addAndFinish(server, body, newAccount); },
                           bridge::account::cancelSignIn);
  }
  co_await eraseAndFinish(server, body, newAccount);
}

state::Future<void> AccountFlows::finishSignIn(QString server, QString body, std::optional<KeptChoice> kept,
                                               bool newAccount) {
  // A choice made beforehand skips the question. An empty `kept` equals neither value, so it falls
  // through to plainFinish, which finds out whether there is anything to ask.
  if (kept == KeptChoice::add) return addAndFinish(server, body, newAccount);
  if (kept == KeptChoice::erase) return eraseAndFinish(server, body, newAccount);
  return guarded([this, server, body, newAccount] { return plainFinish(server, body, newAccount); }, newAccount);
}

// ---- devices ----

state::Future<QList<bridge::DeviceDto>> AccountFlows::devices() {
  const QString server = co_await _session.requireServer();
  const HttpResponse response = co_await _session.authedGet(server, QStringLiteral("/v1/devices"));
  account_steps::replyOk(response);
  co_return co_await bridge::account::devicesFromJson(QString::fromUtf8(response.body));
}

state::Future<void> AccountFlows::revokeDevice(QString deviceId, bridge::SecretText passphrase,
                                               bridge::SecretText recoveryKey) {
  const SignedInAccount account = co_await requireAccount();
  const std::optional<QString> device = pathSegment(deviceId);
  // No device has such an id: the answer the server would give an unknown one.
  if (!device) throw SyncFailure(SyncProblem::server);
  const QString path = QStringLiteral("/v1/devices/") + *device + QStringLiteral("/revoke");
  // A 409 means the vault moved under the rotation: sync, then prepare it once more.
  for (int attempt = 1;; ++attempt) {
    // Each attempt syncs first and fetches the prelogin and the wrapped keys anew, so the rotation
    // is prepared from the state after that sync and not from the one the server has just refused.
    co_await _run.syncNow();
    const QString prelogin = co_await preloginOf(account.server, account.email);
    const QString wrapped = co_await wrappedKeys(account.server);
    const QString request =
        co_await withSecretFailures(bridge::account::prepareRevoke(passphrase, recoveryKey, prelogin, wrapped));
    // Also without a status, the pending master key must not outlive the attempt.
    const HttpResponse response =
        co_await okOrCancel(_session.authedPost(account.server, path, request), bridge::account::cancelRevoke);
    if (response.status == 200) break;
    // A 409 on attempt 1 goes round again, with the refused rotation already cancelled by
    // okOrCancel. A 409 on attempt 2, or another status on either attempt, ends the flow with that
    // status.
    if (response.status != 409 || attempt == 2) throw SyncFailure::fromStatus(response.status);
  }
  // The prepared rotation is committed only after the server's 200, and before the next sync.
  co_await bridge::account::finishRevoke();
  // The device is revoked by now, so a failed sync must not make the revocation look failed.
  try {
    co_await _run.syncNow();
  } catch (...) {
  }
}

// ---- passphrase ----

state::Future<void> AccountFlows::changePassphrase(bridge::SecretText current, bridge::SecretText next) {
  const std::optional<SignedInAccount> account = co_await signedInAccount();
  // Being signed in is the caller's duty here, so its absence is a logic_error and not the
  // SyncFailure that requireAccount throws.
  if (!account) throw std::logic_error("a passphrase change needs a signed-in account");
  const QString prelogin = co_await preloginOf(account->server, account->email);
  const QString body = co_await bridge::account::prepareChangePassphrase(current, prelogin, next);
  const HttpResponse response =
      co_await _session.authedPost(account->server, QStringLiteral("/v1/auth/passphrase"), body);
  account_steps::replyOk(response, SyncProblem::wrongPassphrase);
}

state::Future<void> AccountFlows::confirmPassphrase(bridge::SecretText passphrase) {
  const SignedInAccount account = co_await requireAccount();
  const QString prelogin = co_await preloginOf(account.server, account.email);
  const QString body = co_await bridge::account::prepareConfirmPassphrase(passphrase, prelogin);
  const HttpResponse response =
      co_await _session.authedPost(account.server, QStringLiteral("/v1/auth/passphrase/confirm"), body);
  // "passphrase_changed" again: the passphrase changed once more meanwhile, not a typo.
  if (response.status == 401 && ServerSession::codeIn(response) != QStringLiteral("passphrase_changed")) {
    throw SyncFailure(SyncProblem::wrongPassphrase);
  }
  // A 401 with the code "passphrase_changed" gets this far and fails through fromStatus, without
  // blaming the passphrase entered.
  account_steps::replyOk(response);
  // Cleared only once the server has accepted the passphrase. The sync comes after it, so a sync
  // failure reaches the caller with the notice already gone.
  _session.notices.passphraseChangedNotice.set(false);
  co_await _run.syncNow();
}

state::Future<void> AccountFlows::startPassphraseReset() {
  const QString server = co_await _session.requireServer();
  // Signed with the time of sending, so each attempt signs anew.
  Clock *clock = &_session.clock();
  // Passing a function instead of a finished body lets authedPost ask for a new one. The lambda
  // holds only the Clock pointer, so the clock must outlive the request.
  const std::function<state::Future<QString>()> signedNow = [clock] {
    return bridge::account::prepareResetStart(clock->nowMs());
  };
  const HttpResponse response =
      co_await _session.authedPost(server, QStringLiteral("/v1/auth/passphrase/reset/start"), signedNow);
  account_steps::replyOk(response);
}

state::Future<void> AccountFlows::resetPassphrase(QString code, bridge::SecretText newPassphrase) {
  // The current passphrase plays no part in a reset, so no prelogin is fetched; the code and the
  // time of signing go to the core instead.
  const QString server = co_await _session.requireServer();
  const QString body = co_await bridge::account::prepareResetPassphrase(code, newPassphrase, _session.clock().nowMs());
  const HttpResponse response = co_await _session.authedPost(server, QStringLiteral("/v1/auth/passphrase/reset"), body);
  account_steps::replyOk(response, SyncProblem::wrongResetCode);
}

state::Future<void> AccountFlows::rekey(bridge::SecretText passphrase) {
  const SignedInAccount account = co_await requireAccount();
  const QString prelogin = co_await preloginOf(account.server, account.email);
  const QString wrapped = co_await wrappedKeys(account.server);
  // Here the core itself finds a wrong passphrase, before the notice is cleared. changePassphrase
  // learns of it from the server's 401 instead.
  co_await withSecretFailures(bridge::account::rekeyWithPassphrase(passphrase, prelogin, wrapped));
  _session.notices.keysRotated.set(false);
  co_await _run.syncNow();
}

// ---- start over, deletion ----

state::Future<void> AccountFlows::requestStartOverCode(QString email) {
  const HttpResponse response = co_await _session.post(_session.serverUrl(), QStringLiteral("/v1/auth/vault-reset/otp"),
                                                       accountEmailBody(email.trimmed()));
  account_steps::replyOk(response);
}

state::Future<void> AccountFlows::startOver(QString email, QString code) {
  // Both values are trimmed as typed input: a code entered as " 123456 " is sent as "123456". The
  // request uses post, not authedPost, so starting over needs no signed-in account.
  const QString body =
      accountJson({{QStringLiteral("email"), email.trimmed()}, {QStringLiteral("otp"), code.trimmed()}});
  const HttpResponse response =
      co_await _session.post(_session.serverUrl(), QStringLiteral("/v1/auth/vault-reset"), body);
  account_steps::replyOk(response, SyncProblem::wrongResetCode);
}

state::Future<void> AccountFlows::deleteAccount(bridge::SecretText passphrase) {
  const std::optional<SignedInAccount> account = co_await signedInAccount();
  // Without a signed-in account there is nothing to delete, and the flow ends as a success.
  if (!account) co_return;
  const QString prelogin = co_await preloginOf(account->server, account->email);
  const QString body = co_await bridge::account::prepareDeleteAccount(passphrase, prelogin);
  const HttpResponse response =
      co_await _session.authedPost(account->server, QStringLiteral("/v1/account/delete"), body);
  account_steps::replyOk(response, SyncProblem::wrongPassphrase);
  // The device signs out only after the server has confirmed the deletion; a refused passphrase
  // leaves it signed in.
  co_await bridge::account::signOut(false);
  _session.forgetAccountState();
}

// ---- shared steps ----

state::Future<QString> AccountFlows::preloginOf(QString server, QString email) {
  // The reply goes back as raw text, since the core's prepare steps read it. The server is a
  // parameter because login uses the session's, while the signed-in flows use the account's own.
  const HttpResponse response =
      co_await _session.post(server, QStringLiteral("/v1/auth/prelogin"), accountEmailBody(email));
  account_steps::replyOk(response);
  co_return QString::fromUtf8(response.body);
}

state::Future<QString> AccountFlows::wrappedKeys(QString server) {
  const HttpResponse response = co_await _session.authedGet(server, QStringLiteral("/v1/keys/wrapped"));
  account_steps::replyOk(response);
  co_return QString::fromUtf8(response.body);
}

}  // namespace brimgorn
