// HttpTransport: the sync run's Transport over real HTTP to a sync server (the test server), in
// place of the bridge's transport until the interface layer's sync service exists. Each call
// runs a QNetworkAccessManager on the calling thread with a local event loop, so any thread may
// call it (one call at a time, as the run does). A call without an HTTP answer (refused, reset,
// a body cut short of its Content-Length) counts as status 0; an answer that does not come
// within the wait fails with "no response". Every answer goes through sync::read_answer.
#pragma once

#include <QByteArray>
#include <QUrl>

#include <chrono>
#include <cstdint>

#include "core/sync/transport.h"

namespace gornbrim::testing {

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

  // The status and body of one exchange as the mapping sees them (status 0: no HTTP answer),
  // or none when the wait ran out.
  struct Exchange {
    int status = 0;
    QByteArray body;
  };

 private:
  std::optional<Exchange> exchange(const QByteArray &method, const QString &path, const QString &query,
                                   const QByteArray &body) const;

  QUrl _server;
  QByteArray _token;
  std::chrono::milliseconds _wait = sync::answer_wait;
};

}  // namespace gornbrim::testing
