// HTTP for the sync service. Every request names its own time limit, kept on the service's
// clock: for the whole exchange, or only until the answer's head has arrived. A request to a
// plain "http:" address other than this machine's loopback is refused before any byte is sent,
// since it would carry tokens and keys in clear; TLS is always verified. Bodies, tokens and
// "authorization" headers are never logged. Event-loop thread only.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/src/core/clock.h"
#include "app/src/state/future.h"

namespace brimgorn {

// The longest answer body a request takes unless it says otherwise. The largest answer of the
// sync server is a pull page or push answer of 200 records with the largest envelope, about
// 13.2 MB of JSON; the core reads no sync answer above this size either.
inline constexpr qint64 max_answer_bytes = 32 * 1024 * 1024;

struct HttpRequest {
  enum class Limit { whole, head };

  QByteArray method;  // "GET", "POST", "PUT", "DELETE"
  QUrl url;
  QList<QPair<QByteArray, QByteArray>> headers;
  std::optional<QByteArray> body;
  std::chrono::milliseconds limit = std::chrono::seconds(30);
  Limit limitOn = Limit::whole;
  // A longer answer body (announced, or once that much has come) fails the exchange with
  // NetworkError protocol: a server cannot make the client hold any amount it likes.
  qint64 maxAnswerBytes = max_answer_bytes;

  void setHeader(const QByteArray &name, const QByteArray &value);  // replaces one of that name, any case
  QByteArray header(const QByteArray &name) const;                  // null when absent
};

struct HttpResponse {
  int status = 0;
  QByteArray body;
};

// A request that got no HTTP answer. Running out of its time limit is TimeLimitExceeded
// instead (app/src/core/clock.h).
class NetworkError : public std::runtime_error {
 public:
  enum class Kind {
    connection,  // refused, unreachable, reset, closed early, a plain address refused
    protocol,    // the answer was not HTTP, or longer than the request takes
    tls,         // handshake or certificate refused
  };
  NetworkError(Kind kind, const std::string &what) : std::runtime_error(what), _kind(kind) {}
  Kind kind() const { return _kind; }

 private:
  Kind _kind;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // The answer, whatever its status; fails with NetworkError or TimeLimitExceeded.
  virtual state::Future<HttpResponse> send(HttpRequest request) = 0;
};

// True for "https:" and "wss:" addresses, and for "http:" and "ws:" ones whose host is this
// machine's loopback (127.0.0.0/8, ::1, "localhost").
bool carriesSecretsSafely(const QUrl &url);

// The client on QNetworkAccessManager, its limits on `clock`.
std::unique_ptr<HttpClient> makeNetworkClient(Clock &clock);

// Sets "x-gornbrim-client: 2" on every request before handing it to `inner`.
class Tagged final : public HttpClient {
 public:
  explicit Tagged(std::unique_ptr<HttpClient> inner) : _inner(std::move(inner)) {}
  state::Future<HttpResponse> send(HttpRequest request) override;

 private:
  std::unique_ptr<HttpClient> _inner;
};

inline constexpr char client_header[] = "x-gornbrim-client";
inline constexpr char client_version[] = "2";

}  // namespace brimgorn
