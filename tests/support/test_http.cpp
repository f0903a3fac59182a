#include "tests/support/test_http.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

#include "core/storage/store.h"
#include "core/storage/sync_support.h"
#include "core/sync/account/rotation.h"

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

std::optional<Answer> http_answer(const QUrl &server, std::string_view method, std::string_view path,
                                  std::string_view query, std::string_view body, std::string_view token,
                                  std::chrono::milliseconds wait) {
  auto raw = [](std::string_view v) { return QByteArray(v.data(), static_cast<qsizetype>(v.size())); };
  auto answer = http_exchange(server, raw(method), QString::fromUtf8(raw(path)), QString::fromUtf8(raw(query)),
                              raw(body), raw(token), wait);
  if (!answer) return std::nullopt;
  return Answer{answer->status, answer->body.toStdString()};
}

HttpTransport::HttpTransport(QUrl server, QByteArray access_token)
    : _server(std::move(server)), _token(std::move(access_token)) {}

std::optional<Exchange> http_exchange(const QUrl &server, const QByteArray &method, const QString &path,
                                      const QString &query, const QByteArray &body, const QByteArray &token,
                                      std::chrono::milliseconds wait) {
  QUrl url = server;
  url.setPath(path);
  if (!query.isEmpty()) url.setQuery(query);
  QNetworkRequest request(url);
  if (!token.isEmpty()) request.setRawHeader("authorization", "Bearer " + token);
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
  std::unique_ptr<QNetworkReply> reply(method == "GET"    ? network.get(request)
                                       : method == "POST" ? network.post(request, body)
                                                          : network.sendCustomRequest(request, method, body));
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  timer.start(wait);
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

SendCall HttpTransport::sender() const {
  return [this](std::string_view method, std::string_view path, std::string_view query, std::string_view body) {
    return http_answer(_server, method, path, query, body, _token.toStdString(), _wait);
  };
}

std::expected<sync::api::PushResponse, sync::SyncError> HttpTransport::push(const sync::api::PushRequest &request) {
  return push_over(sender(), request);
}

std::expected<sync::PullResponse, sync::SyncError> HttpTransport::pull(std::uint64_t cursor) {
  return pull_over(sender(), cursor);
}

}  // namespace gornbrim::testing

// ---- AccountClient ------------------------------------------------------------------------

namespace gornbrim::testing {

AccountClient::AccountClient(QUrl server)
    : AccountFlowClient(server.toString().toStdString(),
                        [server](std::string_view method, std::string_view path, std::string_view query,
                                 std::string_view body, std::string_view token) {
                          return http_answer(server, method, path, query, body, token, sync::answer_wait);
                        }) {}

AccountClient::Result<QByteArray> AccountClient::call(const QByteArray &method, const QString &path,
                                                      const QByteArray &body, const QByteArray &token) {
  auto answer =
      AccountFlowClient::call(method.toStdString(), path.toStdString(), body.toStdString(), token.toStdString());
  if (!answer) return std::unexpected(answer.error());
  return QByteArray::fromStdString(*answer);
}

QByteArray access_token(const Store &store) { return QByteArray::fromStdString(stored_access_token(store)); }

}  // namespace gornbrim::testing
