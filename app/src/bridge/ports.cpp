/*
 * Carries messages that the core posts on its own threads to handlers on the main thread. A post
 * checks its port under the mutex, wraps the message in a shared HeldMessage and queues a call on
 * the context object; that call looks the port up again, takes the handler and runs it with the
 * mutex free. Letting go of the last HeldMessage reference is what gives the memory back. When the
 * application object is destroyed, the runtime closes for good, drops its handlers and then runs
 * the shutdown callbacks.
 */
#include "app/src/bridge/ports.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace brimgorn::bridge {

namespace {

// A posted message until it is released; releasing twice is impossible by construction.
class HeldMessage {
 public:
  explicit HeldMessage(const GbMessage &m) : _message(m) {}
  HeldMessage(const HeldMessage &) = delete;
  HeldMessage &operator=(const HeldMessage &) = delete;
  ~HeldMessage() {
    if (_message.release != nullptr) _message.release(_message.peer);
  }
  std::span<const std::uint8_t> bytes() const {
    // A negative length must not reach the cast: -1 would become the largest size_t. Both odd
    // cases give the handler an empty span.
    if (_message.length <= 0 || _message.data == nullptr) return {};
    return {_message.data, static_cast<std::size_t>(_message.length)};
  }

 private:
  GbMessage _message;
};

}  // namespace

struct PortRuntime::State {
  mutable std::mutex mutex;
  std::unordered_map<std::int64_t, std::pair<Handler, bool>> ports;  // handler, single use
  // Numbers only rise and are not reused, so a late message for a closed port 3 cannot reach a
  // port opened afterwards.
  std::int64_t nextPort = 1;
  bool closed = false;
  QPointer<QObject> context;  // lives on the main thread
  std::vector<GbShutdownCallback> shutdown;

  void deliver(std::int64_t port, const std::shared_ptr<HeldMessage> &message) {
    Handler handler;
    {
      std::lock_guard lock(mutex);
      auto it = ports.find(port);
      if (it == ports.end()) return;  // closed meanwhile: the message is just released
      // A single-use port is erased before its handler runs, so a second message already queued
      // for it finds nothing and is dropped.
      if (it->second.second) {
        handler = std::move(it->second.first);
        ports.erase(it);
      } else {
        handler = it->second.first;
      }
    }
    // Called without the lock, as std::mutex is not recursive and a handler may open or close
    // ports.
    handler(message->bytes());
  }

  bool post(std::int64_t port, const GbMessage &message) {
    std::lock_guard lock(mutex);
    // A refusal comes before the message is wrapped, so nothing here releases it and it stays the
    // caller's.
    if (closed || context == nullptr || !ports.contains(port)) return false;
    auto held = std::make_shared<HeldMessage>(message);
    // Copies of the queued call share one HeldMessage, so the release runs once, when the last
    // copy goes.
    QMetaObject::invokeMethod(context, [this, port, held] { deliver(port, held); }, Qt::QueuedConnection);
    return true;
  }

  void shutDown() {
    std::vector<GbShutdownCallback> callbacks;
    // Dropped outside the lock: a dropped call fails its future, whose callbacks may open ports.
    std::unordered_map<std::int64_t, std::pair<Handler, bool>> dropped;
    {
      std::lock_guard lock(mutex);
      closed = true;
      dropped.swap(ports);
      callbacks.swap(shutdown);
    }
    dropped.clear();
    for (GbShutdownCallback callback : callbacks) {
      if (callback != nullptr) callback(nullptr);
    }
  }
};

namespace {

PortRuntime::State *g_state = nullptr;

bool postMessage(std::int64_t port, const GbMessage *message) {
  if (message == nullptr || g_state == nullptr) return false;
  return g_state->post(port, *message);
}

}  // namespace

PortRuntime::PortRuntime() : _state(new State) {
  g_state = _state;
  auto *app = QCoreApplication::instance();
  _state->context = new QObject;
  if (app != nullptr) {
    _state->context->moveToThread(app->thread());
    State *state = _state;
    QObject::connect(app, &QObject::destroyed, [state] { state->shutDown(); });
  }
}

PortRuntime &PortRuntime::instance() {
  // Never destroyed: worker threads of the core may post while the process exits.
  static auto *runtime = new PortRuntime;
  return *runtime;
}

std::int64_t PortRuntime::openPort(Handler handler, bool singleUse) {
  std::lock_guard lock(_state->mutex);
  std::int64_t port = _state->nextPort++;
  // After shutdown the caller still gets a number, but the handler is not kept: it dies with the
  // parameter, once the lock is gone, and isOpen says false.
  if (!_state->closed) _state->ports.emplace(port, std::make_pair(std::move(handler), singleUse));
  return port;
}

void PortRuntime::close(std::int64_t port) {
  Handler dropped;
  std::lock_guard lock(_state->mutex);
  auto it = _state->ports.find(port);
  if (it == _state->ports.end()) return;
  dropped = std::move(it->second.first);  // destroyed after the lock is released
  _state->ports.erase(it);
}

bool PortRuntime::isOpen(std::int64_t port) const {
  std::lock_guard lock(_state->mutex);
  return _state->ports.contains(port);
}

void PortRuntime::atShutdown(GbShutdownCallback callback) {
  std::lock_guard lock(_state->mutex);
  _state->shutdown.push_back(callback);
}

GbPost PortRuntime::postFunction() { return &postMessage; }

const GbPortApi *PortRuntime::portApi() {
  static const GbPortApi *table = [] {
    auto *t = static_cast<GbPortApi *>(std::calloc(1, sizeof(GbPortApi) + 2 * sizeof(GbPortEntry)));
    t->major = 2;
    t->entries[0] = {"post", reinterpret_cast<void *>(&postMessage)};
    t->entries[1] = {"", nullptr};
    return t;
  }();
  return table;
}

}  // namespace brimgorn::bridge
