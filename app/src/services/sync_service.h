// The interface layer's one gateway to the sync server. The core prepares every request body
// and reads every reply; the service carries bodies over HTTP (each marked "x-gornbrim-client:
// 2", bearer-authorised where needed, one token refresh on a 401), runs core-driven syncs one at
// a time, and turns outcomes into notices and SyncFailures.
//
// A generation counter marks one signed-in period: an answer that arrives after the account
// changed sets no notice, stores no token and refreshes no date. Passphrases and recovery keys
// go to the core as SecretText and are never logged, nor are bodies, tokens or "authorization"
// headers. Event-loop thread only; every time limit runs on the service's clock.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/l10n/app_localizations.h"
#include "app/src/bridge/core_bridge.h"
#include "app/src/core/clock.h"
#include "app/src/services/http.h"
#include "app/src/state/future.h"
#include "app/src/state/observable.h"
#include "app/src/state/provider.h"

namespace brimgorn {

class LiveSocket;  // app/src/services/live_sync.h

enum class SyncProblem {
  wrongCredentials,
  wrongCode,
  wrongResetCode,
  network,
  server,
  signedOut,
  rateLimited,
  keyRotated,
  passphraseChanged,
  wrongPassphrase,
  wrongRecoveryKey,
  vaultFull,
};

// "wrongCredentials"; "SyncProblem.wrongCredentials" is "SyncProblem." + this.
QString problemName(SyncProblem problem);

class SyncFailure : public std::exception {
 public:
  explicit SyncFailure(SyncProblem problem);
  // 0 network, 401 wrongCredentials, 429 rateLimited, any other server.
  static SyncFailure fromStatus(int status);

  SyncProblem problem() const { return _problem; }
  QString message(const l10n::AppLocalizations &texts) const;
  // "SyncFailure(wrongCredentials)".
  const char *what() const noexcept override { return _text.c_str(); }

 private:
  SyncProblem _problem;
  std::string _text;
};

// What a sign-in does with this device's kept data of an earlier account.
enum class KeptChoice { add, erase };
QString keptChoiceName(KeptChoice choice);  // "KeptChoice.add"

// The account flows' own failures.

class AccountCreatedNotSaved : public std::exception {
 public:
  const char *what() const noexcept override { return "AccountCreatedNotSaved"; }
};

class PairingFailure : public std::exception {
 public:
  const char *what() const noexcept override { return "PairingFailure"; }
};

class NotAPairingCode : public std::exception {
 public:
  const char *what() const noexcept override { return "NotAPairingCode"; }
};

// A sign-in met kept data of another account that has content. The three completions finish
// the interrupted sign-in: erase it first, add it to the account, or cancel the sign-in. They
// hold the sign-in reply (tokens, wrapped keys) in plain text until dropped: a screen keeps this
// no longer than the flow.
class OtherAccountData : public std::exception {
 public:
  using Step = std::function<state::Future<void>()>;
  OtherAccountData(Step eraseKept, Step addKept, Step cancelSignIn)
      : erase(std::move(eraseKept)), add(std::move(addKept)), cancel(std::move(cancelSignIn)) {}
  const char *what() const noexcept override { return "OtherAccountData"; }

  Step erase;
  Step add;
  Step cancel;
};

struct PairStatus {
  std::optional<QString> code;
  bool done = false;
  bool operator==(const PairStatus &) const = default;
};

// The text a screen shows for any error of this service, in the given texts' language.
QString failureMessage(const l10n::AppLocalizations &texts, std::exception_ptr error);

class SyncService {
 public:
  struct Setup {
    Clock *clock = &Clock::system();
    // The client under the tagging one; the network client on `clock` when null.
    std::unique_ptr<HttpClient> http;
    // The address of the flows of a signed-out device when none is stored.
    QString defaultServer;
    // Starts the core's sync stream of one run; the core's run_sync when empty.
    std::function<bridge::Stream<bridge::SyncCallDto>()> runSync;
  };

  explicit SyncService(Setup setup);
  ~SyncService();
  SyncService(const SyncService &) = delete;
  SyncService &operator=(const SyncService &) = delete;

  // ---- notices ----
  state::Observable<bool> keysRotated{false};
  state::Observable<bool> passphraseChangedNotice{false};
  state::Observable<std::optional<QDateTime>> deletionAt;
  state::Observable<bool> vaultWasReset{false};
  state::Observable<bool> localChoicePending{false};
  state::Observable<int> localChoiceAsks{0};
  // Raised whenever the signed-in account changes; process-wide, shared by every service.
  static state::Observable<int> &accountChanges();

