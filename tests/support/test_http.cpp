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
template <class T>
using Result = AccountClient::Result<T>;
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
Result<M> read(Result<QByteArray> answer) {
  if (!answer) return std::unexpected(answer.error());
  auto decoded = api::decode<M>(answer->toStdString());
  if (!decoded) return core_failure(SyncError::of(SyncError::Kind::Inconsistent));
  return std::move(*decoded);
}

Result<void> done(Result<QByteArray> answer) {
  if (!answer) return std::unexpected(answer.error());
  return {};
}
Result<void> done(std::expected<void, SyncError> finished) {
  if (!finished) return core_failure(finished.error());
  return {};
}

// POSTs a message as JSON; what the core prepared, or the core's failure when it prepared nothing.
template <class M>
Result<QByteArray> post(AccountClient &client, const QString &path, const M &message, const QByteArray &token = {}) {
  return client.call("POST", path, json(message), token);
}
template <class M>
Result<QByteArray> post(AccountClient &client, const QString &path, const std::expected<M, SyncError> &prepared,
                        const QByteArray &token = {}) {
  if (!prepared) return core_failure(prepared.error());
  return post(client, path, *prepared, token);
}

// The request whose one member is the auth key the core derived.
template <class R>
std::expected<R, SyncError> carrying(std::expected<AuthKey, SyncError> key) {
  if (!key) return std::unexpected(key.error());
  return R{std::move(*key)};
}

struct SignedIn {
  std::string email;
  QByteArray token;
};
Result<SignedIn> signed_in(const Store &store) {
  auto row = store::vault(store);
  if (!row) return core_failure(SyncError::from_store(row.error()));
  if (!*row) return core_failure(SyncError::of(SyncError::Kind::NotSignedIn));
  return SignedIn{(*row)->email, QByteArray::fromStdString(std::string(sync_support::text((*row)->access_token)))};
}

// Signed in, with the account's current prelogin reply: where every flow that derives keys from
// a typed passphrase starts.
struct WithPrelogin {
  SignedIn account;
  api::PreloginResponse reply;
};
Result<WithPrelogin> with_prelogin(AccountClient &client, const Store &store) {
  auto self = signed_in(store);
  if (!self) return std::unexpected(self.error());
  auto reply = client.prelogin(self->email);
  if (!reply) return std::unexpected(reply.error());
  return WithPrelogin{std::move(*self), std::move(*reply)};
}

Result<api::WrappedKeys> wrapped_keys(AccountClient &client, const QByteArray &token) {
  return read<api::WrappedKeys>(client.call("GET", QStringLiteral("/v1/keys/wrapped"), {}, token));
}

std::expected<void, SyncError> finish_with(Store &store, std::string_view server, account::PendingAccount pending,
                                           const api::Session &session) {
  return account::finish(store, server, std::move(pending), session);
}
std::expected<void, SyncError> finish_with(Store &store, std::string_view server, account::PendingLogin pending,
                                           const api::Session &session) {
  return account::finish_login(store, server, std::move(pending), session);
}

QString mailbox_path(const std::string &session) { return "/v1/pair/" + QString::fromStdString(session); }

}  // namespace

QByteArray access_token(const Store &store) {
  auto row = store::vault(store);
  if (!row || !*row) return {};
  return QByteArray::fromStdString(std::string(sync_support::text((*row)->access_token)));
}

Result<QByteArray> AccountClient::call(const QByteArray &method, const QString &path, const QByteArray &body,
                                       const QByteArray &token) {
  const qsizetype query = path.indexOf(QLatin1Char('?'));
  auto answer = http_exchange(_server, method, path.left(query), query < 0 ? QString() : path.mid(query + 1), body,
                              token, answer_wait);
  if (!answer) return std::unexpected(Failure{0, "no response", {}});
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected(Failure{answer->status, code_of(answer->body), {}});
  }
  return std::move(answer->body);
}

template <class M, class Pending>
Result<void> AccountClient::sign_in_with(Store &store, const QString &path, const M &request, Pending pending) {
  auto session = read<api::Session>(post(*this, path, request));
  if (!session) return std::unexpected(session.error());
  return done(finish_with(store, _server.toString().toStdString(), std::move(pending), *session));
}

Result<api::PreloginResponse> AccountClient::prelogin(const std::string &email) {
  const QByteArray body =
      QJsonDocument(QJsonObject{{"email", QString::fromStdString(email)}}).toJson(QJsonDocument::Compact);
  return read<api::PreloginResponse>(call("POST", QStringLiteral("/v1/auth/prelogin"), body));
}

