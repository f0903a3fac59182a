#include "tests/support/test_server.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaObject>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <expected>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "core/sync/keys/labels.h"

namespace brimgorn::testing {
namespace {

using Request = TestServer::Request;
using Fault = TestServer::Fault;

struct Reply {
  int status = 200;
  QByteArray body;
};

QByteArray compact(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }
Reply ok(const QJsonObject &object = {}) { return {200, compact(object)}; }
Reply refused(int status, const char *code) { return {status, compact({{"code", QString::fromLatin1(code)}})}; }
Reply badRequest() { return refused(400, "bad_request"); }

// The one record id the sealed keyring is stored under.
const QUuid keyringRecordId = QUuid::fromString(QLatin1String("6b657972-696e-4000-8000-6b657972696e"));

QString base64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }
QString uuidText(const QUuid &id) { return id.toString(QUuid::WithoutBraces); }
QByteArray randomToken() {
  QByteArray bytes(24, Qt::Uninitialized);
  QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
  return bytes.toHex();
}
QString randomCode() {
  return QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(1000000), 6, 10, QLatin1Char('0'));
}

// A request body's members; each reader answers none for a missing or mistyped member.
class Body {
 public:
  explicit Body(QJsonObject object) : _object(std::move(object)) {}
  static std::optional<Body> parse(const QByteArray &text) {
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return Body(document.object());
  }

  std::optional<QString> text(const char *key) const {
    QJsonValue value = _object.value(QLatin1String(key));
    if (!value.isString()) return std::nullopt;
    return value.toString();
  }
  // Padded standard base64 only, of `size` bytes when given.
  std::optional<QByteArray> bytes(const char *key, qsizetype size = -1) const {
    QJsonValue value = _object.value(QLatin1String(key));
    if (!value.isString()) return std::nullopt;
    const QByteArray text = value.toString().toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.toBase64() != text) return std::nullopt;
    if (size >= 0 && decoded.decoded.size() != size) return std::nullopt;
    return decoded.decoded;
  }
  std::optional<std::int64_t> integer(const char *key) const {
    QJsonValue value = _object.value(QLatin1String(key));
    if (!value.isDouble()) return std::nullopt;
    const qint64 low = value.toInteger(std::numeric_limits<qint64>::min());
    if (low != value.toInteger(std::numeric_limits<qint64>::max())) return std::nullopt;
    return low;
  }
  std::optional<QUuid> uuid(const char *key) const {
    auto value = text(key);
    if (!value) return std::nullopt;
    QUuid id = QUuid::fromString(*value);
    if (id.isNull()) return std::nullopt;
    return id;
  }
  std::optional<Body> object(const char *key) const {
    QJsonValue value = _object.value(QLatin1String(key));
    if (!value.isObject()) return std::nullopt;
    return Body(value.toObject());
  }
  QJsonValue value(const char *key) const { return _object.value(QLatin1String(key)); }

 private:
  QJsonObject _object;
};

std::optional<TestServer::Kdf> readKdf(const std::optional<Body> &body) {
  if (!body) return std::nullopt;
  auto m = body->integer("m_kib"), t = body->integer("t"), p = body->integer("p");
  if (!m || !t || !p) return std::nullopt;
  return TestServer::Kdf{*m, *t, *p};
}

// The "device" member of register, login and recover requests.
struct NewDevice {
  QByteArray publicKey;
  QByteArray name;
  QString platform;
};
std::optional<NewDevice> readDevice(const std::optional<Body> &body) {
  if (!body) return std::nullopt;
  auto key = body->bytes("public_key", 32);
  auto name = body->bytes("name");
  auto platform = body->text("platform");
  if (!key || !name || !platform) return std::nullopt;
  return NewDevice{*key, *name, *platform};
}

// The byte layouts of signed requests, written here apart from the core's builders: the label,
// then the fields, integers big-endian, byte strings of the reset after their u64 length.
QByteArray labelBytes(std::string_view label) { return QByteArray(label.data(), static_cast<qsizetype>(label.size())); }
QByteArray bigEndian(quint64 value, int width) {
  QByteArray out(width, '\0');
  for (int i = 0; i < width; ++i) out[width - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}
QByteArray withLength(const QByteArray &bytes) { return bigEndian(static_cast<quint64>(bytes.size()), 8) + bytes; }

// Whether `signature` signs `message` under `publicKey`, its time within the window.
bool signatureHolds(const QByteArray &publicKey, const QByteArray &message, const Body &body) {
  auto time = body.integer("timestamp_ms");
  auto signature = body.bytes("signature", 64);
  if (!time || !signature || publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
  const std::int64_t window = std::chrono::milliseconds(TestServer::signatureWindow).count();
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  if (*time < now - window || *time > now + window) return false;
  if (sodium_init() < 0) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature->constData()),
                                     reinterpret_cast<const unsigned char *>(message.constData()),
                                     static_cast<unsigned long long>(message.size()),
                                     reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}
// A signed request: the time and a 64-byte signature.
bool signedShape(const Body &body) { return body.integer("timestamp_ms") && body.bytes("signature", 64); }
// The label, the device id and the time: the message of reset start and vault-reset cancel.
QByteArray deviceMessage(std::string_view label, const QUuid &device, const Body &body) {
  return labelBytes(label) + device.toRfc4122() + bigEndian(static_cast<quint64>(*body.integer("timestamp_ms")), 8);
}

QByteArray methodName(QHttpServerRequest::Method method) {
  switch (method) {
    case QHttpServerRequest::Method::Get:
      return "GET";
    case QHttpServerRequest::Method::Put:
      return "PUT";
    case QHttpServerRequest::Method::Delete:
      return "DELETE";
    case QHttpServerRequest::Method::Post:
      return "POST";
    case QHttpServerRequest::Method::Head:
      return "HEAD";
    case QHttpServerRequest::Method::Options:
      return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
      return "PATCH";
    default:
      return "OTHER";
  }
}

QByteArray reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    case 507:
      return "Insufficient Storage";
    default:
      return "Status";
  }
}

struct DeviceState {
  TestServer::Device device;
  bool expired = false;
};

struct AccountState {
  QString email;
  QUuid vault;
  TestServer::AccountKeys keys;
  std::vector<DeviceState> devices;
  quint16 nextIndex = 1;
  std::optional<std::int64_t> deleteAt;
};

// A new device an account's device approved: it may sign in once with its key until `until`.
struct Approval {
  QString email;
  QUuid vault;
  QByteArray name;
  QString platform;
  std::int64_t until = 0;
};

struct VaultState {
  std::map<QUuid, TestServer::StoredRecord> records;
  quint64 seq = 0;
  std::set<QByteArray> retired;
  std::int64_t bytes = 0;
  int live = 0;
};

