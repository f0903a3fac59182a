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
#include "core/sync/rotation.h"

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

std::expected<sync::api::PushResponse, sync::SyncError> HttpTransport::push(const sync::api::PushRequest &request) {
  auto text = sync::api::encode(request);
  // The run only hands over requests it built itself; one that cannot be written is its fault.
  if (!text) return std::unexpected(sync::SyncError::of(sync::SyncError::Kind::RecordEncoding));
  auto answer = http_exchange(_server, "POST", QStringLiteral("/v1/sync/push"), {}, QByteArray::fromStdString(*text),
                              _token, _wait);
  if (!answer) return std::unexpected(sync::SyncError::transport("no response"));
  return sync::read_answer<sync::api::PushResponse>(answer->status, answer->body.toStdString());
}

std::expected<sync::PullResponse, sync::SyncError> HttpTransport::pull(std::uint64_t cursor) {
  auto answer = http_exchange(_server, "GET", QStringLiteral("/v1/sync/pull"), QStringLiteral("cursor=%1").arg(cursor),
                              {}, _token, _wait);
  if (!answer) return std::unexpected(sync::SyncError::transport("no response"));
  return sync::read_answer<sync::PullResponse>(answer->status, answer->body.toStdString());
}

}  // namespace gornbrim::testing

// ---- AccountClient ------------------------------------------------------------------------

namespace gornbrim::testing {
namespace {

using Failure = AccountClient::Failure;
using namespace sync;

std::unexpected<Failure> core_failure(SyncError e) { return std::unexpected(Failure{0, {}, std::move(e)}); }

// The body's "code", as the interface layer reads a refusal.
std::string code_of(const QByteArray &body) {
  auto error = api::decode<api::ApiError>(body.toStdString());
  return error ? error->code : std::string();
}

template <class M>
QByteArray json(const M &message) {
  return QByteArray::fromStdString(api::encode(message).value());
}

std::int64_t now_ms() { return QDateTime::currentMSecsSinceEpoch(); }

// What the interface layer does with every typed passphrase.
Passphrase typed(std::string text) { return Passphrase::create(std::move(text)); }

// A 2xx answer read as M; a refusal or an unreadable answer as a failure.
template <class M>
AccountClient::Result<M> read(AccountClient::Result<QByteArray> answer) {
  if (!answer) return std::unexpected(answer.error());
  auto decoded = api::decode<M>(answer->toStdString());
  if (!decoded) return core_failure(SyncError::of(SyncError::Kind::Inconsistent));
  return std::move(*decoded);
}

struct SignedIn {
  std::string email;
  QByteArray token;
};
AccountClient::Result<SignedIn> signed_in(const Store &store) {
  auto row = store::vault(store);
  if (!row) return core_failure(SyncError::from_store(row.error()));
  if (!*row) return core_failure(SyncError::of(SyncError::Kind::NotSignedIn));
  return SignedIn{(*row)->email, QByteArray::fromStdString(std::string(sync_support::text((*row)->access_token)))};
}

AccountClient::Result<void> done(AccountClient::Result<QByteArray> answer) {
  if (!answer) return std::unexpected(answer.error());
  return {};
}
AccountClient::Result<void> done(std::expected<void, SyncError> finished) {
  if (!finished) return core_failure(finished.error());
  return {};
}

}  // namespace

QByteArray access_token(const Store &store) {
  auto row = store::vault(store);
  if (!row || !*row) return {};
  return QByteArray::fromStdString(std::string(sync_support::text((*row)->access_token)));
}

AccountClient::Result<QByteArray> AccountClient::call(const QByteArray &method, const QString &path,
                                                      const QByteArray &body, const QByteArray &token) {
  auto answer = http_exchange(_server, method, path, {}, body, token, answer_wait);
  if (!answer) return std::unexpected(Failure{0, "no response", {}});
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected(Failure{answer->status, code_of(answer->body), {}});
  }
  return std::move(answer->body);
}

AccountClient::Result<api::PreloginResponse> AccountClient::prelogin(const std::string &email) {
  const QByteArray body =
      QJsonDocument(QJsonObject{{"email", QString::fromStdString(email)}}).toJson(QJsonDocument::Compact);
  return read<api::PreloginResponse>(call("POST", QStringLiteral("/v1/auth/prelogin"), body));
}

