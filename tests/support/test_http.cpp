#include "tests/support/test_http.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace gornbrim::testing {
namespace {

// Whether an HTTP answer arrived whole: with a status, and without a failure of the connection
// or the exchange (below 200: refused, reset, closed short of the announced length, timeouts;
// ProtocolFailure: no readable answer). 4xx and 5xx answers come with errors of their own.
bool answered(const QNetworkReply &reply) {
  const QNetworkReply::NetworkError error = reply.error();
  if (error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolFailure) {
    return error == QNetworkReply::NoError;
  }
  return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

}  // namespace

HttpTransport::HttpTransport(QUrl server, QByteArray access_token)
    : _server(std::move(server)), _token(std::move(access_token)) {}

std::optional<HttpTransport::Exchange> HttpTransport::exchange(const QByteArray &method, const QString &path,
                                                               const QString &query, const QByteArray &body) const {
  QUrl url = _server;
  url.setPath(path);
  if (!query.isEmpty()) url.setQuery(query);
  QNetworkRequest request(url);
  request.setRawHeader("authorization", "Bearer " + _token);
  request.setRawHeader(QByteArray(sync::api::client_header.data(), sync::api::client_header.size()),
                       QByteArray(sync::api::client_version.data(), sync::api::client_version.size()));
  if (!body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  // A 3xx is an answer like any other; the server's address is the only one this client talks to.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  request.setRawHeader("connection", "close");

  // Made on the calling thread for this one call, so its sockets live where the loop runs.
  QNetworkAccessManager network;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  std::unique_ptr<QNetworkReply> reply(method == "GET" ? network.get(request) : network.post(request, body));
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  timer.start(_wait);
  if (!reply->isFinished()) loop.exec();
  if (!reply->isFinished()) {
    reply->abort();
    return std::nullopt;
  }
  if (!answered(*reply)) return Exchange{};
  QByteArray answer = reply->readAll();
  // Qt now and then finishes a reply without an error when the server closes the connection
  // short of the announced length (of the body as sent, when not compressed): no answer either.
  const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  if (length.isValid() && !reply->hasRawHeader("content-encoding") && length.toLongLong() != answer.size()) {
    return Exchange{};
  }
  return Exchange{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), std::move(answer)};
}

std::expected<sync::api::PushResponse, sync::SyncError> HttpTransport::push(const sync::api::PushRequest &request) {
  auto text = sync::api::encode(request);
  // The run only hands over requests it built itself; one that cannot be written is its fault.
  if (!text) return std::unexpected(sync::SyncError::of(sync::SyncError::Kind::RecordEncoding));
  auto answer = exchange("POST", QStringLiteral("/v1/sync/push"), {}, QByteArray::fromStdString(*text));
  if (!answer) return std::unexpected(sync::SyncError::transport("no response"));
  return sync::read_answer<sync::api::PushResponse>(answer->status, answer->body.toStdString());
}

std::expected<sync::PullResponse, sync::SyncError> HttpTransport::pull(std::uint64_t cursor) {
  auto answer = exchange("GET", QStringLiteral("/v1/sync/pull"), QStringLiteral("cursor=%1").arg(cursor), {});
  if (!answer) return std::unexpected(sync::SyncError::transport("no response"));
  return sync::read_answer<sync::PullResponse>(answer->status, answer->body.toStdString());
}

}  // namespace gornbrim::testing