// A live frame to send: the vault and its newest seq.
using Frames = std::vector<std::pair<QUuid, quint64>>;

class Engine;

}  // namespace

struct detail::TestServerState {
  using Kdf = TestServer::Kdf;
  using AccountKeys = TestServer::AccountKeys;
  using StoredRecord = TestServer::StoredRecord;

  mutable std::mutex mutex;  // guards everything below up to `engine`
  std::map<QString, AccountState> accounts;
  std::map<QUuid, VaultState> vaults;
  QList<Request> requests;
  std::map<QString, QString> codes;                      // by e-mail address
  std::set<QByteArray> erasedTokens;                     // of devices whose vault a reset erased
  std::set<QByteArray> revokedTokens;                    // of revoked devices
  std::vector<std::pair<QUuid, QString>> shut;           // devices whose live sockets close, with the reason
  std::map<QString, std::deque<Fault>> faults;           // by path
  std::map<QByteArray, Approval> approvals;              // by the new device's public key
  std::map<QString, std::vector<QByteArray>> mailboxes;  // by session; a message's seq is its place from 1
  std::int64_t approvalLifetimeMs = std::int64_t{10} * 60 * 1000;
  bool codeRequired = true;
  std::int64_t resetDelayMs = std::int64_t{7} * 24 * 3600 * 1000;
  std::int64_t quota = std::numeric_limits<std::int64_t>::max();
  int pageSize = 100;
  bool resync = false;
  std::function<void()> onStopped;
  std::function<void(const QString &, const QString &)> onCode;

  // With the mutex held: the code "e-mailed" to the address, kept and announced.
  void sendCode(const QString &email) {
    codes[email] = randomCode();
    if (onCode) onCode(email, codes[email]);
  }

  // The server's thread and what lives on it.
  QThread thread;
  QObject *anchor = nullptr;
  Engine *engine = nullptr;
  QTimer *capTimer = nullptr;
  QUrl url;
  std::atomic<bool> stopped{false};

  void stopOnThread();
  void notify(const Frames &frames);

  // With the mutex held.
  void settleResets();
  DeviceState &addDevice(AccountState &account, QByteArray publicKey, QByteArray name, QString platform);
  std::expected<std::pair<AccountState *, DeviceState *>, Reply> authorize(const Request &request,
                                                                           bool confirming = false);
  QJsonObject session(const AccountState &account, const DeviceState &device) const;
  void lockOutOthers(AccountState &account, const DeviceState *keep);
  void shutAll(const AccountState &account, const QString &reason);
  Reply route(const Request &request, Frames &frames);
  Reply push(const Request &request, Frames &frames);
  Reply pull(const Request &request);
  Reply accountCall(const Request &request);
  Reply deviceCall(const Request &request, Frames &frames);
  Reply mailbox(const Request &request);
  Reply deviceLogin(const Body &body);
};

namespace {

QJsonObject storedJson(const TestServer::StoredRecord &record) {
  QJsonObject object{{"record_id", uuidText(record.recordId)},
                     {"key_id", base64(record.keyId)},
                     {"version", static_cast<qint64>(record.version)},
                     {"seq", static_cast<qint64>(record.seq)},
                     {"blob", base64(record.blob)}};
  // A record without a list goes without the key; the client reads absent and null alike.
  if (record.listId) object.insert("list_id", uuidText(*record.listId));
  return object;
}

// Writes the answer; `sent` below 0 sends the whole body, else only its first `sent` bytes.
// Unframed, the head gives no length: the body ends where the connection closes.
void sendReply(QTcpSocket *socket, int status, const QByteArray &body, qsizetype sent, bool framed = true) {
  QByteArray head =
      "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\nContent-Type: application/json\r\n" +
      (framed ? "Content-Length: " + QByteArray::number(body.size()) : QByteArray("Connection: close")) + "\r\n\r\n";
  socket->write(head);
  socket->write(sent < 0 ? body : body.left(sent));
}

// The HTTP and WebSocket server, on the server's thread.
class Engine final : public QAbstractHttpServer {
 public:
  explicit Engine(detail::TestServerState &impl) : _impl(impl) {
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &Engine::acceptSockets);
  }
  ~Engine() override {
    std::lock_guard lock(_impl.mutex);
    for (auto &live : _live) {
      live.socket->disconnect(this);
      live.socket->abort();
      auto found = _impl.vaults.find(live.vault);
      if (!live.vault.isNull() && found != _impl.vaults.end()) --found->second.live;
    }
  }

  void notify(const Frames &frames) {
    for (const auto &[vault, seq] : frames) {
      const QString frame = QString::fromUtf8(compact({{"seq", static_cast<qint64>(seq)}}));
      for (auto &live : _live) {
        if (live.vault == vault && live.socket->state() == QAbstractSocket::ConnectedState) {
          live.socket->sendTextMessage(frame);
        }
      }
    }
  }

 protected:
  bool handleRequest(const QHttpServerRequest &incoming, QTcpSocket *socket) override {
    // Qt 6.4 hands a WebSocket upgrade to acceptSockets and then here as well; it is answered there.
    if (incoming.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) return true;
    Request request;
    request.method = methodName(incoming.method());
    request.path = incoming.url().path();
    request.encodedPath = incoming.url().path(QUrl::FullyEncoded);
    request.query = incoming.url().query(QUrl::FullyEncoded);
    request.headers = incoming.headers();
    request.body = incoming.body();
    QPointer<QTcpSocket> connection(socket);
    std::optional<Fault> fault;
    {
      std::lock_guard lock(_impl.mutex);
      _impl.requests.append(request);
      if (request.header("x-gornbrim-client") != "2") {
        sendReply(socket, 400, compact({{"code", "client_version"}}), -1);
        return true;
      }
      auto found = _impl.faults.find(request.path);
      if (found != _impl.faults.end() && !found->second.empty()) {
        fault = found->second.front();
        if (--found->second.front().times <= 0) found->second.pop_front();
      }
    }
    if (fault && fault->kind == Fault::Kind::Delay) {
      QTimer::singleShot(fault->delay, this, [this, connection, request] { answer(connection, request, {}); });
      return true;
    }
    answer(connection, request, fault);
    return true;
  }

  void missingHandler(const QHttpServerRequest &, QTcpSocket *socket) override {
    sendReply(socket, 404, compact({{"code", "not_found"}}), -1);
  }

 private:
  struct Live {
    std::unique_ptr<QWebSocket> socket;
    QUuid vault;  // null once it no longer counts: refused, or its device shut out
    QUuid device;
  };

