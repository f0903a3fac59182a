/*
 * Puts a VaultModel behind a real HTTP and WebSocket server on localhost, on a thread of its own,
 * and spoils chosen exchanges with faults. A request is turned into the model's types, logged and
 * matched with a fault by arrive(), applied by handle(), and its reply is written to the socket
 * whole, cut, rewritten or not at all. The public methods skip HTTP and call the same model from
 * the test's thread with no lock here, so they rely on the model's own. Sockets, engine and timer
 * belong to the server's thread: they are made, used and deleted there through calls queued on
 * `anchor`.
 */
#include "tests/support/test_server.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaObject>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include "tests/support/vault_model.h"

namespace brimgorn::testing {
namespace {

using gornbrim::testing::Uuid;
using gornbrim::testing::VaultModel;
using Json = VaultModel::Json;
using ModelFault = VaultModel::Fault;
using Request = TestServer::Request;

// ---- Between Qt's types and the model's -------------------------------------------------------

std::string text(const QString &value) { return value.toStdString(); }
// Copies by size, so zero bytes inside keys, tokens and blobs survive; text() in contrast converts
// to UTF-8.
std::string bytes(const QByteArray &value) { return value.toStdString(); }
QByteArray qbytes(const std::string &value) { return QByteArray::fromStdString(value); }
QString qtext(const std::string &value) { return QString::fromStdString(value); }

// RFC 4122 order is the order the id is written in, so the model's bytes compare and sort the same
// on any machine.
Uuid uuid(const QUuid &id) {
  const QByteArray raw = id.toRfc4122();
  Uuid out{};
  std::copy_n(reinterpret_cast<const std::uint8_t *>(raw.constData()), out.size(), out.begin());
  return out;
}
// fromRfc4122 gives a null QUuid for any length other than 16.
QUuid quuid(const Uuid &id) {
  return QUuid::fromRfc4122(QByteArray(reinterpret_cast<const char *>(id.data()), static_cast<qsizetype>(id.size())));
}

// Filled by position, here and in the converters below, so the order must follow the target's
// declaration. The byte strings share one type, and two of them swapped would still compile.
VaultModel::AccountKeys modelKeys(const TestServer::AccountKeys &keys) {
  return {bytes(keys.salt),    {keys.kdf.mKib, keys.kdf.t, keys.kdf.p},
          bytes(keys.authKey), bytes(keys.recoveryAuthKey),
          bytes(keys.mkPw),    bytes(keys.mkRk)};
}
TestServer::AccountKeys qtKeys(const VaultModel::AccountKeys &keys) {
  return {qbytes(keys.salt),     {keys.kdf.m_kib, keys.kdf.t, keys.kdf.p},
          qbytes(keys.auth_key), qbytes(keys.recovery_auth_key),
          qbytes(keys.mk_pw),    qbytes(keys.mk_rk)};
}

TestServer::Device qtDevice(const VaultModel::Device &d) {
  return {quuid(d.id),
          d.index,
          qbytes(d.public_key),
          qbytes(d.name),
          qtext(d.platform),
          qbytes(d.access_token),
          qbytes(d.refresh_token),
          qbytes(d.locked_out),
          d.last_sync_ms,
          qtext(d.push_provider),
          qtext(d.push_token)};
}

TestServer::StoredRecord qtRecord(const VaultModel::StoredRecord &r) {
  return {quuid(r.record_id),
          r.list_id ? std::optional<QUuid>(quuid(*r.list_id)) : std::nullopt,
          qbytes(r.key_id),
          r.version,
          r.seq,
          qbytes(r.blob)};
}
// version and seq are both plain numbers side by side; only their position keeps them apart.
VaultModel::StoredRecord modelRecord(const TestServer::StoredRecord &r) {
  return {uuid(r.recordId),
          r.listId ? std::optional<Uuid>(uuid(*r.listId)) : std::nullopt,
          bytes(r.keyId),
          r.version,
          r.seq,
          bytes(r.blob)};
}

// Headers stay a list of pairs, which keeps their order and any name that occurs twice.
VaultModel::Request modelRequest(const Request &r) {
  VaultModel::Request out{r.method.toStdString(), text(r.path), text(r.encodedPath), text(r.query), {}, bytes(r.body)};
  for (const auto &[name, value] : r.headers) out.headers.emplace_back(bytes(name), bytes(value));
  return out;
}
Request qtRequest(const VaultModel::Request &r) {
  Request out{qbytes(r.method), qtext(r.path), qtext(r.encoded_path), qtext(r.query), {}, qbytes(r.body)};
  for (const auto &[name, value] : r.headers) out.headers.append({qbytes(name), qbytes(value)});
  return out;
}

// A JSON value as Qt read it, for the model. A number without a fraction that fits 64 bits is an
// integer, as Qt's toInteger reads it.
Json modelJson(const QJsonValue &value) {
  // Null and undefined both end in the default case as a JSON null.
  switch (value.type()) {
    case QJsonValue::Bool:
      return value.toBool();
    case QJsonValue::Double: {
      // toInteger returns its argument when the value is no 64-bit integer, so asking with two
      // different defaults tells the cases apart. 7 gives 7 both times and is an integer; 1.5
      // gives the minimum, then the maximum, and stays a double. The minimum itself gives the
      // minimum twice and is rightly an integer.
      const qint64 low = value.toInteger(std::numeric_limits<qint64>::min());
      if (low == value.toInteger(std::numeric_limits<qint64>::max())) return static_cast<std::int64_t>(low);
      return value.toDouble();
    }
    case QJsonValue::String:
      return text(value.toString());
    case QJsonValue::Array: {
      // Started as an explicit array, and as an explicit object below, because a default Json is
      // null and an empty [] or {} would otherwise turn into null.
      Json out = Json::array();
      for (const QJsonValue &item : value.toArray()) out.push_back(modelJson(item));
      return out;
    }
    case QJsonValue::Object: {
      Json out = Json::object();
      const QJsonObject object = value.toObject();
      for (auto it = object.begin(); it != object.end(); ++it) out[text(it.key())] = modelJson(it.value());
      return out;
    }
    default:
      return nullptr;
  }
}

// A request body read with Qt: none when it is not a JSON object or array.
std::optional<Json> readBody(const QByteArray &body) {
  // An empty body is a parse error as well, so a GET reaches the model with no JSON at all.
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError) return std::nullopt;
  if (document.isObject()) return modelJson(document.object());
  if (document.isArray()) return modelJson(document.array());
  return std::nullopt;
}

// The reverse of modelJson. QJsonValue holds signed 64-bit integers, so unsigned values such as
// seqs have to stay below 2^63 to keep their value.
QJsonValue qtJson(const Json &value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return static_cast<qint64>(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return static_cast<qint64>(value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return value.get<double>();
    case Json::value_t::string:
      return qtext(value.get<std::string>());
    case Json::value_t::array: {
      QJsonArray out;
      for (const Json &item : value) out.append(qtJson(item));
      return out;
    }
    case Json::value_t::object: {
      QJsonObject out;
      for (auto it = value.begin(); it != value.end(); ++it) out.insert(qtext(it.key()), qtJson(it.value()));
      return out;
    }
    default:
      return QJsonValue::Null;
  }
}

// An answer's body written with Qt, compact.
QByteArray writeBody(const Json &body) {
  // QJsonDocument takes only an object or an array at the top; a null or plain value becomes {},
  // since toObject() gives an empty object for it.
  const QJsonValue value = qtJson(body);
  const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
  return document.toJson(QJsonDocument::Compact);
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

// Clients go by the number, so a fault may use a status that is not listed here and gets a neutral
// phrase.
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

// A live frame to send: the vault and its newest seq.
using Frames = std::vector<std::pair<Uuid, std::uint64_t>>;

// Declared early because the state below holds a pointer to it. The state's methods that use or
// delete the engine are defined after the class, where its type is complete.
class Engine;

}  // namespace

// What the public face and the server's thread share. `model` points either at `owned` or at a
// model lent by the caller, which then has to outlive the server.
struct detail::TestServerState {
  std::unique_ptr<VaultModel> owned;
  VaultModel *model = nullptr;

  std::mutex liveMutex;      // guards `live`
  std::map<Uuid, int> live;  // live sockets by vault

  std::mutex stopMutex;  // guards `onStopped`
  std::function<void()> onStopped;

  // The server's thread and what lives on it.
  QThread thread;
  // Lives on the server's thread and is the target of every call queued to it. It outlasts the
  // engine, so a call that arrives after the stop still runs and finds `engine` null.
  QObject *anchor = nullptr;
  Engine *engine = nullptr;
  QTimer *capTimer = nullptr;
  // Written once on the server's thread while start() blocks, and only read afterwards, so it
  // needs no lock.
  QUrl url;
  std::atomic<bool> stopped{false};

  void stopOnThread();
  void notify(const Frames &frames);
  // Called on the server's thread, while liveSockets() reads from others. A vault's entry starts
  // at 0 when first touched and stays in the map when its last socket goes.
  void countLive(const Uuid &vault, int change) {
    std::lock_guard lock(liveMutex);
    live[vault] += change;
  }
};

namespace {

// Writes the answer; `sent` below 0 sends the whole body, else only its first `sent` bytes.
// Unframed, the head gives no length: the body ends where the connection closes.
void sendReply(QTcpSocket *socket, int status, const QByteArray &body, qsizetype sent, bool framed = true) {
  // The length given is that of the whole body even when less is sent: with 41 bytes and `sent` 20
  // the head says 41, and that gap is how a client notices the cut.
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
  // Each socket is disconnected from the engine before the abort, because abort() can emit
  // `disconnected`, whose handler erases from `_live` while this loop walks it. The counts are
  // therefore taken back by hand; the sockets themselves die with `_live`.
  ~Engine() override {
    for (auto &live : _live) {
      live.socket->disconnect(this);
      live.socket->abort();
      if (live.counted) _impl.countLive(live.vault, -1);
    }
  }

  // Runs on the server's thread. A frame such as {"seq":5} goes to every counted socket of the
  // vault, the device that caused the change included.
  void notify(const Frames &frames) {
    for (const auto &[vault, seq] : frames) {
      const QString frame = QString::fromUtf8(writeBody(Json{{"seq", seq}}));
      for (auto &live : _live) {
        if (live.counted && live.vault == vault && live.socket->state() == QAbstractSocket::ConnectedState) {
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
    // Becomes null if the socket is deleted, which a client that hangs up during a delay can
    // cause.
    QPointer<QTcpSocket> connection(socket);
    const VaultModel::Arrival arrival = _impl.model->arrive(modelRequest(request));
    // A refusal by the model goes first, so any fault that came with it has no effect.
    if (arrival.refused) {
      sendReply(socket, arrival.refused->status, writeBody(arrival.refused->body), -1);
      return true;
    }
    if (arrival.fault && arrival.fault->kind == ModelFault::Kind::Delay) {
      // The timer keeps the thread free for other connections. The request is applied only when
      // the delay is over, and then with no fault, so it gets its normal answer. The timer is
      // bound to the engine and does not fire once that is deleted.
      QTimer::singleShot(arrival.fault->delay, this, [this, connection, request] { answer(connection, request, {}); });
      return true;
    }
    answer(connection, request, arrival.fault);
    return true;
  }

  void missingHandler(const QHttpServerRequest &, QTcpSocket *socket) override {
    sendReply(socket, 404, writeBody(Json{{"code", "not_found"}}), -1);
  }

 private:
  // Owns one WebSocket. A refused socket sits in the list too, uncounted, until its `disconnected`
  // signal removes it.
  struct Live {
    std::unique_ptr<QWebSocket> socket;
    Uuid vault{};
    Uuid device{};
    bool counted = false;  // it counts for its vault: accepted, and its device not shut out
  };

  // Closes the live sockets of devices revoked, deleted or erased since the last call.
  void closeShut() {
    // A device shut out by a direct call on the model keeps its socket until the next request is
    // applied or the next socket arrives, since this runs only then.
    const auto shut = _impl.model->take_shut();
    for (auto &live : _live) {
      const bool gone = std::ranges::any_of(shut, [&](const auto &s) { return s.first == live.device; });
      if (!gone || !live.counted) continue;
      _impl.countLive(live.vault, -1);
      // Cleared together with the count, so the `disconnected` handler does not subtract the same
      // socket again. It also keeps notify() from sending to it.
      live.counted = false;
    }
    for (const auto &[device, why] : shut) {
      for (auto &live : _live) {
        if (live.device == device) live.socket->close(QWebSocketProtocol::CloseCodePolicyViolated, qtext(why));
      }
    }
  }

  // Closed from the event loop, not from inside the server's own read handler.
  static void drop(QPointer<QTcpSocket> socket) {
    // The pointer is checked again inside the call, because the socket may be gone by the time the
    // event loop gets there.
    QMetaObject::invokeMethod(
        socket,
        [socket] {
          if (socket) socket->abort();
        },
        Qt::QueuedConnection);
  }

  void answer(QPointer<QTcpSocket> socket, const Request &request, const std::optional<ModelFault> &fault) {
    // The client has left, so the request is not applied either.
    if (!socket) return;
    // This fault and the status below return before handle(), so the model stays as it was.
    if (fault && fault->kind == ModelFault::Kind::DropBeforeApply) return drop(socket);
    if (fault && fault->kind == ModelFault::Kind::Status) {
      return sendReply(socket, fault->status, qbytes(fault->body), -1);
    }
    // The request is applied from here on; the remaining faults only spoil the answer.
    const VaultModel::Reply reply = _impl.model->handle(modelRequest(request), readBody(request.body));
    // Shut-out sockets are closed before the frames go out, so a device revoked by this very
    // request does not hear of it. The frames are sent even when the answer is then dropped.
    closeShut();
    notify(_impl.model->take_frames());
    const QByteArray body = writeBody(reply.body);
    if (!fault) return sendReply(socket, reply.status, body, -1);
    switch (fault->kind) {
      case ModelFault::Kind::DropAfterApply:
        return drop(socket);
      case ModelFault::Kind::CutBody:
      case ModelFault::Kind::CutUnframed:
        // Half the body goes out, 20 of 41 bytes for example. CutBody still announces 41, so the
        // client can tell; CutUnframed gives no length, so the half looks like a whole answer.
        sendReply(socket, reply.status, body, body.size() / 2, fault->kind == ModelFault::Kind::CutBody);
        QMetaObject::invokeMethod(
            socket,
            [socket] {
              // disconnectFromHost() sends what is still buffered before it closes; abort() would
              // throw the half body away.
              if (socket) socket->disconnectFromHost();
            },
            Qt::QueuedConnection);
        return;
      case ModelFault::Kind::Rewrite:
        // The length is counted from the rewritten body, so the answer is whole for HTTP and fails
        // only when it is decoded.
        return sendReply(socket, reply.status, qbytes(fault->rewrite(bytes(body))), -1);
      default:
        return sendReply(socket, reply.status, body, -1);
    }
  }

  void acceptSockets() {
    while (hasPendingWebSocketConnections()) {
      // The handshake is already done at this point, so a refusal cannot be an HTTP status and is
      // sent as a close frame with a reason.
      std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
      if (!socket) continue;
      // The handshake is written up as a GET request, so that tests find it in the same log and
      // the model can read the token from its headers.
      Request request;
      request.method = "GET";
      request.path = socket->requestUrl().path();
      request.encodedPath = socket->requestUrl().path(QUrl::FullyEncoded);
      request.query = socket->requestUrl().query(QUrl::FullyEncoded);
      const QNetworkRequest handshake = socket->request();
      for (const QByteArray &name : handshake.rawHeaderList())
        request.headers.append({name, handshake.rawHeader(name)});

      Live live{std::move(socket), {}, {}, false};
      QString refusal;
      const VaultModel::Request asked = modelRequest(request);
      _impl.model->record(asked);  // a live socket takes no faults
      // The checks run in order of path, client version and token, and the first one that fails
      // gives the reason.
      if (request.path != QLatin1String("/v1/sync/ws")) {
        refusal = "not_found";
      } else if (request.header("x-gornbrim-client") != "2") {
        refusal = "client_version";
      } else if (auto caller = _impl.model->authorize_live(asked)) {
        live.vault = caller->first;
        live.device = caller->second;
        live.counted = true;
        _impl.countLive(live.vault, 1);
      } else {
        refusal = qtext(caller.error().body.value("code", std::string()));
      }
      // Taken before `live` is moved into the list; the move hands over ownership but leaves the
      // socket at its address.
      QWebSocket *raw = live.socket.get();
      if (!refusal.isEmpty()) raw->close(QWebSocketProtocol::CloseCodePolicyViolated, refusal);
      connect(raw, &QWebSocket::disconnected, this, [this, raw] {
        for (auto it = _live.begin(); it != _live.end(); ++it) {
          if (it->socket.get() != raw) continue;
          if (it->counted) _impl.countLive(it->vault, -1);
          // The socket is still emitting this signal, so it must not be deleted here. It is
          // released from its unique_ptr and deleted later by the event loop; erasing the entry as
          // it is would delete it at once.
          it->socket.release()->deleteLater();
          _live.erase(it);
          return;
        }
      });
      _live.push_back(std::move(live));
    }
    closeShut();  // a vault reset that came due just now
  }

  detail::TestServerState &_impl;
  // Touched on the server's thread alone, so it has no mutex; other threads see just the counts in
  // `live`.
  std::vector<Live> _live;
};

}  // namespace

// ---- On the server's thread -----------------------------------------------------------------

void detail::TestServerState::stopOnThread() {
  // Deleting the engine ends the listening and all live sockets. Both pointers are set to null
  // because the destructor deletes them again, and queued frames test `engine`.
  delete engine;
  engine = nullptr;
  delete capTimer;
  capTimer = nullptr;
  // The exchange lets the callback run at most once.
  if (!stopped.exchange(true)) {
    std::function<void()> callback;
    {
      std::lock_guard lock(stopMutex);
      // Copied under the lock and called without it, so the callback may call setOnStopped itself.
      // It runs on the server's thread, so it must not destroy the TestServer, whose destructor
      // would wait for that same thread.
      callback = onStopped;
    }
    if (callback) callback();
  }
}

// May be called from any thread. The frames are copied into a queued call, so they can reach the
// clients after the caller has gone on.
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
  // The first header of that name counts, in any case of letters. A missing header and an empty
  // one both give an empty value.
  for (const auto &[key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

// Each of these sets the fields its kind uses and leaves the others at their defaults. `times`
// counts requests, not client calls, so a client that resends uses up two for one call.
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
  _impl->owned = std::make_unique<VaultModel>();
  _impl->model = _impl->owned.get();
  start(options);
}

TestServer::TestServer(VaultModel &model) : TestServer(model, Options{}) {}

// The model is borrowed, so what it stored is still there after this server is gone and can be
// served by another one.
TestServer::TestServer(VaultModel &model, Options options) : _impl(std::make_unique<detail::TestServerState>()) {
  _impl->model = &model;
  start(options);
}

void TestServer::start(Options options) {
  detail::TestServerState &impl = *_impl;
  impl.thread.setObjectName(QStringLiteral("test-server"));
  impl.thread.start();
  // An object can be moved only from the thread it lives on, so it is made here and then handed to
  // the new thread.
  impl.anchor = new QObject;
  impl.anchor->moveToThread(&impl.thread);
  // Blocks until the engine listens, so url() is ready when the constructor returns.
  QMetaObject::invokeMethod(
      impl.anchor,
      [&impl, options] {
        impl.engine = new Engine(impl);
        // Port 0 lets the system choose a free port, so several servers can run side by side.
        const quint16 port = impl.engine->listen(QHostAddress::LocalHost, 0);
        impl.url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        impl.capTimer = new QTimer(impl.anchor);
        impl.capTimer->setSingleShot(true);
        QObject::connect(impl.capTimer, &QTimer::timeout, impl.anchor, [&impl] { impl.stopOnThread(); });
        // Stops a server that is still running after `cap`, for instance when a test hangs.
        impl.capTimer->start(options.cap);
      },
      Qt::BlockingQueuedConnection);
}

TestServer::~TestServer() {
  detail::TestServerState &impl = *_impl;
  // The engine and timer have to be deleted on their own thread, while its event loop still runs.
  // Only then may the loop quit, and the anchor is deleted once the thread has ended. The stop
  // callback is not called on this path, and after a stop by the timer both pointers are null,
  // which delete accepts.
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
VaultModel &TestServer::model() { return *_impl->model; }

// A callback set after the server has stopped is kept but not called.
void TestServer::setOnStopped(std::function<void()> callback) {
  std::lock_guard lock(_impl->stopMutex);
  _impl->onStopped = std::move(callback);
}

void TestServer::setOnCode(std::function<void(const QString &, const QString &)> callback) {
  // An empty callback is passed on as empty. Wrapped in the lambda it would look set, and calling
  // it would throw std::bad_function_call.
  if (!callback) return _impl->model->set_on_code({});
  _impl->model->set_on_code([callback = std::move(callback)](const std::string &email, const std::string &code) {
    callback(qtext(email), qtext(code));
  });
}

QList<TestServer::Request> TestServer::requests() const {
  QList<Request> out;
  // Copies, so the list does not change when further requests arrive.
  for (const auto &request : _impl->model->requests()) out.append(qtRequest(request));
  return out;
}

void TestServer::clearRequests() { _impl->model->clear_requests(); }

TestServer::Device TestServer::createAccount(const QString &email, const AccountKeys &keys,
                                             const QByteArray &publicKey) {
  return qtDevice(_impl->model->create_account(text(email), modelKeys(keys), bytes(publicKey)));
}

TestServer::Device TestServer::addDevice(const QString &email, const QString &platform, const QByteArray &publicKey) {
  return qtDevice(_impl->model->add_device(text(email), text(platform), bytes(publicKey)));
}

std::optional<TestServer::Account> TestServer::account(const QString &email) const {
  const auto found = _impl->model->account(text(email));
  if (!found) return std::nullopt;
  Account account{qtext(found->email), quuid(found->vault_id), qtKeys(found->keys), {}, found->delete_at_ms};
  for (const auto &d : found->devices) account.devices.append(qtDevice(d));
  return account;
}

QString TestServer::code(const QString &email) const { return qtext(_impl->model->code(text(email))); }
void TestServer::setCodeRequired(bool required) { _impl->model->set_code_required(required); }
void TestServer::expireAccessTokens() { _impl->model->expire_access_tokens(); }
void TestServer::setVaultResetDelay(std::chrono::milliseconds delay) { _impl->model->set_vault_reset_delay(delay); }
void TestServer::setApprovalLifetime(std::chrono::milliseconds lifetime) {
  _impl->model->set_approval_lifetime(lifetime);
}

QList<QByteArray> TestServer::mailbox(const QString &session) const {
  QList<QByteArray> out;
  for (const auto &payload : _impl->model->mailbox(text(session))) out.append(qbytes(payload));
  return out;
}

QList<TestServer::StoredRecord> TestServer::records(const QUuid &vault) const {
  QList<StoredRecord> out;
  for (const auto &record : _impl->model->records(uuid(vault))) out.append(qtRecord(record));
  return out;
}

quint64 TestServer::seq(const QUuid &vault) const { return _impl->model->seq(uuid(vault)); }

TestServer::StoredRecord TestServer::storeRecord(const QUuid &vault, StoredRecord record) {
  const auto stored = _impl->model->store_record(uuid(vault), modelRecord(record));
  // No request follows that would send the frame, so it is taken and queued here; otherwise live
  // sockets would hear of this record only with the next applied request.
  _impl->notify(_impl->model->take_frames());
  return qtRecord(stored);
}

void TestServer::retireKeyId(const QUuid &vault, const QByteArray &keyId) {
  _impl->model->retire_key_id(uuid(vault), bytes(keyId));
}
void TestServer::setQuotaBytes(std::int64_t bytes) { _impl->model->set_quota_bytes(bytes); }
void TestServer::setPageSize(int records) { _impl->model->set_page_size(records); }
void TestServer::requireResync() { _impl->model->require_resync(); }

int TestServer::liveSockets(const QUuid &vault) const {
  // The count follows the server's thread, so it can lag briefly behind a client that has just
  // connected or closed. A vault that never had a live socket gives 0.
  std::lock_guard lock(_impl->liveMutex);
  auto found = _impl->live.find(uuid(vault));
  return found == _impl->live.end() ? 0 : found->second;
}

void TestServer::addFault(const QString &path, Fault fault) {
  // The two kinds list the same faults in the same order.
  ModelFault converted{
      static_cast<ModelFault::Kind>(fault.kind), fault.times, fault.status, bytes(fault.body), fault.delay, nullptr};
  // Set only when a function was given, so an empty one stays empty. The wrapped function runs on
  // the server's thread, while the answer is being written.
  if (fault.rewrite) {
    converted.rewrite = [rewrite = std::move(fault.rewrite)](const std::string &body) {
      return bytes(rewrite(qbytes(body)));
    };
  }
  _impl->model->add_fault(text(path), std::move(converted));
}

}  // namespace brimgorn::testing