  // Run at sign-out to unregister the push token (installed by PushService::attach).
  std::function<state::Future<void>()> pushForget;
  // The report of the last sync that ended with one; never cleared.
  const std::optional<QJsonObject> &lastReport() const { return _lastReport; }

  Clock &clock() const { return *_clock; }
  // Moves whenever the signed-in account changes.
  int generation() const { return _generation; }

  // ---- server address ----
  // The stored "gornbrim.server_url", else the default (also when the default is empty).
  QString serverUrl() const;
  // Stores the text without surrounding white space.
  void setServerUrl(const QString &url);

  // ---- requests and sync ----
  // An authorised request with any method (push token, groups): the bearer token, the
  // content type only with a body, 30 s until the answer's head.
  state::Future<HttpResponse> sendAuthed(QString server, QByteArray method, QString path,
                                         std::optional<QString> body = std::nullopt);
  // Runs one sync or joins the running one; fails with its SyncFailure, or TimeLimitExceeded
  // after 300 s without a report.
  state::Future<void> syncNow();
  state::Future<void> signOut(bool erase);
  state::Future<void> refreshDeletion();
  // The live socket of the signed-in account (app/src/services/live_sync.cpp).
  state::Future<std::shared_ptr<LiveSocket>> openLive();

  // ---- account flows (sync_service_account.cpp) ----
  // Arguments are taken by value: the flows wait in between, and a reference could be gone.
  state::Future<bool> requestCode(QString email);
  state::Future<bridge::PreparedRegisterDto> prepareRegister(QString email, bridge::SecretText passphrase,
                                                             QString code);
  // `request` (prepareRegister's) carries the passphrase-derived auth key in plain text: a screen
  // keeps it no longer than the flow.
  state::Future<void> completeRegister(QString request, std::optional<KeptChoice> kept);
  state::Future<void> login(QString email, bridge::SecretText passphrase);
  state::Future<void> recover(QString email, bridge::SecretText recoveryKey, bridge::SecretText newPassphrase);
  state::Future<QString> pairStart();
  state::Future<PairStatus> pairPoll();
  state::Future<void> pairCancel();
  state::Future<QList<bridge::DeviceDto>> devices();
  state::Future<void> revokeDevice(QString deviceId, bridge::SecretText passphrase, bridge::SecretText recoveryKey);
  state::Future<void> changePassphrase(bridge::SecretText current, bridge::SecretText next);
  state::Future<void> confirmPassphrase(bridge::SecretText passphrase);
  state::Future<void> startPassphraseReset();
  state::Future<void> resetPassphrase(QString code, bridge::SecretText newPassphrase);
  state::Future<void> rekey(bridge::SecretText passphrase);
  state::Future<void> requestStartOverCode(QString email);
  state::Future<void> startOver(QString email, QString code);
  state::Future<void> cancelDeletion();
  state::Future<void> deleteAccount(bridge::SecretText passphrase);

 private:
  // The push token's removal bounds its whole exchange, and its upload asks for the signed-in
  // server (app/src/services/push.cpp).
  friend class PushService;
  // sendAuthed with its own time limit, on the whole exchange or until the answer's head.
  state::Future<HttpResponse> sendAuthed(QString server, QByteArray method, QString path, std::optional<QString> body,
                                         std::chrono::milliseconds limit, HttpRequest::Limit limitOn);
  // Shared by the sync run, the account flows and the live socket.
  // A POST with a JSON body; with a token, bearer-authorised. 30 s for the whole exchange.
  state::Future<HttpResponse> _post(QString server, QString path, QString body,
                                    std::optional<QString> token = std::nullopt);
  // Hands a request to the client; fails at once while the service is being destroyed.
  state::Future<HttpResponse> _exchange(HttpRequest request);
  // A plain GET (no token), 30 s for the whole exchange.
  state::Future<HttpResponse> _get(QString server, QString pathAndQuery);
  // Runs `call` (which builds and sends one request) with one token refresh on a 401 whose code
  // is neither "passphrase_changed" nor "vault_reset", and notes those two codes.
  state::Future<HttpResponse> _authed(std::function<state::Future<HttpResponse>()> call);
  // An authorised GET / POST through _authed, the token read from the core for each attempt.
  state::Future<HttpResponse> _authedGet(QString server, QString pathAndQuery);
  // `body` is made anew for every attempt; the second form sends one text on every attempt.
  state::Future<HttpResponse> _authedPost(QString server, QString path, std::function<state::Future<QString>()> body);
  state::Future<HttpResponse> _authedPost(QString server, QString path, QString body);
  // Refreshes the tokens; true when new ones were stored. Requests that meet a 401 together
  // share one refresh, so a rotated refresh token is never spent twice. A refresh that got no
  // answer is sent once more at once with the same token; one the server refuses (a 401 other
  // than "passphrase_changed" and "vault_reset") ends the session: the run that met it signs out
  // keeping the data.
  state::Future<bool> _refresh();
  state::Future<QString> _token();
  // The signed-in account's server address, none when signed out.
  state::Future<std::optional<QString>> _signedInServer();
  // The same, failing with SyncProblem::signedOut when signed out.
  state::Future<QString> _requireServer();
  void _forgetAccountState();
  void _accountChanged();
  state::Future<void> _vaultWasReset();
  void _refreshDeletionFor(int generation);