  // Closes the live sockets of devices revoked, deleted or erased since the last call.
  void closeShut() {
    std::vector<std::pair<QUuid, QString>> shut;
    {
      std::lock_guard lock(_impl.mutex);
      shut.swap(_impl.shut);
      for (auto &live : _live) {
        const bool gone = std::ranges::any_of(shut, [&](const auto &s) { return s.first == live.device; });
        if (!gone || live.vault.isNull()) continue;
        auto found = _impl.vaults.find(live.vault);
        if (found != _impl.vaults.end()) --found->second.live;
        live.vault = QUuid();
      }
    }
    for (const auto &[device, reason] : shut) {
      for (auto &live : _live) {
        if (live.device == device) live.socket->close(QWebSocketProtocol::CloseCodePolicyViolated, reason);
      }
    }
  }

  // Closed from the event loop, not from inside the server's own read handler.
  static void drop(QPointer<QTcpSocket> socket) {
    QMetaObject::invokeMethod(
        socket,
        [socket] {
          if (socket) socket->abort();
        },
        Qt::QueuedConnection);
  }

  void answer(QPointer<QTcpSocket> socket, const Request &request, const std::optional<Fault> &fault) {
    if (!socket) return;
    if (fault && fault->kind == Fault::Kind::DropBeforeApply) return drop(socket);
    if (fault && fault->kind == Fault::Kind::Status) return sendReply(socket, fault->status, fault->body, -1);
    Frames frames;
    Reply reply;
    {
      std::lock_guard lock(_impl.mutex);
      reply = _impl.route(request, frames);
    }
    closeShut();
    notify(frames);
    if (!fault) return sendReply(socket, reply.status, reply.body, -1);
    switch (fault->kind) {
      case Fault::Kind::DropAfterApply:
        return drop(socket);
      case Fault::Kind::CutBody:
      case Fault::Kind::CutUnframed:
        sendReply(socket, reply.status, reply.body, reply.body.size() / 2, fault->kind == Fault::Kind::CutBody);
        QMetaObject::invokeMethod(
            socket,
            [socket] {
              if (socket) socket->disconnectFromHost();
            },
            Qt::QueuedConnection);
        return;
      case Fault::Kind::Rewrite:
        return sendReply(socket, reply.status, fault->rewrite(reply.body), -1);
      default:
        return sendReply(socket, reply.status, reply.body, -1);
    }
  }

  void acceptSockets() {
    while (hasPendingWebSocketConnections()) {
      std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
      if (!socket) continue;
      Request request;
      request.method = "GET";
      request.path = socket->requestUrl().path();
      request.encodedPath = socket->requestUrl().path(QUrl::FullyEncoded);
      request.query = socket->requestUrl().query(QUrl::FullyEncoded);
      const QNetworkRequest handshake = socket->request();
      for (const QByteArray &name : handshake.rawHeaderList())
        request.headers.append({name, handshake.rawHeader(name)});

      QUuid vault, device;
      QString refusal;
      {
        std::lock_guard lock(_impl.mutex);
        _impl.requests.append(request);
        _impl.settleResets();
        if (request.path != QLatin1String("/v1/sync/ws")) {
          refusal = "not_found";
        } else if (request.header("x-gornbrim-client") != "2") {
          refusal = "client_version";
        } else if (auto caller = _impl.authorize(request)) {
          vault = caller->first->vault;
          device = caller->second->device.id;
          ++_impl.vaults[vault].live;
        } else {
          refusal = QJsonDocument::fromJson(caller.error().body).object().value("code").toString();
        }
      }
      QWebSocket *raw = socket.get();
      if (!refusal.isEmpty()) {
        raw->close(QWebSocketProtocol::CloseCodePolicyViolated, refusal);
      }
      connect(raw, &QWebSocket::disconnected, this, [this, raw] {
        for (auto it = _live.begin(); it != _live.end(); ++it) {
          if (it->socket.get() != raw) continue;
          if (!it->vault.isNull()) {
            std::lock_guard lock(_impl.mutex);
            auto found = _impl.vaults.find(it->vault);
            if (found != _impl.vaults.end()) --found->second.live;
          }
          it->socket.release()->deleteLater();
          _live.erase(it);
          return;
        }
      });
      _live.push_back(Live{std::move(socket), vault, device});
    }
    closeShut();  // a vault reset that came due just now
  }

  detail::TestServerState &_impl;
  std::vector<Live> _live;
};

}  // namespace

// ---- State, with the mutex held -----------------------------------------------------------

void detail::TestServerState::settleResets() {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  for (auto it = accounts.begin(); it != accounts.end();) {
    if (!it->second.deleteAt || *it->second.deleteAt > now) {
      ++it;
      continue;
    }
    for (const DeviceState &d : it->second.devices) {
      erasedTokens.insert(d.device.accessToken);
      erasedTokens.insert(d.device.refreshToken);
    }
    shutAll(it->second, QStringLiteral("vault_reset"));
    vaults.erase(it->second.vault);
    it = accounts.erase(it);
  }
}

DeviceState &detail::TestServerState::addDevice(AccountState &account, QByteArray publicKey, QByteArray name,
                                                QString platform) {
  DeviceState state;
  state.device.id = QUuid::createUuid();
  state.device.index = account.nextIndex++;
  state.device.publicKey = std::move(publicKey);
  state.device.name = std::move(name);
  state.device.platform = std::move(platform);
  state.device.accessToken = randomToken();
  state.device.refreshToken = randomToken();
  account.devices.push_back(std::move(state));
  return account.devices.back();
}

std::expected<std::pair<AccountState *, DeviceState *>, Reply> detail::TestServerState::authorize(
    const Request &request, bool confirming) {
  const QByteArray header = request.header("authorization");
  if (!header.startsWith("Bearer ")) return std::unexpected(refused(401, "unauthorized"));
  const QByteArray token = header.mid(7);
  if (erasedTokens.contains(token)) return std::unexpected(refused(401, "vault_reset"));
  if (revokedTokens.contains(token)) return std::unexpected(refused(401, "device_revoked"));
  for (auto &[email, account] : accounts) {
    for (DeviceState &d : account.devices) {
      if (d.device.accessToken != token) continue;
      if (d.expired) return std::unexpected(refused(401, "unauthorized"));
      if (!d.device.lockedOut.isEmpty() && !confirming) {
        return std::unexpected(Reply{401, compact({{"code", QString::fromLatin1(d.device.lockedOut)}})});
      }
      return std::pair{&account, &d};
    }
  }
  return std::unexpected(refused(401, "unauthorized"));
}

QJsonObject detail::TestServerState::session(const AccountState &account, const DeviceState &device) const {
  return {{"vault_id", uuidText(account.vault)},
          {"device_id", uuidText(device.device.id)},
          {"device_index", device.device.index},
          {"access_token", QString::fromLatin1(device.device.accessToken)},
          {"refresh_token", QString::fromLatin1(device.device.refreshToken)},
          {"wrapped_keys", QJsonObject{{"mk_pw", base64(account.keys.mkPw)}, {"mk_rk", base64(account.keys.mkRk)}}}};
}

