/*
 * Keeps a socket to the sync server open and turns the sequence numbers it carries into sync
 * requests. LiveSync::open asks its opener for a socket; openLiveSocket gets the address and token
 * and hands them to connectLive, where a LiveOpening settles one future from whichever signal or
 * time limit comes first. The LiveSocket then feeds onFrame and onLoss, and a loss leads back to
 * open through planReconnect. _attempt ties an answer to the call that asked for it, so that
 * start, stop and late arrivals can interleave.
 */
#include "app/src/services/live_sync.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaObject>
#include <QNetworkRequest>
#include <QUrl>
#include <QVariant>
#include <QWebSocket>

#include <algorithm>
#include <utility>

#include "app/src/services/json_integer.h"
#include "app/src/services/server_session.h"
#include "app/src/state/coroutine.h"

namespace brimgorn {

// ---- LiveSocket ----------------------------------------------------------------------------

void LiveSocket::listen(std::function<void(const Frame &)> onFrame, std::function<void()> onLoss) {
  // The callbacks go in before the held frames are replayed: deliver() would put a frame back into
  // _held while _onFrame is empty. The early loss comes last, since lose() closes the socket and a
  // closed one drops its frames.
  _onFrame = std::move(onFrame);
  _onLoss = std::move(onLoss);
  std::vector<Frame> held = std::exchange(_held, {});
  for (Frame &frame : held) deliver(std::move(frame));
  if (std::exchange(_lostEarly, false)) lose();
}

void LiveSocket::close() {
  if (_closed) return;
  _closed = true;
  _onFrame = {};
  _onLoss = {};
  _held.clear();
  closeTransport();
}

void LiveSocket::deliver(Frame frame) {
  if (_closed) return;
  if (!_onFrame) {
    _held.push_back(std::move(frame));
    return;
  }
  // The listener may close or drop this socket: nothing here is touched after the call.
  std::function<void(const Frame &)> onFrame = _onFrame;
  onFrame(frame);
}

// A transport may report one end twice, as an error and as a disconnect; with a listener set, the
// first report sets _closed and the second returns at once. Without one, the loss waits in
// _lostEarly for listen().
void LiveSocket::lose() {
  if (_closed) return;
  if (!_onLoss) {
    _lostEarly = true;
    return;
  }
  std::function<void()> onLoss = std::exchange(_onLoss, {});
  _onFrame = {};
  _closed = true;  // one loss, and nothing after it
  onLoss();
}

LiveHandshakeRefused::LiveHandshakeRefused(const QString &reason)
    : NetworkError(Kind::connection, "the server refused the live socket"), _reason(reason) {}

QString liveAddress(const QString &server) {
  QString address = server;
  if (address.startsWith(QLatin1String("http"))) address.replace(0, 4, QStringLiteral("ws"));
  return address + QStringLiteral("/v1/sync/ws");
}

// ---- The socket on QWebSocket ----------------------------------------------------------------

namespace {

constexpr std::chrono::seconds kLivePingEvery{30};

class WebLiveSocket final : public LiveSocket {
 public:
  explicit WebLiveSocket(Clock &clock) : _clock(clock), _web(new QWebSocket) {}
  ~WebLiveSocket() override {
    // This is QObject::disconnect(), which cuts the signal connections and leaves the network
    // connection alone. Without it the abort below could call handlers that capture this
    // half-destroyed object.
    _web->disconnect();
    if (!closed()) _web->abort();
    // Not deleted here: this may run inside one of the socket's own signals.
    _web->deleteLater();
  }

  QWebSocket *web() const { return _web; }

  // After a confirmed open: frames, the loss, and the pings.
  void beginListening() {
    QObject::connect(_web, &QWebSocket::textMessageReceived, _web, [this](const QString &text) { deliver(text); });
    QObject::connect(_web, &QWebSocket::binaryMessageReceived, _web,
                     [this](const QByteArray &bytes) { deliver(bytes); });
    QObject::connect(_web, &QWebSocket::disconnected, _web, [this] { lose(); });
    QObject::connect(_web, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), _web,
                     [this](QAbstractSocket::SocketError) { lose(); });
    // The socket may have dropped before these connections were made, and its signal will not come
    // again. No listener is set yet at this point, so lose() just records the loss.
    if (_web->state() != QAbstractSocket::ConnectedState) lose();
    pingLater();
  }

 protected:
  void closeTransport() override {
    _ping.cancel();
    _web->disconnect();
    _web->close();
  }

 private:
  void pingLater() {
    _ping = _clock.after(kLivePingEvery, [this] {
      _web->ping();
      pingLater();
    });
  }

