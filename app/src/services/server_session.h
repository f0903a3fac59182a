// The sync service's link to the server: the authorised HTTP client (bodies carried as given,
// each marked "x-gornbrim-client: 2", bearer-authorised where needed, one single-flight token
// refresh on a 401), the server address, the notices the screens follow, and the account's
// state: a generation counter that moves at every account change and the signal that says so.
//
// An answer that arrives after the account changed sets no notice and stores no token. Flows
// that nobody awaits (the deletion check after a run) are tracked, so a caller can wait until
// they ended. Tokens, bodies and "authorization" headers are never logged. Event-loop thread
// only; every time limit runs on the session's clock.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/src/core/clock.h"
#include "app/src/services/home_widget.h"
#include "app/src/services/http.h"
#include "app/src/state/future.h"
#include "app/src/state/observable.h"

namespace brimgorn {

// What the screens show of the account's state; cleared at every account change but the add
// and erase completions of a sign-in.
struct SyncNotices {
  state::Observable<bool> keysRotated{false};
  state::Observable<bool> passphraseChangedNotice{false};
  state::Observable<std::optional<QDateTime>> deletionAt;
  state::Observable<bool> vaultWasReset{false};
  state::Observable<bool> localChoicePending{false};
  state::Observable<int> localChoiceAsks{0};
};

class ServerSession {
 public:
  struct Setup {
    Clock *clock = &Clock::system();
    // The client under the tagging one; the network client on `clock` when null.
    std::unique_ptr<HttpClient> http;
    // The address of the flows of a signed-out device when none is stored.
    QString defaultServer;
  };

  explicit ServerSession(Setup setup);
  ~ServerSession();
  ServerSession(const ServerSession &) = delete;
  ServerSession &operator=(const ServerSession &) = delete;

  // Sends nothing more from now on (the owner closes it first at destruction): requests fail at
  // once, and pending ones are dropped.
  void close();

  SyncNotices notices;
  // Cleared before the account's data is erased or replaced.
  HomeWidget homeWidget;
  // Raised whenever the signed-in account changes; the services that follow account changes
  // (the live socket, quick add) listen to their session's.
  state::Observable<int> &accountChanges() { return _accountChanges; }
  // Run at sign-out to unregister the push token (installed by PushService::attach).
  std::function<state::Future<void>()> pushForget;

  Clock &clock() const { return *_clock; }
  // Moves whenever the signed-in account changes.
  int generation() const { return _generation; }

  // ---- server address ----
  // The stored "gornbrim.server_url", else the default (also when the default is empty).
  QString serverUrl() const;
  // Stores the text without surrounding white space.
  void setServerUrl(const QString &url);
  // The signed-in account's server address, none when signed out.
  state::Future<std::optional<QString>> signedInServer();
  // The same, failing with SyncProblem::signedOut when signed out.
  state::Future<QString> requireServer();

  // ---- requests ----
  // A POST with a JSON body; with a token, bearer-authorised. 30 s for the whole exchange.
  state::Future<HttpResponse> post(QString server, QString path, QString body,
                                   std::optional<QString> token = std::nullopt);
  // A plain GET (no token), 30 s for the whole exchange.
  state::Future<HttpResponse> get(QString server, QString pathAndQuery);
  // An authorised request with any method (push token, groups): the bearer token, the content
  // type only with a body, 30 s until the answer's head, or the given limit on the whole
  // exchange or until the head.
  state::Future<HttpResponse> sendAuthed(QString server, QByteArray method, QString path,
                                         std::optional<QString> body = std::nullopt);
  state::Future<HttpResponse> sendAuthed(QString server, QByteArray method, QString path, std::optional<QString> body,
                                         std::chrono::milliseconds limit, HttpRequest::Limit limitOn);
  // An authorised GET, 30 s for the whole exchange; the token is read for each attempt.
  state::Future<HttpResponse> authedGet(QString server, QString pathAndQuery);
  // An authorised POST: `body` is made anew for every attempt; the second form sends one text
  // on every attempt.
  state::Future<HttpResponse> authedPost(QString server, QString path, std::function<state::Future<QString>()> body);
  state::Future<HttpResponse> authedPost(QString server, QString path, QString body);

  // ---- tokens ----
  state::Future<QString> token();
  // Refreshes the tokens; true when new ones were stored. Requests that meet a 401 together
  // share one refresh, so a rotated refresh token is never spent twice. A refresh that got no
  // answer is sent once more at once with the same token; one the server refuses (a 401 other
  // than "passphrase_changed" and "vault_reset") ends the session (sessionRefused).
  state::Future<bool> refresh();
  // The body's "code" when the answer is a 401 whose body is a JSON object with a text "code".
  static std::optional<QString> codeIn(const HttpResponse &response);

  // ---- the account's state ----
  // The server answered "vault_reset" in this generation.
  bool vaultResetNoted() const { return _vaultResetMark == _generation; }
  // The server refused this generation's refresh token.
  bool sessionRefused() const { return _sessionEndedMark == _generation; }
  // Erasing clears the home-screen widget's actions first; the push token goes before the core
  // signs out.
  state::Future<void> signOut(bool erase);
  // Signs out keeping the data and raises vaultWasReset.
  state::Future<void> signOutAfterVaultReset();
  // A new generation: the notices and marks of the last one cleared, accountChanges raised.
  void forgetAccountState();
  // Raises accountChanges only: the same generation, the notices kept.
  void accountChanged();

  // ---- flows nobody awaits ----
  void track(state::Future<void> flow);
  // Settles once every flow tracked so far has ended.
  state::Future<void> flowsEnded();

 private:
  state::Future<HttpResponse> exchange(HttpRequest request);
  // Runs `call` (which builds and sends one request) with one token refresh on a 401 whose code
  // is neither "passphrase_changed" nor "vault_reset", and notes those two codes.
  state::Future<HttpResponse> authed(std::function<state::Future<HttpResponse>()> call);
  // One refresh whose outcome refresh() hands to every request that meets a 401 meanwhile.
  state::Future<bool> refreshOnce();
  // The refresh request: its answer, or a made-up 401 when signed out.
  state::Future<HttpResponse> refreshCall();

  Clock *_clock;
  std::unique_ptr<HttpClient> _client;  // a Tagged
  QString _defaultServer;
  int _generation = 0;
  state::Observable<int> _accountChanges{0};
  std::optional<state::Future<bool>> _refreshing;
  // The generation whose requests share _refreshing.
  int _refreshingGeneration = 0;
  std::optional<int> _vaultResetMark;
  // The generation whose refresh the server refused.
  std::optional<int> _sessionEndedMark;
  int _flows = 0;
  std::vector<state::Promise<void>> _flowWaiters;
  // Dropped first at close: callbacks that outlive the session check it before touching it.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace brimgorn