void detail::TestServerState::lockOutOthers(AccountState &account, const DeviceState *keep) {
  for (DeviceState &d : account.devices) {
    if (&d != keep) d.device.lockedOut = "passphrase_changed";
  }
}

void detail::TestServerState::shutAll(const AccountState &account, const QString &reason) {
  for (const DeviceState &d : account.devices) shut.emplace_back(d.device.id, reason);
}

Reply detail::TestServerState::route(const Request &request, Frames &frames) {
  settleResets();
  if (request.path == QLatin1String("/v1/sync/push")) {
    return request.method == "POST" ? push(request, frames) : refused(405, "method");
  }
  if (request.path == QLatin1String("/v1/sync/pull")) {
    return request.method == "GET" ? pull(request) : refused(405, "method");
  }
  if (request.path == QLatin1String("/v1/devices") || request.path.startsWith(QLatin1String("/v1/devices/"))) {
    return deviceCall(request, frames);
  }
  if (request.path.startsWith(QLatin1String("/v1/pair/"))) return mailbox(request);
  return accountCall(request);
}

// "/v1/pair/" + session: anyone who knows the session posts and reads, signed in or not.
Reply detail::TestServerState::mailbox(const Request &request) {
  const QString session = request.path.mid(QStringLiteral("/v1/pair/").size());
  const bool wellFormed =
      session.size() == 64 && std::ranges::all_of(session, [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
      });
  if (!wellFormed) return refused(404, "not_found");
  if (request.method == "POST") {
    auto body = Body::parse(request.body);
    auto payload = body ? body->bytes("payload") : std::nullopt;
    if (!payload) return badRequest();
    mailboxes[session].push_back(*payload);
    return ok();
  }
  if (request.method != "GET") return refused(405, "method");
  qint64 after = 0;
  if (!request.query.isEmpty()) {
    const QUrlQuery query(request.query);
    bool valid = false;
    after = query.queryItemValue(QStringLiteral("after")).toLongLong(&valid);
    if (!valid) return badRequest();
  }
  QJsonArray page;
  auto found = mailboxes.find(session);
  const std::size_t count = found == mailboxes.end() ? 0 : found->second.size();
  for (std::size_t i = 0; i < count; ++i) {
    const auto seq = static_cast<qint64>(i + 1);
    if (seq > after) page.append(QJsonArray{seq, base64(found->second[i])});
  }
  return {200, QJsonDocument(page).toJson(QJsonDocument::Compact)};
}

// A new device's first sign-in: signed with its own key, whose approval it uses up.
Reply detail::TestServerState::deviceLogin(const Body &body) {
  auto key = body.bytes("public_key", 32);
  if (!key || !signedShape(body)) return badRequest();
  const QByteArray message = labelBytes(gornbrim::sync::labels::device_login) + *key +
                             bigEndian(static_cast<quint64>(*body.integer("timestamp_ms")), 8);
  if (!signatureHolds(*key, message, body)) return refused(401, "bad_signature");
  auto approval = approvals.find(*key);
  if (approval == approvals.end()) return refused(403, "not_approved");
  const Approval approved = approval->second;
  approvals.erase(approval);
  auto account = accounts.find(approved.email);
  if (approved.until <= QDateTime::currentMSecsSinceEpoch() || account == accounts.end() ||
      account->second.vault != approved.vault) {
    return refused(403, "not_approved");
  }
  DeviceState &d = addDevice(account->second, *key, approved.name, approved.platform);
  return ok(session(account->second, d));
}