Result<bool> AccountClient::code_required(const std::string &email) {
  const QByteArray body =
      QJsonDocument(QJsonObject{{"email", QString::fromStdString(email)}}).toJson(QJsonDocument::Compact);
  auto answer = call("POST", QStringLiteral("/v1/auth/otp"), body);
  if (!answer) return std::unexpected(answer.error());
  const QJsonDocument document = QJsonDocument::fromJson(*answer);
  return !(document.isObject() && document.object().value("required") == QJsonValue(false));
}

Result<crypto::SecretBuffer> AccountClient::sign_up(Store &store, const std::string &email, std::string passphrase,
                                                    const std::string &otp, std::string_view device_name) {
  auto prepared =
      account::prepare_register(email, typed(std::move(passphrase)), otp, device_name, api::Platform::Macos);
  if (!prepared) return core_failure(prepared.error());
  auto finished =
      sign_in_with(store, QStringLiteral("/v1/auth/register"), prepared->request, std::move(prepared->pending));
  if (!finished) return std::unexpected(finished.error());
  return std::move(prepared->recovery_text);
}

Result<void> AccountClient::sign_in(Store &store, const std::string &email, std::string passphrase,
                                    std::string_view device_name) {
  auto reply = prelogin(email);
  if (!reply) return std::unexpected(reply.error());
  auto prepared =
      account::prepare_login(email, typed(std::move(passphrase)), *reply, device_name, api::Platform::Macos);
  if (!prepared) return core_failure(prepared.error());
  return sign_in_with(store, QStringLiteral("/v1/auth/login"), prepared->request, std::move(prepared->pending));
}

Result<void> AccountClient::refresh(Store &store) {
  auto tokens =
      read<api::Tokens>(post(*this, QStringLiteral("/v1/auth/refresh"), account::refresh_request(store, now_ms())));
  if (!tokens) return std::unexpected(tokens.error());
  auto stored = store::update_tokens(store, tokens->access_token, tokens->refresh_token);
  if (!stored) return core_failure(SyncError::from_store(stored.error()));
  return {};
}

Result<void> AccountClient::recover(Store &store, const std::string &email, std::string_view recovery_text,
                                    std::string new_passphrase, std::string_view device_name) {
  auto start = account::prepare_recover_start(email, recovery_text);
  if (!start) return core_failure(start.error());
  auto wrapped = read<api::WrappedKeys>(post(*this, QStringLiteral("/v1/auth/recover/start"), start->request));
  if (!wrapped) return std::unexpected(wrapped.error());
  auto prepared = account::prepare_recover(std::move(start->pending), recovery_text, *wrapped,
                                           typed(std::move(new_passphrase)), device_name, api::Platform::Macos);
  if (!prepared) return core_failure(prepared.error());
  return sign_in_with(store, QStringLiteral("/v1/auth/recover"), prepared->request, std::move(prepared->pending));
}

Result<void> AccountClient::change_passphrase(Store &store, std::string current, std::string next) {
  auto self = with_prelogin(*this, store);
  if (!self) return std::unexpected(self.error());
  return done(
      post(*this, QStringLiteral("/v1/auth/passphrase"),
           account::prepare_change_passphrase(store, typed(std::move(current)), self->reply, typed(std::move(next))),
           self->account.token));
}

Result<void> AccountClient::confirm_passphrase(Store &store, std::string passphrase) {
  auto self = with_prelogin(*this, store);
  if (!self) return std::unexpected(self.error());
  return done(post(*this, QStringLiteral("/v1/auth/passphrase/confirm"),
                   carrying<api::ConfirmPassphraseRequest>(
                       account::prepare_confirm_passphrase(typed(std::move(passphrase)), self->reply)),
                   self->account.token));
}

Result<void> AccountClient::reset_start(Store &store) {
  auto self = signed_in(store);
  if (!self) return std::unexpected(self.error());
  return done(post(*this, QStringLiteral("/v1/auth/passphrase/reset/start"),
                   account::prepare_reset_start(store, now_ms()), self->token));
}

Result<void> AccountClient::reset_passphrase(Store &store, std::string_view otp, std::string next) {
  auto self = signed_in(store);
  if (!self) return std::unexpected(self.error());
  return done(post(*this, QStringLiteral("/v1/auth/passphrase/reset"),
                   account::prepare_reset_passphrase(store, otp, typed(std::move(next)), now_ms()), self->token));
}

Result<void> AccountClient::cancel_vault_reset(Store &store) {
  auto self = signed_in(store);
  if (!self) return std::unexpected(self.error());
  return done(post(*this, QStringLiteral("/v1/account/reset/cancel"),
                   account::prepare_cancel_vault_reset(store, now_ms()), self->token));
}