AccountClient::Result<bool> AccountClient::code_required(const std::string &email) {
  const QByteArray body =
      QJsonDocument(QJsonObject{{"email", QString::fromStdString(email)}}).toJson(QJsonDocument::Compact);
  auto answer = call("POST", QStringLiteral("/v1/auth/otp"), body);
  if (!answer) return std::unexpected(answer.error());
  const QJsonDocument document = QJsonDocument::fromJson(*answer);
  return !(document.isObject() && document.object().value("required") == QJsonValue(false));
}

AccountClient::Result<crypto::SecretBuffer> AccountClient::sign_up(Store &store, const std::string &email,
                                                                   std::string passphrase, const std::string &otp,
                                                                   std::string_view device_name) {
  auto prepared =
      account::prepare_register(email, typed(std::move(passphrase)), otp, device_name, api::Platform::Macos);
  if (!prepared) return core_failure(prepared.error());
  auto session = read<api::Session>(call("POST", QStringLiteral("/v1/auth/register"), json(prepared->request)));
  if (!session) return std::unexpected(session.error());
  auto finished = account::finish(store, _server.toString().toStdString(), std::move(prepared->pending), *session);
  if (!finished) return core_failure(finished.error());
  return std::move(prepared->recovery_text);
}

AccountClient::Result<void> AccountClient::sign_in(Store &store, const std::string &email, std::string passphrase,
                                                   std::string_view device_name) {
  auto reply = prelogin(email);
  if (!reply) return std::unexpected(reply.error());
  auto prepared =
      account::prepare_login(email, typed(std::move(passphrase)), *reply, device_name, api::Platform::Macos);
  if (!prepared) return core_failure(prepared.error());
  auto session = read<api::Session>(call("POST", QStringLiteral("/v1/auth/login"), json(prepared->request)));
  if (!session) return std::unexpected(session.error());
  return done(account::finish_login(store, _server.toString().toStdString(), std::move(prepared->pending), *session));
}

AccountClient::Result<void> AccountClient::refresh(Store &store) {
  auto request = account::refresh_request(store, now_ms());
  if (!request) return core_failure(request.error());
  auto tokens = read<api::Tokens>(call("POST", QStringLiteral("/v1/auth/refresh"), json(*request)));
  if (!tokens) return std::unexpected(tokens.error());
  auto stored = store::update_tokens(store, tokens->access_token, tokens->refresh_token);
  if (!stored) return core_failure(SyncError::from_store(stored.error()));
  return {};
}

AccountClient::Result<void> AccountClient::recover(Store &store, const std::string &email,
                                                   std::string_view recovery_text, std::string new_passphrase,
                                                   std::string_view device_name) {
  auto start = account::prepare_recover_start(email, recovery_text);
  if (!start) return core_failure(start.error());
  auto wrapped = read<api::WrappedKeys>(call("POST", QStringLiteral("/v1/auth/recover/start"), json(start->request)));
  if (!wrapped) return std::unexpected(wrapped.error());
  auto prepared = account::prepare_recover(std::move(start->pending), recovery_text, *wrapped,
                                           typed(std::move(new_passphrase)), device_name, api::Platform::Macos);
  if (!prepared) return core_failure(prepared.error());
  auto session = read<api::Session>(call("POST", QStringLiteral("/v1/auth/recover"), json(prepared->request)));
  if (!session) return std::unexpected(session.error());
  return done(account::finish(store, _server.toString().toStdString(), std::move(prepared->pending), *session));
}

AccountClient::Result<void> AccountClient::change_passphrase(Store &store, std::string current, std::string next) {
  auto self = signed_in(store);
  if (!self) return std::unexpected(self.error());
  auto reply = prelogin(self->email);
  if (!reply) return std::unexpected(reply.error());
  auto request = account::prepare_change_passphrase(store, typed(std::move(current)), *reply, typed(std::move(next)));
  if (!request) return core_failure(request.error());
  return done(call("POST", QStringLiteral("/v1/auth/passphrase"), json(*request), self->token));
}