Reply detail::TestServerState::accountCall(const Request &request) {
  const QString &path = request.path;
  const bool post = request.method == "POST";
  auto is = [&](const char *p) { return path == QLatin1String(p); };

  if (request.method == "GET" && is("/v1/keys/wrapped")) {
    auto caller = authorize(request);
    if (!caller) return caller.error();
    const auto &keys = caller->first->keys;
    return ok({{"mk_pw", base64(keys.mkPw)}, {"mk_rk", base64(keys.mkRk)}});
  }
  if (request.method == "GET" && is("/v1/account/reset")) {
    auto caller = authorize(request);
    if (!caller) return caller.error();
    const auto &at = caller->first->deleteAt;
    return ok({{"delete_at_ms", at ? QJsonValue(static_cast<qint64>(*at)) : QJsonValue()}});
  }
  if (!post) return refused(404, "not_found");

  auto body = Body::parse(request.body);
  if (!body) return badRequest();
  auto byEmail = [&](const std::optional<QString> &email) -> AccountState * {
    if (!email) return nullptr;
    auto found = accounts.find(*email);
    return found == accounts.end() ? nullptr : &found->second;
  };

  if (is("/v1/auth/prelogin")) {
    AccountState *account = byEmail(body->text("email"));
    if (!account) return refused(404, "unknown_account");
    const Kdf &kdf = account->keys.kdf;
    return ok({{"salt", base64(account->keys.salt)},
               {"kdf", QJsonObject{{"m_kib", static_cast<qint64>(kdf.mKib)},
                                   {"t", static_cast<qint64>(kdf.t)},
                                   {"p", static_cast<qint64>(kdf.p)}}}});
  }
  if (is("/v1/auth/otp") || is("/v1/auth/vault-reset/otp")) {
    auto email = body->text("email");
    if (!email) return badRequest();
    if (is("/v1/auth/otp") && !codeRequired) return ok({{"required", false}});
    sendCode(*email);
    return is("/v1/auth/otp") ? ok({{"required", true}}) : ok();
  }
  if (is("/v1/auth/register")) {
    auto email = body->text("email");
    auto otp = body->text("otp");
    auto salt = body->bytes("salt", 16);
    auto kdf = readKdf(body->object("kdf"));
    auto authKey = body->bytes("auth_key", 32);
    auto recoveryKey = body->bytes("recovery_auth_key", 32);
    auto wrapped = body->object("wrapped_keys");
    auto mkPw = wrapped ? wrapped->bytes("mk_pw", 73) : std::nullopt;
    auto mkRk = wrapped ? wrapped->bytes("mk_rk", 73) : std::nullopt;
    auto device = readDevice(body->object("device"));
    if (!email || email->isEmpty() || !otp || !salt || !kdf || !authKey || !recoveryKey || !mkPw || !mkRk || !device) {
      return badRequest();
    }
    if (accounts.contains(*email)) return refused(409, "email_taken");
    if (codeRequired && (codes[*email].isEmpty() || codes[*email] != *otp)) return refused(401, "invalid_code");
    codes.erase(*email);
    AccountState &account = accounts[*email];
    account.email = *email;
    account.vault = QUuid::createUuid();
    account.keys = AccountKeys{*salt, *kdf, *authKey, *recoveryKey, *mkPw, *mkRk};
    vaults[account.vault];
    DeviceState &d = addDevice(account, device->publicKey, device->name, device->platform);
    return ok(session(account, d));
  }
  if (is("/v1/auth/login")) {
    AccountState *account = byEmail(body->text("email"));
    auto authKey = body->bytes("auth_key", 32);
    auto device = readDevice(body->object("device"));
    if (!authKey || !device) return badRequest();
    if (!account || account->keys.authKey != *authKey) return refused(401, "invalid_credentials");
    DeviceState &d = addDevice(*account, device->publicKey, device->name, device->platform);
    return ok(session(*account, d));
  }
  if (is("/v1/auth/device")) return deviceLogin(*body);
  if (is("/v1/auth/refresh")) {
    auto deviceId = body->uuid("device_id");
    auto token = body->text("refresh_token");
    if (!deviceId || !token || !signedShape(*body)) return badRequest();
    const QByteArray refresh = token->toUtf8();
    if (erasedTokens.contains(refresh)) return refused(401, "vault_reset");
    if (revokedTokens.contains(refresh)) return refused(401, "device_revoked");
    for (auto &[email, account] : accounts) {
      for (DeviceState &d : account.devices) {
        if (d.device.id != *deviceId || d.device.refreshToken != refresh) continue;
        const QByteArray message = labelBytes(gornbrim::sync::labels::refresh) + d.device.id.toRfc4122() +
                                   bigEndian(static_cast<quint64>(*body->integer("timestamp_ms")), 8) + refresh;
        if (!signatureHolds(d.device.publicKey, message, *body)) return refused(401, "bad_signature");
        if (!d.device.lockedOut.isEmpty())
          return Reply{401, compact({{"code", QString::fromLatin1(d.device.lockedOut)}})};
        d.device.accessToken = randomToken();
        d.device.refreshToken = randomToken();
        d.expired = false;
        return ok({{"access_token", QString::fromLatin1(d.device.accessToken)},
                   {"refresh_token", QString::fromLatin1(d.device.refreshToken)}});
      }
    }
    return refused(401, "invalid_refresh");
  }
  if (is("/v1/auth/recover/start") || is("/v1/auth/recover")) {
    AccountState *account = byEmail(body->text("email"));
    auto recoveryKey = body->bytes("recovery_auth_key", 32);
    if (!recoveryKey) return badRequest();
    if (is("/v1/auth/recover/start")) {
      if (!account || account->keys.recoveryAuthKey != *recoveryKey) return refused(401, "invalid_credentials");
      return ok({{"mk_pw", base64(account->keys.mkPw)}, {"mk_rk", base64(account->keys.mkRk)}});
    }
    auto salt = body->bytes("new_salt", 16);
    auto kdf = readKdf(body->object("new_kdf"));
    auto authKey = body->bytes("new_auth_key", 32);
    auto mkPw = body->bytes("new_wrapped_mk_pw", 73);
    auto device = readDevice(body->object("device"));
    if (!salt || !kdf || !authKey || !mkPw || !device) return badRequest();
    if (!account || account->keys.recoveryAuthKey != *recoveryKey) return refused(401, "invalid_credentials");
    account->keys.salt = *salt;
    account->keys.kdf = *kdf;
    account->keys.authKey = *authKey;
    account->keys.mkPw = *mkPw;
    lockOutOthers(*account, nullptr);
    DeviceState &d = addDevice(*account, device->publicKey, device->name, device->platform);
    return ok(session(*account, d));
  }
  if (is("/v1/auth/vault-reset")) {
    AccountState *account = byEmail(body->text("email"));
    auto otp = body->text("otp");
    if (!otp) return badRequest();
    if (!account || codes[account->email].isEmpty() || codes[account->email] != *otp) {
      return refused(401, "invalid_code");
    }
    codes.erase(account->email);
    account->deleteAt = QDateTime::currentMSecsSinceEpoch() + resetDelayMs;
    return ok();
  }

  // Signed-in calls from here on.
  static const std::set<QString> bearerPaths{
      "/v1/auth/passphrase",       "/v1/auth/passphrase/confirm", "/v1/auth/passphrase/reset/start",
      "/v1/auth/passphrase/reset", "/v1/account/reset/cancel",    "/v1/account/delete"};
  if (!bearerPaths.contains(path)) return refused(404, "not_found");
  const bool confirming = is("/v1/auth/passphrase/confirm");
  auto caller = authorize(request, confirming);
  if (!caller) return caller.error();
  AccountState &account = *caller->first;
  DeviceState &device = *caller->second;

  if (is("/v1/auth/passphrase") || is("/v1/auth/passphrase/reset")) {
    const bool reset = is("/v1/auth/passphrase/reset");
    auto current = body->bytes("current_auth_key", 32);
    auto otp = body->text("otp");
    auto salt = body->bytes("new_salt", 16);
    auto kdf = readKdf(body->object("new_kdf"));
    auto authKey = body->bytes("new_auth_key", 32);
    auto mkPw = body->bytes("new_wrapped_mk_pw", 73);
    if (!salt || !kdf || !authKey || !mkPw) return badRequest();
    if (reset) {
      auto keyId = body->bytes("mk_key_id", 16);
      if (!otp || !keyId || !signedShape(*body)) return badRequest();
      const QByteArray message =
          labelBytes(gornbrim::sync::labels::passphrase_reset) + account.vault.toRfc4122() +
          device.device.id.toRfc4122() + bigEndian(static_cast<quint64>(*body->integer("timestamp_ms")), 8) +
          bigEndian(static_cast<quint64>(kdf->mKib), 4) + bigEndian(static_cast<quint64>(kdf->t), 4) +
          bigEndian(static_cast<quint64>(kdf->p), 4) + withLength(*salt) + withLength(*authKey) + withLength(*mkPw) +
          withLength(*keyId);
      if (!signatureHolds(device.device.publicKey, message, *body)) return refused(401, "bad_signature");
      // The new mk_pw must wrap the current master key, whose id the stored keyring carries: a
      // device that missed a rotation would bring back the retired one.
      const VaultState &vault = vaults[account.vault];
      auto keyring = vault.records.find(keyringRecordId);
      if (keyring != vault.records.end() && keyring->second.keyId != *keyId) return refused(409, "key_retired");
      if (codes[account.email].isEmpty() || codes[account.email] != *otp) return refused(401, "invalid_code");
      codes.erase(account.email);
    } else {
      if (!current) return badRequest();
      if (account.keys.authKey != *current) return refused(401, "invalid_credentials");
    }
    account.keys.salt = *salt;
    account.keys.kdf = *kdf;
    account.keys.authKey = *authKey;
    account.keys.mkPw = *mkPw;
    lockOutOthers(account, &device);
    return ok();
  }
  if (confirming) {
    auto authKey = body->bytes("auth_key", 32);
    if (!authKey) return badRequest();
    if (account.keys.authKey != *authKey) return refused(401, "invalid_credentials");
    device.device.lockedOut.clear();
    return ok();
  }
  if (is("/v1/auth/passphrase/reset/start")) {
    if (!signedShape(*body)) return badRequest();
    const QByteArray message = deviceMessage(gornbrim::sync::labels::reset_start, device.device.id, *body);
    if (!signatureHolds(device.device.publicKey, message, *body)) return refused(401, "bad_signature");
    sendCode(account.email);
    return ok();
  }
  if (is("/v1/account/reset/cancel")) {
    if (!signedShape(*body)) return badRequest();
    const QByteArray message = deviceMessage(gornbrim::sync::labels::vault_reset_cancel, device.device.id, *body);
    if (!signatureHolds(device.device.publicKey, message, *body)) return refused(401, "bad_signature");
    account.deleteAt.reset();
    return ok();
  }
  if (is("/v1/account/delete")) {
    auto authKey = body->bytes("auth_key", 32);
    if (!authKey) return badRequest();
    if (account.keys.authKey != *authKey) return refused(401, "invalid_credentials");
    const QString email = account.email;
    shutAll(account, QStringLiteral("account_deleted"));
    vaults.erase(account.vault);
    accounts.erase(email);
    return ok();
  }
  return refused(404, "not_found");
}