  // The body's "code" when the answer is a 401 whose body is a JSON object with a text "code".
  static std::optional<QString> _codeIn(const HttpResponse &response);
  static bool _passphraseChangedIn(const HttpResponse &response);

  state::Future<void> _sync();
  state::Future<void> _afterReport(QJsonObject report, int startGeneration);

  // Account flows (sync_service_account.cpp).
  struct SignedInAccount {
    QString server;
    QString email;
  };
  // The signed-in account's server and e-mail; none when either is missing.
  state::Future<std::optional<SignedInAccount>> _signedInAccount();
  // The same, failing with SyncProblem::signedOut when there is none.
  state::Future<SignedInAccount> _requireAccount();
  // Completes a sign-in whose reply was 200; see OtherAccountData and AccountCreatedNotSaved.
  state::Future<void> _finish(QString server, QString body, std::optional<KeptChoice> kept = std::nullopt,
                              bool newAccount = false);
  // Runs `step`; for a new account any failure but OtherAccountData cancels the pending sign-in
  // and becomes AccountCreatedNotSaved.
  state::Future<void> _guarded(std::function<state::Future<void>()> step, bool newAccount);
  state::Future<void> _eraseAndFinish(QString server, QString body, bool newAccount);
  state::Future<void> _addAndFinish(QString server, QString body, bool newAccount);
  state::Future<void> _plainFinish(QString server, QString body, bool newAccount);
  // The add and erase completions raise only accountChanges: no new generation, notices kept.
  state::Future<void> _erasingSignIn(QString server, QString body);
  state::Future<void> _addingSignIn(QString server, QString body);
  state::Future<QString> _prelogin(QString server, QString email);
  state::Future<QString> _wrappedKeys(QString server);
  // The core's wrongPassphrase and wrongRecoveryKey as SyncFailures; other errors unchanged.
  template <class T>
  static state::Future<T> _ffi(state::Future<T> step);

  // Requests, the sync run, the notices (sync_service.cpp).
  // The refresh request: its answer, or a made-up 401 when signed out.
  state::Future<HttpResponse> _refreshCall();
  // One refresh whose outcome _refresh hands to every request that meets a 401 meanwhile.
  state::Future<bool> _refreshOnce();
  // Sends one push or pull item of a run and answers the core with what came back.
  state::Future<void> _carry(QString server, bridge::SyncCallDto item);
  state::Future<HttpResponse> _send(const QString &server, const bridge::SyncCallDto &item);
  // The generation whose requests share _refreshing.
  int _refreshingGeneration = 0;
  // The run's latest push or pull got no HTTP answer: a report that is neither ok nor a known
  // case then means the device is offline, not that the server failed.
  bool _runUnanswered = false;
  std::function<bridge::Stream<bridge::SyncCallDto>()> _runSync;

  Clock *_clock;
  std::unique_ptr<HttpClient> _client;  // a Tagged
  QString _defaultServer;
  std::optional<state::Future<void>> _running;
  std::optional<state::Future<bool>> _refreshing;
  int _generation = 0;
  std::optional<int> _vaultResetMark;
  // The generation whose refresh the server refused.
  std::optional<int> _sessionEndedMark;
  std::optional<QJsonObject> _lastReport;
  // Pairing (sync_service_account.cpp).
  std::optional<QString> _pairServer;
  std::optional<QString> _pairingId;
  std::uint64_t _pairAfter = 0;
  // Dropped first at destruction: callbacks that outlive the service check it before touching it.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The screens' view of the notices: each gives the service's own observable.
extern const state::Provider<state::Observable<bool> *> keysRotatedProvider;
extern const state::Provider<state::Observable<bool> *> passphraseChangedProvider;
extern const state::Provider<state::Observable<std::optional<QDateTime>> *> deletionAtProvider;
extern const state::Provider<state::Observable<bool> *> vaultWasResetProvider;

}  // namespace brimgorn