Result<void> AccountClient::delete_account(Store &store, std::string passphrase) {
  auto self = with_prelogin(*this, store);
  if (!self) return std::unexpected(self.error());
  return done(post(
      *this, QStringLiteral("/v1/account/delete"),
      carrying<api::DeleteAccountRequest>(account::prepare_delete_account(typed(std::move(passphrase)), self->reply)),
      self->account.token));
}

Result<std::vector<account::DeviceEntry>> AccountClient::devices(Store &store) {
  auto self = signed_in(store);
  if (!self) return std::unexpected(self.error());
  auto list = read<api::DeviceList>(call("GET", QStringLiteral("/v1/devices"), {}, self->token));
  if (!list) return std::unexpected(list.error());
  auto entries = account::device_entries(store, *list);
  if (!entries) return core_failure(entries.error());
  return std::move(*entries);
}

Result<void> AccountClient::revoke(Store &store, const RecordId &device, std::string passphrase,
                                   std::string_view recovery_text) {
  auto self = with_prelogin(*this, store);
  if (!self) return std::unexpected(self.error());
  auto wrapped = wrapped_keys(*this, self->account.token);
  if (!wrapped) return std::unexpected(wrapped.error());
  auto request = rotation::prepare_revoke(store, typed(std::move(passphrase)), recovery_text, self->reply, *wrapped);
  if (!request) return core_failure(request.error());
  auto sent = post(*this, QStringLiteral("/v1/devices/%1/revoke").arg(QString::fromStdString(device.fmt())), *request,
                   self->account.token);
  if (!sent) {
    if (auto cancelled = rotation::cancel_revoke(store); !cancelled) return core_failure(cancelled.error());
    return std::unexpected(sent.error());
  }
  return done(rotation::finish_revoke(store));
}

Result<void> AccountClient::rekey(Store &store, std::string passphrase) {
  auto self = with_prelogin(*this, store);
  if (!self) return std::unexpected(self.error());
  auto wrapped = wrapped_keys(*this, self->account.token);
  if (!wrapped) return std::unexpected(wrapped.error());
  return done(rotation::rekey_with_passphrase(store, typed(std::move(passphrase)), self->reply, *wrapped));
}

// ---- Pairing --------------------------------------------------------------------------------

Result<void> AccountClient::post_to_mailbox(const std::string &session, std::span<const std::uint8_t> payload) {
  return done(post(*this, mailbox_path(session), api::PairMessage{Blob(payload)}));
}

Result<api::MailboxPage> AccountClient::mailbox(const std::string &session, std::optional<std::int64_t> after) {
  const QString query = after ? QStringLiteral("?after=%1").arg(*after) : QString();
  return read<api::MailboxPage>(call("GET", mailbox_path(session) + query, {}));
}

Result<void> AccountClient::approve_pairing(Store &store, const ExistingSide &side, std::string passphrase) {
  auto self = with_prelogin(*this, store);
  if (!self) return std::unexpected(self.error());
  auto approval = side.approve(store, typed(std::move(passphrase)), self->reply);
  if (!approval) return core_failure(approval.error());
  auto accepted = post(*this, QStringLiteral("/v1/devices/approve"), approval->request, self->account.token);
  if (!accepted) return std::unexpected(accepted.error());
  return post_to_mailbox(side.pair_qr().session, approval->key_message);
}

Result<void> AccountClient::poll_pairing(NewDevicePairing &pairing, std::int64_t now_ms) {
  if (!pairing.side) return core_failure(SyncError::of(SyncError::Kind::NotSignedIn));
  const std::string session = pairing.side->pair_qr().session;
  auto page = mailbox(session, pairing.after);
  if (!page) return std::unexpected(page.error());
  for (const api::MailboxMessage &message : *page) {
    NewDeviceSide side = std::move(*pairing.side);
    pairing.side.reset();
    auto step = NewDeviceSide::receive(std::move(side), message.payload.span(), now_ms);
    if (!step) return core_failure(step.error());
    pairing.after = message.seq;
    if (auto *waiting = std::get_if<PairStep::Waiting>(&step->step)) {
      pairing.side.emplace(std::move(waiting->side));
      pairing.code = std::move(waiting->code);
      continue;
    }
    pairing.done.emplace(std::move(std::get<PairStep::Done>(step->step)));
    break;  // what follows the key message is not read
  }
  return {};
}

Result<void> AccountClient::finish_pairing(Store &store, PairingDone done) {
  const api::DeviceLoginRequest login{
      .public_key = done.public_key, .timestamp_ms = done.timestamp_ms, .signature = done.signature};
  return sign_in_with(
      store, QStringLiteral("/v1/auth/device"), login,
      account::PendingAccount{std::move(done.email), std::move(done.master_key), std::move(done.device)});
}

}  // namespace gornbrim::testing