Reply detail::TestServerState::deviceCall(const Request &request, Frames &frames) {
  auto caller = authorize(request);
  if (!caller) return caller.error();
  AccountState &account = *caller->first;
  DeviceState &self = *caller->second;
  const QString &path = request.path;

  if (path == QLatin1String("/v1/devices")) {
    if (request.method != "GET") return refused(405, "method");
    QJsonArray list;
    for (const DeviceState &d : account.devices) {
      list.append(
          QJsonObject{{"device_id", uuidText(d.device.id)},
                      {"device_index", d.device.index},
                      {"public_key", base64(d.device.publicKey)},
                      {"name", base64(d.device.name)},
                      {"platform", d.device.platform},
                      {"last_sync_ms",
                       d.device.lastSyncMs ? QJsonValue(static_cast<qint64>(*d.device.lastSyncMs)) : QJsonValue()}});
    }
    return {200, QJsonDocument(list).toJson(QJsonDocument::Compact)};
  }
  if (path == QLatin1String("/v1/devices/push-token")) {
    if (request.method == "DELETE") {
      self.device.pushProvider.clear();
      self.device.pushToken.clear();
      return ok();
    }
    if (request.method != "PUT") return refused(405, "method");
    auto body = Body::parse(request.body);
    auto provider = body ? body->text("provider") : std::nullopt;
    auto token = body ? body->text("token") : std::nullopt;
    if (!provider || !token || provider->isEmpty() || token->isEmpty()) return badRequest();
    self.device.pushProvider = *provider;
    self.device.pushToken = *token;
    return ok();
  }

  if (path == QLatin1String("/v1/devices/approve")) {
    if (request.method != "POST") return refused(405, "method");
    auto body = Body::parse(request.body);
    auto authKey = body ? body->bytes("auth_key", 32) : std::nullopt;
    auto device = body ? readDevice(body->object("device")) : std::nullopt;
    if (!authKey || !device) return badRequest();
    if (account.keys.authKey != *authKey) return refused(403, "invalid_credentials");
    approvals[device->publicKey] = Approval{account.email, account.vault, device->name, device->platform,
                                            QDateTime::currentMSecsSinceEpoch() + approvalLifetimeMs};
    return ok();
  }

  // "/v1/devices/" + id + "/revoke"
  const QStringList parts = path.split(QLatin1Char('/'));
  if (parts.size() != 5 || parts[4] != QLatin1String("revoke")) return refused(404, "not_found");
  if (request.method != "POST") return refused(405, "method");
  const QUuid target = QUuid::fromString(parts[3]);
  auto body = Body::parse(request.body);
  if (!body) return badRequest();
  auto authKey = body->bytes("auth_key", 32);
  auto wrapped = body->object("wrapped_keys");
  auto mkPw = wrapped ? wrapped->bytes("mk_pw", 73) : std::nullopt;
  auto mkRk = wrapped ? wrapped->bytes("mk_rk", 73) : std::nullopt;
  auto keyring = body->object("keyring");
  auto recordId = keyring ? keyring->uuid("record_id") : std::nullopt;
  auto keyId = keyring ? keyring->bytes("key_id", 16) : std::nullopt;
  auto base = keyring ? keyring->integer("base_version") : std::nullopt;
  auto blob = keyring ? keyring->bytes("blob") : std::nullopt;
  const QJsonValue retiredValue = body->value("retired_key_ids");
  if (!authKey || !mkPw || !mkRk || !recordId || *recordId != keyringRecordId || !keyId || !base || *base < 0 ||
      !blob || !keyring->value("list_id").isNull() || !retiredValue.isArray()) {
    return badRequest();
  }
  std::vector<QByteArray> retired;
  for (const QJsonValue &item : retiredValue.toArray()) {
    auto id = Body(QJsonObject{{"id", item}}).bytes("id", 16);
    if (!id) return badRequest();
    retired.push_back(*id);
  }
  if (account.keys.authKey != *authKey) return refused(403, "invalid_credentials");
  auto revoked = std::find_if(account.devices.begin(), account.devices.end(),
                              [&](const DeviceState &d) { return d.device.id == target; });
  if (target.isNull() || revoked == account.devices.end()) return refused(404, "unknown_device");
  if (&*revoked == &self) return refused(400, "revoking_self");

  // The keyring is stored as a push of it would be: never under a retired key, and only over the
  // version it was made from.
  VaultState &vault = vaults[account.vault];
  if (vault.retired.contains(*keyId) || std::ranges::find(retired, *keyId) != retired.end()) {
    return refused(409, "key_retired");
  }
  auto stored = vault.records.find(*recordId);
  const quint64 current = stored == vault.records.end() ? 0 : stored->second.version;
  if (current != static_cast<quint64>(*base)) return refused(409, "keyring_conflict");
  StoredRecord record{*recordId, std::nullopt, *keyId, current + 1, ++vault.seq, *blob};
  vault.bytes += blob->size() - (stored == vault.records.end() ? 0 : stored->second.blob.size());
  vault.records[*recordId] = record;
  frames.emplace_back(account.vault, vault.seq);

  for (const QByteArray &id : retired) vault.retired.insert(id);
  account.keys.mkPw = *mkPw;
  account.keys.mkRk = *mkRk;
  revokedTokens.insert(revoked->device.accessToken);
  revokedTokens.insert(revoked->device.refreshToken);
  shut.emplace_back(revoked->device.id, QStringLiteral("device_revoked"));
  account.devices.erase(revoked);
  return ok();
}

