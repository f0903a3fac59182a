// The call path of every bridge function: an argument buffer in the core's memory, a dispatch by
// id, and the reply. A reply is an action byte and its payload: 0 the result, 1 the error
// (FfiError for a call, a text for a stream item), 2 the end of a stream, 3 a panic text.
//
//   async:  a single-use port per call; the future settles with the first message on it.
//   sync:   the core runs the function on this thread; the reply is decoded where it lies and
//           freed through the core exactly once, also when decoding fails.
//   stream: a long-lived port whose number goes to the core as the only argument; items are
//           kept until the stream's one listener comes. The call that starts the stream is
//           waited for by nobody: its failure (a refused start) becomes the stream's error and
//           ends it, or is logged when the stream has already ended.
//
// Everything here runs on the main thread; replies arrive there through the Qt event loop.
#pragma once

#include <QDebug>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/src/bridge/codec.h"
#include "app/src/bridge/errors.h"
#include "app/src/bridge/library.h"
#include "app/src/bridge/ports.h"
#include "app/src/state/future.h"

namespace brimgorn::bridge {

// Raises what a reply other than a value carries. fallible: the function has an error decoder.
[[noreturn]] void raiseReply(std::span<const std::uint8_t> reply, bool fallible);

// The value of a reply to a function returning T (nothing for void), or the error it carries.
template <class T>
T decodeReply(std::span<const std::uint8_t> reply, bool fallible) {
  if (reply.empty()) throw WireRangeError("a reply without an action byte");
  if (reply[0] != 0) raiseReply(reply, fallible);
  Reader r(reply.subspan(1));
  if constexpr (std::is_void_v<T>) {
    return;
  } else {
    return Codec<T>::decode(r);
  }
}

template <class T>
class StreamSink;

// The items of one stream call, for one listener. Items, the error and the end that arrive
// before listen() are kept and handed over, in order, when it is called. The stream ends after
// an error (a StreamError, CorePanic, an undecodable item, an unknown action, or the failure of
// the call that started it) or the core's close; its port is closed then, or when the stream is
// cancelled or destroyed.
template <class T>
class Stream {
 public:
  using OnItem = std::function<void(const T &)>;
  using OnError = std::function<void(std::exception_ptr)>;
  using OnDone = std::function<void()>;

  Stream(Stream &&) noexcept = default;
  Stream &operator=(Stream &&other) noexcept {
    if (this != &other) {
      cancel();
      _state = std::move(other._state);
    }
    return *this;
  }
  ~Stream() { cancel(); }

  // Throws BridgeStateError when the stream already has a listener.
  void listen(OnItem onItem, OnError onError = {}, OnDone onDone = {}) {
    if (_state->listening) throw BridgeStateError("the stream already has a listener");
    _state->listening = true;
    _state->onItem = std::move(onItem);
    _state->onError = std::move(onError);
    _state->onDone = std::move(onDone);
    _state->flush();
  }
  // Stops the stream: nothing more is delivered and its port closes.
  void cancel() {
    if (_state == nullptr) return;
    _state->cancelled = true;
    _state->events.clear();
    _state->closePort();
  }
  // Items, errors and the end received and not yet handed to a listener.
  std::size_t buffered() const { return _state->events.size(); }
  bool isOpen() const { return _state->port != 0; }

  struct Done {};
  struct State {
    std::deque<std::variant<T, std::exception_ptr, Done>> events;
    std::int64_t port = 0;
    bool listening = false;
    bool cancelled = false;
    bool ended = false;
    bool delivering = false;
    OnItem onItem;
    OnError onError;
    OnDone onDone;

    void closePort() {
      if (port == 0) return;
      std::int64_t p = port;
      port = 0;
      PortRuntime::instance().close(p);
    }

    void receive(std::span<const std::uint8_t> message) {
      if (cancelled) return;
      try {
        if (message.empty()) throw WireRangeError("a stream item without an action byte");
        std::uint8_t action = message[0];
        Reader r(message.subspan(1));
        if (action == 0) {
          events.emplace_back(Codec<T>::decode(r));
        } else if (action == 1) {
          events.emplace_back(std::make_exception_ptr(StreamError(r.text())));
          end();
        } else if (action == 2) {
          end();
        } else if (action == 3) {
          events.emplace_back(std::make_exception_ptr(CorePanic(r.text())));
          end();
        } else {
          throw UnsupportedMessage(action);
        }
      } catch (...) {
        events.emplace_back(std::current_exception());
        end();
      }
      flush();
    }

    void end() {
      ended = true;
      events.emplace_back(Done{});
      closePort();
    }

    // The call that started the stream failed: that failure ends the stream, unless it has
    // already ended or been cancelled. Gives whether the stream took it.
    bool failStart(std::exception_ptr error) {
      if (ended || cancelled) return false;
      events.emplace_back(std::move(error));
      end();
      flush();
      return true;
    }

    void flush() {
      if (!listening || delivering) return;
      delivering = true;
      while (!events.empty() && !cancelled) {
        auto event = std::move(events.front());
        events.pop_front();
        if (auto *item = std::get_if<T>(&event)) {
          if (onItem) onItem(*item);
        } else if (auto *error = std::get_if<std::exception_ptr>(&event)) {
          if (onError) onError(*error);
        } else if (onDone) {
          onDone();
        }
      }
      delivering = false;
    }
  };

