// HttpTransport: the sync run's Transport over real HTTP to a sync server (the test server), in
// place of the bridge's transport until the interface layer's sync service exists. AccountClient:
// the interface layer's account flows over the same HTTP, blocking, in their place too. Each call
// runs a QNetworkAccessManager on the calling thread with a local event loop, so any thread may
// call it (one call at a time, as the run does). A call without an HTTP answer (refused, reset,
// a body cut short of its Content-Length) counts as status 0; an answer that does not come
// within the wait fails with "no response". Every answer goes through sync::read_answer.
#pragma once

#include <QByteArray>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/secret.h"
#include "core/sync/account/account.h"
#include "core/sync/account/pairing.h"
#include "core/sync/run/transport.h"
#include "tests/support/account_client.h"

namespace gornbrim {
class Store;
}

namespace gornbrim::testing {

// The status and body of one exchange as the mapping sees them (status 0: no HTTP answer), or
// none when the wait ran out. Carries the bearer `token` unless it is empty.
struct Exchange {
  int status = 0;
  QByteArray body;
};
std::optional<Exchange> http_exchange(const QUrl &server, const QByteArray &method, const QString &path,
                                      const QString &query, const QByteArray &body, const QByteArray &token,
                                      std::chrono::milliseconds wait);

// The same exchange as the answer a SyncServer gives (sync_server.h).
std::optional<Answer> http_answer(const QUrl &server, std::string_view method, std::string_view path,
                                  std::string_view query, std::string_view body, std::string_view token,
                                  std::chrono::milliseconds wait);

class HttpTransport final : public sync::Transport {
 public:
  // Qt's HTTP client sends a request once more, POST included, when the connection closes
  // before any byte of the answer: a drop fault fails a call only when it meets this many sends.
  // The second send of a push the server applied is answered as a conflict with the device's
  // own copy, so nothing is stored twice. It may also send again after an answer whose body
  // ended with the connection (no Content-Length), once the call has returned: a fault added
  // after such a one may meet that extra send.
  static constexpr int sends_on_drop = 2;

  // `server`: "http://host:port"; `access_token`: the device's bearer token.
  HttpTransport(QUrl server, QByteArray access_token);

  // How long a call waits for its answer; sync::answer_wait (as the bridge) unless set.
  void setWait(std::chrono::milliseconds wait) { _wait = wait; }
  void setAccessToken(QByteArray token) { _token = std::move(token); }

  // POST "/v1/sync/push".
  std::expected<sync::api::PushResponse, sync::SyncError> push(const sync::api::PushRequest &request) override;
  // GET "/v1/sync/pull?cursor=N".
  std::expected<sync::PullResponse, sync::SyncError> pull(std::uint64_t cursor) override;

 private:
  SendCall sender() const;

  QUrl _server;
  QByteArray _token;
  std::chrono::milliseconds _wait = sync::answer_wait;
};

// The account flows of AccountFlowClient over real HTTP to `server`, with Qt's types for raw calls.
class AccountClient : public AccountFlowClient {
 public:
  explicit AccountClient(QUrl server);

  // One call as it went (`path` may end in "?" and a query); bearer calls with the store's
  // access token.
  Result<QByteArray> call(const QByteArray &method, const QString &path, const QByteArray &body,
                          const QByteArray &token = {});
};

// The store's access token, for a transport that follows a refresh.
QByteArray access_token(const Store &store);

}  // namespace gornbrim::testing