  Clock &_clock;
  QWebSocket *_web;
  Timer _ping;
};

std::exception_ptr socketFailure(QAbstractSocket::SocketError error, const QString &text) {
  switch (error) {
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
      return std::make_exception_ptr(NetworkError(NetworkError::Kind::tls, text.toStdString()));
    default:
      return std::make_exception_ptr(NetworkError(NetworkError::Kind::connection, text.toStdString()));
  }
}

// One attempt to open a socket. The signal connections hold it until it settles; settling cuts
// them, so nothing of the attempt outlives its outcome.
struct LiveOpening {
  state::Promise<std::shared_ptr<LiveSocket>> promise;
  // Doubles as the mark of an open attempt: finish() empties it, and succeed() and fail() return
  // at once when it is null, so the first outcome wins.
  std::shared_ptr<WebLiveSocket> socket;
  std::vector<QMetaObject::Connection> connections;
  Timer limit;
  bool written = false;   // the opening request went out
  bool upgraded = false;  // the server took the upgrade

  // The handlers in `connections` own this attempt, which owns the socket they hang on;
  // disconnecting them breaks that circle. The caller gets the socket, to keep or to close.
  std::shared_ptr<WebLiveSocket> finish() {
    limit.cancel();
    for (const QMetaObject::Connection &c : connections) QObject::disconnect(c);
    connections.clear();
    return std::exchange(socket, nullptr);
  }
  void succeed() {
    if (!socket) return;
    std::shared_ptr<WebLiveSocket> open = finish();
    // The lasting handlers go on before the promise resolves, so that frames arriving before the
    // receiver calls listen() are held rather than missed.
    open->beginListening();
    promise.resolve(std::move(open));
  }
  void fail(std::exception_ptr error) {
    if (!socket) return;
    std::shared_ptr<WebLiveSocket> dead = finish();
    dead->close();
    promise.reject(std::move(error));
  }
};

}  // namespace

state::Future<std::shared_ptr<LiveSocket>> connectLive(Clock &clock, QString address, QByteArray accessToken,
                                                       std::chrono::milliseconds limit) {
  const QUrl url(address);
  if (!url.isValid() || !carriesSecretsSafely(url)) {
    return state::Future<std::shared_ptr<LiveSocket>>::failed(std::make_exception_ptr(
        NetworkError(NetworkError::Kind::connection, "a live socket address other than wss: or loopback is refused")));
  }
  auto opening = std::make_shared<LiveOpening>();
  opening->socket = std::make_shared<WebLiveSocket>(clock);
  QWebSocket *web = opening->socket->web();
  std::weak_ptr<LiveOpening> weak = opening;
  opening->limit = clock.after(limit, [weak, limit] {
    if (auto o = weak.lock()) o->fail(std::make_exception_ptr(TimeLimitExceeded(limit)));
  });

  auto &c = opening->connections;
  // Tells a server's refusal from a port nobody listens on: both can arrive as
  // ConnectionRefusedError, but in the second case no request was written.
  c.push_back(QObject::connect(web, &QWebSocket::bytesWritten, web, [opening](qint64) { opening->written = true; }));
  c.push_back(QObject::connect(web, &QWebSocket::connected, web, [opening, web] {
    // The pong to a first ping confirms the socket: a server that takes the upgrade and then
    // turns the token away closes the socket before it answers.
    opening->upgraded = true;
    web->ping();
  }));
  c.push_back(
      QObject::connect(web, &QWebSocket::pong, web, [opening](quint64, const QByteArray &) { opening->succeed(); }));
  c.push_back(QObject::connect(web, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), web,
                               [opening, web](QAbstractSocket::SocketError error) {
                                 // An answer other than the upgrade arrives as a refused connection
                                 // after the request went out.
                                 if (error == QAbstractSocket::ConnectionRefusedError && opening->written &&
                                     !opening->upgraded) {
                                   opening->fail(std::make_exception_ptr(LiveHandshakeRefused(QString())));
                                 } else {
                                   opening->fail(socketFailure(error, web->errorString()));
                                 }
                               }));
  c.push_back(QObject::connect(web, &QWebSocket::disconnected, web, [opening, web] {
    if (opening->upgraded && web->closeCode() == QWebSocketProtocol::CloseCodePolicyViolated) {
      opening->fail(std::make_exception_ptr(LiveHandshakeRefused(web->closeReason())));
      return;
    }
    // The error signal that names the cause may follow the end; give it the first word.
    QMetaObject::invokeMethod(
        web,
        [opening] {
          // If the error signal has settled the attempt by then, this fail() finds no socket and
          // changes nothing.
          opening->fail(std::make_exception_ptr(
              NetworkError(NetworkError::Kind::connection, "the live socket closed while opening")));
        },
        Qt::QueuedConnection);
  }));

  QNetworkRequest request{url};
  request.setRawHeader("authorization", "Bearer " + accessToken);
  request.setRawHeader(client_header, client_version);
  web->open(request);
  return opening->promise.future();
}

