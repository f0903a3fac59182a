/*
 * Turns each request into one exchange on a shared QNetworkAccessManager and settles its future
 * exactly as the reply ends. QtHttpClient::send() checks the address, copies the headers and body
 * into a Qt request, then arms the time limit and connects the reply's signals. The time and size
 * limits raise a flag in the shared HttpExchange and abort the reply. finish() then reads those
 * flags before Qt's own status and error, so the cause of an abort is not mistaken for a lost
 * connection.
 */
#include "app/src/services/http.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <utility>

namespace brimgorn {

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value) {
  headers.removeIf(
      [&](const QPair<QByteArray, QByteArray> &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
  // Removing before appending leaves one entry per name. A replaced header therefore moves to the
  // end of the list.
  headers.append({name, value});
}

QByteArray HttpRequest::header(const QByteArray &name) const {
  for (const auto &h : headers) {
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
  }
  return {};
}

bool carriesSecretsSafely(const QUrl &url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) return !url.host().isEmpty();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("ws")) return false;
  const QString host = url.host();
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  // setAddress() only parses a literal address and looks nothing up, so a host such as
  // "127.0.0.1.example.com" fails here even though it begins like loopback.
  return address.setAddress(host) && address.isLoopback();
}

state::Future<HttpResponse> Tagged::send(HttpRequest request) {
  // setHeader() replaces, so a value the caller set under this name does not survive.
  request.setHeader(client_header, client_version);
  return _inner->send(std::move(request));
}

namespace {

// Qt's reply errors that still came with a whole HTTP answer: the status says it all. The
// connection-level ones (1 to 199: closed early, reset, TLS) mean the answer was not whole.
bool httpAnswered(QNetworkReply::NetworkError error) {
  // The ranges rely on the numeric order of Qt's enum. Status 404 gives ContentNotFoundError
  // (203), inside the content range, and 503 gives ServiceUnavailableError (403), inside the
  // server range. Status 400 gives ProtocolInvalidOperationError (302), which lies outside both
  // and is named separately. ContentReSendError is left out because it reports a failed resend,
  // not a status.
  const int code = static_cast<int>(error);
  return error == QNetworkReply::NoError ||
         (code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError &&
          error != QNetworkReply::ContentReSendError) ||
         error == QNetworkReply::ProtocolInvalidOperationError ||
         (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError);
}

NetworkError::Kind httpFailureKind(QNetworkReply::NetworkError error) {
  if (error == QNetworkReply::SslHandshakeFailedError) return NetworkError::Kind::tls;
  if (error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError)
    return NetworkError::Kind::protocol;
  return NetworkError::Kind::connection;
}

// One exchange: the reply, the promise of its answer and the time limit's timer.
struct HttpExchange {
  state::Promise<HttpResponse> promise;
  // Becomes null by itself once the reply is deleted, so callbacks test it before use.
  QPointer<QNetworkReply> reply;
  Timer limit;
  bool timedOut = false;
  std::chrono::milliseconds limitLength{0};
  qint64 maxAnswerBytes = max_answer_bytes;
  bool tooLong = false;
};

class QtHttpClient final : public HttpClient {
 public:
  explicit QtHttpClient(Clock &clock) : _clock(clock) {
    // A 3xx is an answer like any other: a redirect could lead a token elsewhere.
    _manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  }

  state::Future<HttpResponse> send(HttpRequest request) override {
    if (!request.url.isValid() || !carriesSecretsSafely(request.url)) {
      return state::Future<HttpResponse>::failed(std::make_exception_ptr(
          NetworkError(NetworkError::Kind::connection, "refused: not an https address, nor this machine's")));
    }
    QNetworkRequest out(request.url);
    out.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    out.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto &[name, value] : request.headers) out.setRawHeader(name, value);

    auto exchange = std::make_shared<HttpExchange>();
    exchange->limitLength = request.limit;
    QNetworkReply *reply = request.body ? _manager.sendCustomRequest(out, request.method, *request.body)
                                        : _manager.sendCustomRequest(out, request.method);
    exchange->reply = reply;
    state::Future<HttpResponse> answer = exchange->promise.future();

    // The callbacks hold the exchange weakly, so neither a pending timer nor a progress signal
    // keeps it alive after the reply has gone.
    std::weak_ptr<HttpExchange> weak = exchange;
    exchange->limit = _clock.after(request.limit, [weak] {
      std::shared_ptr<HttpExchange> held = weak.lock();
      if (!held) return;
      // Set before abort(), which can emit finished() before it returns; finish() must already see
      // the flag.
      held->timedOut = true;
      if (held->reply) {
        held->reply->abort();  // finished() fails the promise
      } else {
        held->promise.fail(TimeLimitExceeded(held->limitLength));
      }
    });
    if (request.limitOn == HttpRequest::Limit::head) {
      QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak] {
        std::shared_ptr<HttpExchange> held = weak.lock();
        // The signal counts as the head only once a status code is there. From then on no time
        // limit covers the body.
        if (held && held->reply && held->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
          held->limit.cancel();
        }
      });
    }
    exchange->maxAnswerBytes = request.maxAnswerBytes;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [weak](qint64 received, qint64 announced) {
      std::shared_ptr<HttpExchange> held = weak.lock();
      // Without a Content-Length, `announced` is -1 and passes its test, so the bytes received
      // decide. A body of exactly the maximum passes; one byte more aborts.
      if (!held || !held->reply || (received <= held->maxAnswerBytes && announced <= held->maxAnswerBytes)) return;
      held->tooLong = true;
      held->reply->abort();  // finished() fails the promise
    });
    // The exchange lives as long as the reply's connection holds it.
    QObject::connect(reply, &QNetworkReply::finished, reply, [exchange] { finish(*exchange); });
    return answer;
  }

 private:
  static void finish(HttpExchange &exchange) {
    exchange.limit.cancel();
    QNetworkReply *reply = exchange.reply;
    if (reply == nullptr) return;
    // Deferred because this runs inside a signal of the reply itself.
    reply->deleteLater();
    // An aborted reply carries a cancellation error, which httpFailureKind() would call a
    // connection failure, so both flags are read first.
    if (exchange.timedOut) {
      exchange.promise.fail(TimeLimitExceeded(exchange.limitLength));
      return;
    }
    if (exchange.tooLong) {
      exchange.promise.fail(NetworkError(NetworkError::Kind::protocol, "the answer is longer than the request takes"));
      return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Both tests are needed: a connection cut in mid-body leaves a valid status but an error that
    // httpAnswered() rejects.
    if (status.isValid() && httpAnswered(error)) {
      exchange.promise.resolve(HttpResponse{status.toInt(), reply->readAll()});
      return;
    }
    // Qt's error text names the host and the failure, never a header or a body.
    exchange.promise.fail(NetworkError(httpFailureKind(error), reply->errorString().toStdString()));
  }

  // Held by reference: the clock must outlive the client.
  Clock &_clock;
  QNetworkAccessManager _manager;
};

}  // namespace

std::unique_ptr<HttpClient> makeNetworkClient(Clock &clock) { return std::make_unique<QtHttpClient>(clock); }

}  // namespace brimgorn