Reply detail::TestServerState::push(const Request &request, Frames &frames) {
  auto caller = authorize(request);
  if (!caller) return caller.error();
  caller->second->device.lastSyncMs = QDateTime::currentMSecsSinceEpoch();
  auto body = Body::parse(request.body);
  if (!body || !body->value("records").isArray()) return badRequest();
  std::vector<StoredRecord> incoming;
  for (const QJsonValue &item : body->value("records").toArray()) {
    if (!item.isObject()) return badRequest();
    Body record(item.toObject());
    auto id = record.uuid("record_id");
    auto keyId = record.bytes("key_id", 16);
    auto base = record.integer("base_version");
    auto blob = record.bytes("blob");
    const QJsonValue list = record.value("list_id");
    auto listId = record.uuid("list_id");
    if (!id || !keyId || !base || *base < 0 || !blob || !(list.isNull() || listId)) return badRequest();
    incoming.push_back(StoredRecord{*id, listId, *keyId, static_cast<quint64>(*base), 0, *blob});
  }

  VaultState &vault = vaults[caller->first->vault];
  for (const StoredRecord &record : incoming) {
    if (vault.retired.contains(record.keyId)) return refused(409, "key_retired");
  }
  // Decide every outcome first, so a push past the quota changes nothing.
  std::map<QUuid, quint64> versions;
  std::map<QUuid, std::int64_t> sizes;
  std::int64_t bytes = vault.bytes;
  std::vector<bool> accepted;
  for (const StoredRecord &record : incoming) {
    auto stored = vault.records.find(record.recordId);
    if (!versions.contains(record.recordId)) {
      versions[record.recordId] = stored == vault.records.end() ? 0 : stored->second.version;
      sizes[record.recordId] = stored == vault.records.end() ? 0 : stored->second.blob.size();
    }
    const bool accept = versions[record.recordId] == record.version;
    // A conflict carries the current copy; without one there is nothing to answer with.
    if (!accept && versions[record.recordId] == 0) return refused(409, "unknown_record");
    if (accept) {
      bytes += record.blob.size() - sizes[record.recordId];
      sizes[record.recordId] = record.blob.size();
      ++versions[record.recordId];
    }
    accepted.push_back(accept);
  }
  if (bytes > quota) return refused(507, "vault_full");

  QJsonArray results;
  for (std::size_t i = 0; i < incoming.size(); ++i) {
    StoredRecord record = incoming[i];
    if (!accepted[i]) {
      results.append(QJsonObject{{"outcome", "conflict"}, {"current", storedJson(vault.records[record.recordId])}});
      continue;
    }
    record.version += 1;
    record.seq = ++vault.seq;
    vault.records[record.recordId] = record;
    results.append(QJsonObject{{"outcome", "accepted"},
                               {"record_id", uuidText(record.recordId)},
                               {"version", static_cast<qint64>(record.version)},
                               {"seq", static_cast<qint64>(record.seq)}});
  }
  vault.bytes = bytes;
  if (std::find(accepted.begin(), accepted.end(), true) != accepted.end()) {
    frames.emplace_back(caller->first->vault, vault.seq);
  }
  return ok({{"results", results}});
}

Reply detail::TestServerState::pull(const Request &request) {
  auto caller = authorize(request);
  if (!caller) return caller.error();
  caller->second->device.lastSyncMs = QDateTime::currentMSecsSinceEpoch();
  bool valid = false;
  const quint64 cursor = QUrlQuery(request.query).queryItemValue("cursor").toULongLong(&valid);
  if (!valid) return badRequest();
  VaultState &vault = vaults[caller->first->vault];
  if (resync || cursor > vault.seq) {
    resync = false;
    return ok({{"status", "resync_required"}});
  }
  std::vector<const StoredRecord *> after;
  for (const auto &[id, record] : vault.records) {
    if (record.seq > cursor) after.push_back(&record);
  }
  std::sort(after.begin(), after.end(), [](auto *a, auto *b) { return a->seq < b->seq; });
  const bool more = after.size() > static_cast<std::size_t>(pageSize);
  if (more) after.resize(static_cast<std::size_t>(pageSize));
  QJsonArray records;
  for (const StoredRecord *record : after) records.append(storedJson(*record));
  const quint64 next = more ? after.back()->seq : vault.seq;
  return ok({{"status", "records"}, {"records", records}, {"cursor", static_cast<qint64>(next)}, {"has_more", more}});
}

// ---- On the server's thread -----------------------------------------------------------------

void detail::TestServerState::stopOnThread() {
  delete engine;
  engine = nullptr;
  delete capTimer;
  capTimer = nullptr;
  if (!stopped.exchange(true)) {
    std::function<void()> callback;
    {
      std::lock_guard lock(mutex);
      callback = onStopped;
    }
    if (callback) callback();
  }
}

void detail::TestServerState::notify(const Frames &frames) {
  if (frames.empty()) return;
  QMetaObject::invokeMethod(
      anchor,
      [this, frames] {
        if (engine) engine->notify(frames);
      },
      Qt::QueuedConnection);
}

// ---- The public face ------------------------------------------------------------------------