AccountClient::Result<void> AccountClient::confirm_passphrase(Store &store, std::string passphrase) {
  auto self = signed_in(store);
  if (!self) return std::unexpected(self.error());
  auto reply = prelogin(self->email);
  if (!reply) return std::unexpected(reply.error());
  auto key = account::prepare_confirm_passphrase(typed(std::move(passphrase)), *reply);
  if (!key) return core_failure(key.error());
  return done(call("POST", QStringLiteral("/v1/auth/passphrase/confirm"),
                   json(api::ConfirmPassphraseRequest{std::move(*key)}), self->token));
}

AccountClient::Result<void> AccountClient::reset_start(Store &store) {
  auto self = signed_in(store);
  if (!self) return std::unexpected(self.error());
  auto request = account::prepare_reset_start(store, now_ms());
  if (!request) return core_failure(request.error());
  return done(call("POST", QStringLiteral("/v1/auth/passphrase/reset/start"), json(*request), self->token));
}

AccountClient::Result<void> AccountClient::reset_passphrase(Store &store, std::string_view otp, std::string next) {
  auto self = signed_in(store);
  if (!self) return std::unexpected(self.error());
  auto request = account::prepare_reset_passphrase(store, otp, typed(std::move(next)), now_ms());
  if (!request) return core_failure(request.error());
  return done(call("POST", QStringLiteral("/v1/auth/passphrase/reset"), json(*request), self->token));
}

AccountClient::Result<void> AccountClient::cancel_vault_reset(Store &store) {
  auto self = signed_in(store);
  if (!self) return std::unexpected(self.error());
  auto request = account::prepare_cancel_vault_reset(store, now_ms());
  if (!request) return core_failure(request.error());
  return done(call("POST", QStringLiteral("/v1/account/reset/cancel"), json(*request), self->token));
}

AccountClient::Result<void> AccountClient::delete_account(Store &store, std::string passphrase) {
  auto self = signed_in(store);
  if (!self) return std::unexpected(self.error());
  auto reply = prelogin(self->email);
  if (!reply) return std::unexpected(reply.error());
  auto key = account::prepare_delete_account(typed(std::move(passphrase)), *reply);
  if (!key) return core_failure(key.error());
  return done(call("POST", QStringLiteral("/v1/account/delete"), json(api::DeleteAccountRequest{std::move(*key)}),
                   self->token));
}

AccountClient::Result<std::vector<account::DeviceEntry>> AccountClient::devices(Store &store) {
  auto self = signed_in(store);
  if (!self) return std::unexpected(self.error());
  auto list = read<api::DeviceList>(call("GET", QStringLiteral("/v1/devices"), {}, self->token));
  if (!list) return std::unexpected(list.error());
  auto entries = account::device_entries(store, *list);
  if (!entries) return core_failure(entries.error());
  return std::move(*entries);
}

AccountClient::Result<void> AccountClient::revoke(Store &store, const RecordId &device, std::string passphrase,
                                                  std::string_view recovery_text) {
  auto self = signed_in(store);
  if (!self) return std::unexpected(self.error());
  auto reply = prelogin(self->email);
  if (!reply) return std::unexpected(reply.error());
  auto wrapped = read<api::WrappedKeys>(call("GET", QStringLiteral("/v1/keys/wrapped"), {}, self->token));
  if (!wrapped) return std::unexpected(wrapped.error());
  auto request = rotation::prepare_revoke(store, typed(std::move(passphrase)), recovery_text, *reply, *wrapped);
  if (!request) return core_failure(request.error());
  auto sent = call("POST", QStringLiteral("/v1/devices/%1/revoke").arg(QString::fromStdString(device.fmt())),
                   json(*request), self->token);
  if (!sent) {
    if (auto cancelled = rotation::cancel_revoke(store); !cancelled) return core_failure(cancelled.error());
    return std::unexpected(sent.error());
  }
  return done(rotation::finish_revoke(store));
}

AccountClient::Result<void> AccountClient::rekey(Store &store, std::string passphrase) {
  auto self = signed_in(store);
  if (!self) return std::unexpected(self.error());
  auto reply = prelogin(self->email);
  if (!reply) return std::unexpected(reply.error());
  auto wrapped = read<api::WrappedKeys>(call("GET", QStringLiteral("/v1/keys/wrapped"), {}, self->token));
  if (!wrapped) return std::unexpected(wrapped.error());
  return done(rotation::rekey_with_passphrase(store, typed(std::move(passphrase)), *reply, *wrapped));
}

}  // namespace gornbrim::testing