 private:
  friend class StreamSink<T>;
  explicit Stream(std::shared_ptr<State> state) : _state(std::move(state)) {}
  std::shared_ptr<State> _state;
};

// The argument of a stream call. Writing it into a call sets it up (opens its port); only then
// can its stream be taken, once.
template <class T>
class StreamSink {
 public:
  StreamSink() : _state(std::make_shared<typename Stream<T>::State>()) {}

  // The port's number; opens it the first time.
  std::int64_t setUp() {
    if (_state->port == 0 && !_taken) {
      std::weak_ptr<typename Stream<T>::State> weak = _state;
      _state->port = PortRuntime::instance().openPort(
          [weak](std::span<const std::uint8_t> message) {
            if (auto state = weak.lock()) state->receive(message);
          },
          false);
      _setUp = true;
    }
    return _state->port;
  }
  Stream<T> stream() {
    if (!_setUp) throw BridgeStateError("the stream is read before its sink was sent with a call");
    if (_taken) throw BridgeStateError("the stream of this sink was already taken");
    _taken = true;
    return Stream<T>(_state);
  }
  // Hands the failure of the call that carried this sink to its stream, while the stream still
  // exists; gives whether the stream took it.
  std::function<bool(std::exception_ptr)> startFailure() const {
    std::weak_ptr<typename Stream<T>::State> weak = _state;
    return [weak](std::exception_ptr error) {
      auto state = weak.lock();
      return state != nullptr && state->failStart(std::move(error));
    };
  }

 private:
  std::shared_ptr<typename Stream<T>::State> _state;
  bool _setUp = false;
  bool _taken = false;
};

template <class T>
struct Codec<StreamSink<T>> {
  static void encode(Writer &w, StreamSink<T> &sink) { Codec<QString>::encode(w, QString::number(sink.setUp())); }
};

// Reports the failure of a call that nobody waits for (the start of a stream that has ended) to
// the interface layer's report point (app/src/state/unhandled.h).
void reportUncaught(std::int32_t id, std::exception_ptr error);
// True for the failure of a call still running when the application goes away.
bool isBrokenPromise(std::exception_ptr error);

class CallHandler {
 public:
  explicit CallHandler(CoreLibrary &library) : _library(library) {}

  using Write = std::function<void(Writer &)>;

  template <class T>
  state::Future<T> async(std::int32_t id, bool fallible, const Write &write) {
    Writer w(buffers());
    write(w);
    state::Promise<T> promise;
    std::int64_t port = PortRuntime::instance().openPort(
        [promise, fallible](std::span<const std::uint8_t> reply) {
          try {
            if constexpr (std::is_void_v<T>) {
              decodeReply<void>(reply, fallible);
              promise.resolve();
            } else {
              promise.resolve(decodeReply<T>(reply, fallible));
            }
          } catch (...) {
            promise.reject(std::current_exception());
          }
        },
        true);
    state::Future<T> future = promise.future();
    dispatchAsync(id, port, w);
    return future;
  }

  template <class T>
  T sync(std::int32_t id, bool fallible, const Write &write) {
    SyncReply reply = runSync(id, write);
    return decodeReply<T>(reply.bytes(), fallible);  // the reply is freed after, whatever happens
  }

  // A stream, and the call that started it: that call settles once the core has set the stream
  // up (nothing it sends later is missed), or fails as the stream does.
  template <class T>
  struct StartedStream {
    Stream<T> stream;
    state::Future<void> started;
  };

  // The caller holds `started`, so a failure that comes after the stream ended is the caller's
  // to report.
  template <class T>
  StartedStream<T> startStream(std::int32_t id) {
    return open<T>(id, false);
  }

  template <class T>
  Stream<T> stream(std::int32_t id) {
    return std::move(open<T>(id, true).stream);
  }

  BufferFunctions buffers() { return {_library.bufferNew(), _library.bufferResize()}; }

 private:
  // A synchronous reply, freed through the core exactly once when it goes.
  class SyncReply {
   public:
    SyncReply(GbSyncReply reply, GbFreeSyncReplyFn free) : _reply(reply), _free(free) {}
    SyncReply(const SyncReply &) = delete;
    SyncReply &operator=(const SyncReply &) = delete;
    ~SyncReply() { _free(_reply.data, _reply.length); }
    std::span<const std::uint8_t> bytes() const { return {_reply.data, static_cast<std::size_t>(_reply.length)}; }

   private:
    GbSyncReply _reply;
    GbFreeSyncReplyFn _free;
  };

  template <class T>
  StartedStream<T> open(std::int32_t id, bool reportUntaken) {
    StreamSink<T> sink;
    state::Future<void> started = async<void>(id, true, [&sink](Writer &w) { Codec<StreamSink<T>>::encode(w, sink); });
    started.onSettled([id, reportUntaken, fail = sink.startFailure()](const state::Future<void> &done) {
      if (!done.hasError() || isBrokenPromise(done.error())) return;
      if (!fail(done.error()) && reportUntaken) reportUncaught(id, done.error());
    });
    return {sink.stream(), started};
  }

  void dispatchAsync(std::int32_t id, std::int64_t port, Writer &w);
  SyncReply runSync(std::int32_t id, const Write &write);

  CoreLibrary &_library;
};

}  // namespace brimgorn::bridge
