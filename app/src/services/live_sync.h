// The live socket: a connection to the sync server, kept while an account is signed in and the
// application is in the foreground, whose frames carry the vault's newest sequence number. A
// new number asks for a sync soon; losses and failed opens reconnect after a back-off of at most
// 60 s. At most one socket is open at a time, and a socket that arrives after stop() is closed.
// Event-loop thread only; every wait runs on the given clock.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "app/src/core/clock.h"
#include "app/src/services/http.h"
#include "app/src/state/future.h"
#include "app/src/state/observable.h"

namespace brimgorn {

// One open socket as its listener sees it: the frames in order of arrival, then at most one
// loss (an error or the end). What arrives before listen() is held for it; nothing is delivered
// after close().
class LiveSocket {
 public:
  using Frame = std::variant<QString, QByteArray>;  // a text frame, or a frame of bytes

  virtual ~LiveSocket() = default;

  void listen(std::function<void(const Frame &)> onFrame, std::function<void()> onLoss);
  // Closes the socket; idempotent.
  void close();
  bool closed() const { return _closed; }

  // The transport's side (and a test's).
  void deliver(Frame frame);
  void lose();

 protected:
  virtual void closeTransport() {}

 private:
  std::function<void(const Frame &)> _onFrame;
  std::function<void()> _onLoss;
  std::vector<Frame> _held;
  bool _lostEarly = false;
  bool _closed = false;
};

// The server refused the socket's opening: it answered the upgrade with another status, or
// closed the socket for policy before it was confirmed (how a server that cannot refuse the
// upgrade itself turns a token away). `reason` is the server's word when it gave one.
class LiveHandshakeRefused : public NetworkError {
 public:
  explicit LiveHandshakeRefused(const QString &reason);
  const QString &reason() const { return _reason; }

 private:
  QString _reason;
};

// The socket address of a server address: its leading "http" becomes "ws" (so "https" becomes
// "wss"), followed by "/v1/sync/ws".
QString liveAddress(const QString &server);

// Opens a socket on QWebSocket with the opening request's headers, within `limit` on `clock`,
// and keeps it pinged every 30 s. The open is confirmed by the answer to a first ping. A plain
// "ws:" address other than loopback fails as a connection failure before any byte is sent.
state::Future<std::shared_ptr<LiveSocket>> connectLive(Clock &clock, QString address, QByteArray accessToken,
                                                       std::chrono::milliseconds limit = std::chrono::seconds(30));

class ServerSession;  // app/src/services/server_session.h

// The live socket of the session's signed-in account (SyncProblem::signedOut when signed out);
// a refused token is refreshed once per open, and the second refusal stands.
state::Future<std::shared_ptr<LiveSocket>> openLiveSocket(ServerSession &session);

class LiveSync {
 public:
  using Open = std::function<state::Future<std::shared_ptr<LiveSocket>>()>;

  // `openSocket` connects (openLiveSocket in the app); `onSignal` is what a new frame
  // triggers. The highest number seen starts again at 0 whenever `accountChanges` moves: another
  // account's numbers are not comparable.
  LiveSync(Clock &clock, Open openSocket, std::function<void()> onSignal, state::Observable<int> &accountChanges);
  ~LiveSync();
  LiveSync(const LiveSync &) = delete;
  LiveSync &operator=(const LiveSync &) = delete;

  void start();
  // Closes the socket and cancels a pending reconnect; the failure count and the highest number
  // seen stay.
  void stop();

  // 2^(n-1) s (n - 1 taken as 0 for n <= 0), at most 60 s.
  static std::chrono::milliseconds backoff(int failures);

  bool started() const { return _started; }
  bool listening() const { return _subscription != nullptr; }
  int failures() const { return _failures; }
  std::int64_t lastSeq() const { return _lastSeq; }

 private:
  void open();
  void onFrame(const LiveSocket::Frame &frame);
  void onLoss();
  void planReconnect();

  Clock &_clock;
  Open _openSocket;
  std::function<void()> _onSignal;
  std::shared_ptr<LiveSocket> _subscription;
  Timer _retry;
  bool _started = false;
  int _failures = 0;
  std::int64_t _lastSeq = 0;
  // Each open attempt's number; only the newest attempt's socket is listened to.
  std::uint64_t _attempt = 0;
  state::Listening _accountWatch;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace brimgorn