QByteArray TestServer::Request::header(const QByteArray &name) const {
  for (const auto &[key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

TestServer::Fault TestServer::Fault::dropBeforeApply(int times) {
  return {.kind = Kind::DropBeforeApply, .times = times};
}
TestServer::Fault TestServer::Fault::dropAfterApply(int times) {
  return {.kind = Kind::DropAfterApply, .times = times};
}
TestServer::Fault TestServer::Fault::answer(int status, QByteArray body, int times) {
  return {.kind = Kind::Status, .times = times, .status = status, .body = std::move(body)};
}
TestServer::Fault TestServer::Fault::cutBody(int times) { return {.kind = Kind::CutBody, .times = times}; }
TestServer::Fault TestServer::Fault::cutUnframed(int times) { return {.kind = Kind::CutUnframed, .times = times}; }
TestServer::Fault TestServer::Fault::delayed(std::chrono::milliseconds delay, int times) {
  return {.kind = Kind::Delay, .times = times, .delay = delay};
}
TestServer::Fault TestServer::Fault::rewritten(std::function<QByteArray(const QByteArray &)> rewrite, int times) {
  return {.kind = Kind::Rewrite, .times = times, .rewrite = std::move(rewrite)};
}

TestServer::TestServer() : TestServer(Options{}) {}

TestServer::TestServer(Options options) : _impl(std::make_unique<detail::TestServerState>()) {
  detail::TestServerState &impl = *_impl;
  impl.thread.setObjectName(QStringLiteral("test-server"));
  impl.thread.start();
  impl.anchor = new QObject;
  impl.anchor->moveToThread(&impl.thread);
  QMetaObject::invokeMethod(
      impl.anchor,
      [&impl, options] {
        impl.engine = new Engine(impl);
        const quint16 port = impl.engine->listen(QHostAddress::LocalHost, 0);
        impl.url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        impl.capTimer = new QTimer(impl.anchor);
        impl.capTimer->setSingleShot(true);
        QObject::connect(impl.capTimer, &QTimer::timeout, impl.anchor, [&impl] { impl.stopOnThread(); });
        impl.capTimer->start(options.cap);
      },
      Qt::BlockingQueuedConnection);
}

TestServer::~TestServer() {
  detail::TestServerState &impl = *_impl;
  QMetaObject::invokeMethod(
      impl.anchor,
      [&impl] {
        delete impl.engine;
        impl.engine = nullptr;
        delete impl.capTimer;
        impl.capTimer = nullptr;
      },
      Qt::BlockingQueuedConnection);
  impl.thread.quit();
  impl.thread.wait();
  delete impl.anchor;
}

QUrl TestServer::url() const { return _impl->url; }
bool TestServer::stopped() const { return _impl->stopped; }

void TestServer::setOnStopped(std::function<void()> callback) {
  std::lock_guard lock(_impl->mutex);
  _impl->onStopped = std::move(callback);
}

void TestServer::setOnCode(std::function<void(const QString &, const QString &)> callback) {
  std::lock_guard lock(_impl->mutex);
  _impl->onCode = std::move(callback);
}

QList<TestServer::Request> TestServer::requests() const {
  std::lock_guard lock(_impl->mutex);
  return _impl->requests;
}

void TestServer::clearRequests() {
  std::lock_guard lock(_impl->mutex);
  _impl->requests.clear();
}

TestServer::Device TestServer::createAccount(const QString &email, const AccountKeys &keys,
                                             const QByteArray &publicKey) {
  std::lock_guard lock(_impl->mutex);
  AccountState &account = _impl->accounts[email];
  account = AccountState{};
  account.email = email;
  account.vault = QUuid::createUuid();
  account.keys = keys;
  _impl->vaults[account.vault];
  return _impl
      ->addDevice(account, publicKey.isEmpty() ? randomToken().left(32) : publicKey, {}, QStringLiteral("macos"))
      .device;
}

TestServer::Device TestServer::addDevice(const QString &email, const QString &platform, const QByteArray &publicKey) {
  std::lock_guard lock(_impl->mutex);
  auto found = _impl->accounts.find(email);
  if (found == _impl->accounts.end()) return {};
  return _impl->addDevice(found->second, publicKey.isEmpty() ? randomToken().left(32) : publicKey, {}, platform).device;
}

std::optional<TestServer::Account> TestServer::account(const QString &email) const {
  std::lock_guard lock(_impl->mutex);
  _impl->settleResets();
  auto found = _impl->accounts.find(email);
  if (found == _impl->accounts.end()) return std::nullopt;
  Account account{found->second.email, found->second.vault, found->second.keys, {}, found->second.deleteAt};
  for (const DeviceState &d : found->second.devices) account.devices.append(d.device);
  return account;
}

QString TestServer::code(const QString &email) const {
  std::lock_guard lock(_impl->mutex);
  auto found = _impl->codes.find(email);
  return found == _impl->codes.end() ? QString() : found->second;
}

void TestServer::setCodeRequired(bool required) {
  std::lock_guard lock(_impl->mutex);
  _impl->codeRequired = required;
}

void TestServer::expireAccessTokens() {
  std::lock_guard lock(_impl->mutex);
  for (auto &[email, account] : _impl->accounts) {
    for (DeviceState &d : account.devices) d.expired = true;
  }
}

void TestServer::setVaultResetDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(_impl->mutex);
  _impl->resetDelayMs = delay.count();
}

void TestServer::setApprovalLifetime(std::chrono::milliseconds lifetime) {
  std::lock_guard lock(_impl->mutex);
  _impl->approvalLifetimeMs = lifetime.count();
}

QList<QByteArray> TestServer::mailbox(const QString &session) const {
  std::lock_guard lock(_impl->mutex);
  auto found = _impl->mailboxes.find(session);
  if (found == _impl->mailboxes.end()) return {};
  return QList<QByteArray>(found->second.begin(), found->second.end());
}

QList<TestServer::StoredRecord> TestServer::records(const QUuid &vault) const {
  std::lock_guard lock(_impl->mutex);
  QList<StoredRecord> out;
  auto found = _impl->vaults.find(vault);
  if (found == _impl->vaults.end()) return out;
  for (const auto &[id, record] : found->second.records) out.append(record);
  std::sort(out.begin(), out.end(), [](const StoredRecord &a, const StoredRecord &b) { return a.seq < b.seq; });
  return out;
}

quint64 TestServer::seq(const QUuid &vault) const {
  std::lock_guard lock(_impl->mutex);
  auto found = _impl->vaults.find(vault);
  return found == _impl->vaults.end() ? 0 : found->second.seq;
}

TestServer::StoredRecord TestServer::storeRecord(const QUuid &vault, StoredRecord record) {
  Frames frames;
  {
    std::lock_guard lock(_impl->mutex);
    VaultState &state = _impl->vaults[vault];
    auto found = state.records.find(record.recordId);
    const std::int64_t before = found == state.records.end() ? 0 : found->second.blob.size();
    record.version = found == state.records.end() ? 1 : found->second.version + 1;
    record.seq = ++state.seq;
    state.bytes += record.blob.size() - before;
    state.records[record.recordId] = record;
    frames.emplace_back(vault, record.seq);
  }
  _impl->notify(frames);
  return record;
}

void TestServer::retireKeyId(const QUuid &vault, const QByteArray &keyId) {
  std::lock_guard lock(_impl->mutex);
  _impl->vaults[vault].retired.insert(keyId);
}

void TestServer::setQuotaBytes(std::int64_t bytes) {
  std::lock_guard lock(_impl->mutex);
  _impl->quota = bytes;
}

void TestServer::setPageSize(int records) {
  std::lock_guard lock(_impl->mutex);
  _impl->pageSize = records;
}

void TestServer::requireResync() {
  std::lock_guard lock(_impl->mutex);
  _impl->resync = true;
}

int TestServer::liveSockets(const QUuid &vault) const {
  std::lock_guard lock(_impl->mutex);
  auto found = _impl->vaults.find(vault);
  return found == _impl->vaults.end() ? 0 : found->second.live;
}

void TestServer::addFault(const QString &path, Fault fault) {
  std::lock_guard lock(_impl->mutex);
  _impl->faults[path].push_back(std::move(fault));
}

}  // namespace brimgorn::testing