// ---- openLiveSocket --------------------------------------------------------------------------

state::Future<std::shared_ptr<LiveSocket>> openLiveSocket(ServerSession &session) {
  const QString server = co_await session.requireServer();
  const QString address = liveAddress(server);
  // A refused token is refreshed once per open; the second refusal stands.
  for (int attempt = 1;; ++attempt) {
    // C++ allows no co_await inside a catch block, so the refusal is kept here and the refresh
    // runs after the handler.
    std::exception_ptr refused;
    try {
      const QString token = co_await session.token();
      co_return co_await connectLive(session.clock(), address, token.toUtf8());
    } catch (const LiveHandshakeRefused &) {
      if (attempt == 2) throw;
      refused = std::current_exception();
    }
    const bool refreshed = co_await session.refresh();
    // Without a refreshed token a second try has nothing new to offer, so the first refusal goes
    // to the caller.
    if (!refreshed) std::rethrow_exception(refused);
  }
}

// ---- LiveSync --------------------------------------------------------------------------------

LiveSync::LiveSync(Clock &clock, Open openSocket, std::function<void()> onSignal,
                   state::Observable<int> &accountChanges)
    : _clock(clock), _openSocket(std::move(openSocket)), _onSignal(std::move(onSignal)) {
  _accountWatch = accountChanges.listen([this](const int &) { _lastSeq = 0; });
}

LiveSync::~LiveSync() { stop(); }

std::chrono::milliseconds LiveSync::backoff(int failures) {
  const int exponent = std::max(failures - 1, 0);
  // Returned before the shift: an exponent of 6 would give 64 s, and a large count would shift
  // past the width of int.
  if (exponent >= 6) return std::chrono::seconds(60);
  return std::chrono::seconds(1 << exponent);
}

void LiveSync::start() {
  if (_started) return;
  _started = true;
  open();
}

void LiveSync::stop() {
  _started = false;
  ++_attempt;  // a socket still on its way is closed when it arrives
  _retry.cancel();
  if (std::shared_ptr<LiveSocket> socket = std::exchange(_subscription, nullptr)) socket->close();
}

void LiveSync::open() {
  if (!_started) return;
  const std::uint64_t attempt = ++_attempt;
  // An opener that throws instead of returning a future takes the same path as a failed open, so
  // it is counted and retried too.
  state::Future<std::shared_ptr<LiveSocket>> opening = [this] {
    try {
      return _openSocket();
    } catch (...) {
      return state::Future<std::shared_ptr<LiveSocket>>::failed(std::current_exception());
    }
  }();
  std::weak_ptr<bool> alive = _alive;
  opening.onSettled([this, alive, attempt](const state::Future<std::shared_ptr<LiveSocket>> &done) {
    // Tested from left to right: _alive has expired once this LiveSync is destroyed, and then no
    // member may be read. A late answer can thus do no more than close its socket.
    const bool current = !alive.expired() && _started && attempt == _attempt;
    if (done.hasError()) {
      if (!current) return;
      ++_failures;
      planReconnect();
      return;
    }
    const std::shared_ptr<LiveSocket> &socket = done.get();
    // Only the newest attempt of a wanted socket is listened to, so at most one stays open.
    if (!current || _subscription != nullptr) {
      socket->close();
      return;
    }
    // Stored before listen(), which may replay an early loss at once. onLoss() then clears
    // _subscription again; storing it afterwards would leave a dead socket in place, and later
    // ones would be closed on arrival.
    _subscription = socket;
    socket->listen([this](const LiveSocket::Frame &frame) { onFrame(frame); }, [this] { onLoss(); });
  });
}

void LiveSync::onFrame(const LiveSocket::Frame &frame) {
  // Even a frame of bytes or unreadable text shows that the connection works, so the next loss
  // waits 1 s again.
  _failures = 0;
  const QString *text = std::get_if<QString>(&frame);
  if (text == nullptr) return;
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return;
  const std::optional<qint64> number = jsonInteger(document.object().value(QStringLiteral("seq")));
  if (!number) return;
  const qint64 value = *number;
  // Zero asks for a sync without moving _lastSeq. With _lastSeq at 4, a 3 or a 4 is ignored and a
  // 5 is stored and signalled. A negative number is ignored too, as _lastSeq does not go below 0.
  if (value == 0) {
    _onSignal();
  } else if (value > _lastSeq) {
    _lastSeq = value;
    _onSignal();
  }
}

void LiveSync::onLoss() {
  // May destroy the socket whose lose() is still running; lose() works from a local copy of the
  // callback and touches no member afterwards.
  _subscription.reset();
  if (!_started) return;
  ++_failures;
  planReconnect();
}

void LiveSync::planReconnect() {
  if (!_started) return;
  _retry = _clock.after(backoff(_failures), [this] { open(); });
}

}  // namespace brimgorn
